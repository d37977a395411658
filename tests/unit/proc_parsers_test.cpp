// The /proc parsers, each over text: stat, /proc/stat, cmdline (and the name fallback);
// the priority class mapping and the errno mapping.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/proc_cmdline.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/proc_system_stat.h"
#include "support/fixture_proc.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

using vdplat::ParseProcStat;
using vdplat::ProcStat;

TEST(ProcStatParser, ReadsTheFieldsTheLayerUses)
{
    // Counting from the pid as field 1: field 9 is the flags 4194560, fields 14 and 15 are user
    // and system time 3 and 1, field 19 is nice 5, field 20 is three threads, field 22 is the
    // start time 987654, and field 41 is the policy 3, which is SCHED_BATCH. Field 25 is the
    // maximum 64-bit value, and the line ends in a newline; both are accepted.
    const std::string line =
        "4242 (bash) S 17 4242 4242 34816 4242 4194560 2000 0 0 0 3 1 0 0 25 5 3 0 987654 10 2 "
        "18446744073709551615 1 1 0 0 0 0 65536 3670020 1266777851 0 0 0 17 1 0 3 0 0 0 0 0 0 0 0 0 0 0\n";
    ProcStat stat;
    ASSERT_TRUE(ParseProcStat(line, stat));
    EXPECT_EQ(stat.processId, 4242u);
    EXPECT_EQ(stat.name, "bash");
    EXPECT_EQ(stat.state, 'S');
    EXPECT_EQ(stat.parentId, 17u);
    EXPECT_EQ(stat.flags, 4194560u);
    EXPECT_EQ(stat.nice, 5);
    EXPECT_EQ(stat.threadCount, 3u);
    EXPECT_EQ(stat.startTime, 987654u);
    EXPECT_EQ(stat.userTime, 3u);
    EXPECT_EQ(stat.systemTime, 1u);
    EXPECT_EQ(stat.policy, SCHED_BATCH);
    EXPECT_FALSE(stat.IsKernelThread());
    EXPECT_FALSE(stat.HasExited());
}

TEST(ProcStatParser, NameRunsToTheLastClosingParenthesis)
{
    // Each name holds parentheses, spaces, a newline, fake fields, nothing at all, or non-UTF-8
    // bytes. Parsing must end the name at the last ')' so that the real fields after it keep their
    // positions.
    const std::string names[] = {
        "a b) (c", ")", "(", "x) S 1 2 (y", "line\nbreak", "with space", "kworker/0:1", "", "((()))",
        std::string("\xff\x01odd", 5),
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        vdtest::StatFields fields;
        fields.pid = 77;
        fields.name = name;
        fields.parent = 5;
        fields.threads = 9;
        fields.nice = -3;
        ProcStat stat;
        ASSERT_TRUE(ParseProcStat(vdtest::StatLine(fields), stat));
        EXPECT_EQ(stat.name, name);
        EXPECT_EQ(stat.parentId, 5u);
        EXPECT_EQ(stat.threadCount, 9u);
        // A negative nice must come through signed.
        EXPECT_EQ(stat.nice, -3);
    }
}

TEST(ProcStatParser, StatesAndFlags)
{
    struct Case {
        char state;
        unsigned flags;
        bool exited;
        bool kernelThread;
    };
    // Z, X and x count as exited. Of these flags values, only the one given with 'I' marks a
    // kernel thread; 0x400000 does not.
    const Case cases[] = {
        {'R', 0x400000, false, false}, {'S', 0x400000, false, false}, {'D', 0, false, false},
        {'T', 0, false, false},        {'I', 0x00208040, false, true}, {'Z', 0x400000, true, false},
        {'X', 0, true, false},         {'x', 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        vdtest::StatFields fields;
        fields.pid = 3;
        fields.name = "p";
        fields.state = c.state;
        fields.flags = c.flags;
        ProcStat stat;
        ASSERT_TRUE(ParseProcStat(vdtest::StatLine(fields), stat));
        EXPECT_EQ(stat.HasExited(), c.exited);
        EXPECT_EQ(stat.IsKernelThread(), c.kernelThread);
    }
}

TEST(ProcStatParser, ShortestLineEndsAtTheStartTime)
{
    ProcStat stat;
    // The line stops at field 22, the start time. It also shows that a tpgid of -1 is accepted.
    ASSERT_TRUE(ParseProcStat("9 (old) S 1 9 9 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 555", stat));
    EXPECT_EQ(stat.startTime, 555u);
    // A missing policy field is reported as -1 rather than rejecting the line.
    EXPECT_EQ(stat.policy, -1) << "a policy the line does not give";
}

// /proc/stat: the count of created tasks and the boot time, wherever their
// lines lie; a line that only begins like one is not it.
TEST(SystemStatParser, ForkCountAndBootTime)
{
    // A key must be the whole first word of its line: "processes_extra" and "xprocesses" do not
    // match. Order does not matter, and a final line may lack a newline. A count too large for 64
    // bits, or an empty count, gives false. A boot time that is missing or not a number gives 0.
    const struct {
        const char *text;
        bool hasCount;
        unsigned long long count;
        unsigned long long boot;
    } cases[] = {
        {"cpu  1 2 3\nintr 5 0 1\nctxt 99\nbtime 1765690000\nprocesses 123456\nprocs_running 2\n", true, 123456,
         1765690000},
        {"processes 7\nbtime 12", true, 7, 12},
        {"cpu 1\nprocesses_extra 5\nprocesses 8\n", true, 8, 0},
        {"cpu 1\nxprocesses 5\n", false, 0, 0},
        {"processes \nbtime x\n", false, 0, 0},
        {"processes 99999999999999999999999\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // count is compared only when the parser reports that it found one.
        unsigned long long count = 0;
        EXPECT_EQ(vdplat::ParseForkCount(c.text, count), c.hasCount);
        if (c.hasCount) {
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(vdplat::ParseBootSeconds(c.text), c.boot);
    }
}

TEST(ProcStatParser, RejectsWhatIsNotAStatLine)
{
    // Besides the commented cases: the pid must be a number, the parent must be a number, the
    // state must be exactly one character, and a start time too large for 64 bits is rejected.
    const char *lines[] = {
        "",
        "garbage",
        "12 bash S 1",                                       // no parentheses
        "12 (bash S 1 2 3",                                  // no closing parenthesis
        "12 )bash( S 1",                                     // closing before opening
        "12 (bash) S",                                       // cut short
        "12 (bash) S 1 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0",  // cut before the start time
        "x2 (bash) S 1 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 5",
        "12 (bash) S one 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 5",
        "12 (bash) SS 1 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 5",
        "12 (bash) S 1 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 77 1 0 5",            // nice out of range
        "12 (bash) S 99999999999 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 5",   // parent beyond 32 bits
        "12 (bash) S 1 12 12 0 -1 256 0 0 0 0 0 0 0 0 20 0 1 0 99999999999999999999999",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        ProcStat stat;
        EXPECT_FALSE(ParseProcStat(line, stat));
    }
}

TEST(ProcCmdline, ExecutableNameFallback)
{
    using namespace std::string_literals;
    struct Case {
        std::string statName;
        std::string cmdline;
        std::string expected;
    };
    // In every case, argv[0]'s last path component replaces the stat name when it begins with that
    // name; otherwise the stat name stands. "-bash" does not begin with "bash". An empty component
    // such as "/opt/app/", or an empty cmdline, keeps the stat name. An empty stat name lets
    // "true" through. A cmdline with no NUL is used whole. Any stat name containing '/' is wrapped
    // in brackets, even when argv[0] matches it.
    const Case cases[] = {
        // The kernel cuts names to 15 bytes; argv[0] has it whole.
        {"systemd-journal", "/lib/systemd/systemd-journald\0"s, "systemd-journald"},
        {"bash", "-bash\0"s, "bash"},                                     // login shell: no match
        {"sshd", "sshd: user [priv]"s, "sshd: user [priv]"},              // rewritten, no NUL
        {"python3", "/usr/bin/python3\0/srv/app.py\0"s, "python3"},
        {"app", "/opt/app/\0"s, "app"},                                   // argv[0] names a folder
        {"app", ""s, "app"},                                              // no arguments at all
        {"a b) (c", "./a b) (c\0x\0"s, "a b) (c"},
        {"tool", "tool-helper\0"s, "tool-helper"},
        {"", "/bin/true\0"s, "true"},
        // A name set to look like a path is never handed on as one.
        {"/dev/watchdog", "x\0"s, "[/dev/watchdog]"},
        {"/tmp/f", ""s, "[/tmp/f]"},
        {"/usr/bin/bash", "/usr/bin/bash\0"s, "[/usr/bin/bash]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statName);
        EXPECT_EQ(vdplat::FallbackExecutableName(c.statName, c.cmdline), c.expected);
    }
}

TEST(PriorityClassMapping, FromPolicyAndNice)
{
    struct Case {
        int policy;
        int nice;
        DWORD expected;
    };
    // Under OTHER and BATCH, nice values of 10 or more map to idle, 1 to 9 to below normal, 0 to
    // normal, -1 to -9 to above normal, and -10 or less to high. IDLE is idle at any nice. FIFO,
    // RR and policy 6 are realtime, with or without the 0x40000000 bit.
    const Case cases[] = {
        {SCHED_OTHER, 0, NORMAL_PRIORITY_CLASS},
        {SCHED_OTHER, 19, IDLE_PRIORITY_CLASS},
        {SCHED_OTHER, 10, IDLE_PRIORITY_CLASS},
        {SCHED_OTHER, 9, BELOW_NORMAL_PRIORITY_CLASS},
        {SCHED_OTHER, 1, BELOW_NORMAL_PRIORITY_CLASS},
        {SCHED_OTHER, -1, ABOVE_NORMAL_PRIORITY_CLASS},
        {SCHED_OTHER, -9, ABOVE_NORMAL_PRIORITY_CLASS},
        {SCHED_OTHER, -10, HIGH_PRIORITY_CLASS},
        {SCHED_OTHER, -20, HIGH_PRIORITY_CLASS},
        {SCHED_BATCH, 0, NORMAL_PRIORITY_CLASS},
        {SCHED_BATCH, 12, IDLE_PRIORITY_CLASS},
        {SCHED_BATCH, -15, HIGH_PRIORITY_CLASS},
        {SCHED_IDLE, 0, IDLE_PRIORITY_CLASS},
        {SCHED_IDLE, -20, IDLE_PRIORITY_CLASS},
        {SCHED_FIFO, 0, REALTIME_PRIORITY_CLASS},
        {SCHED_RR, 19, REALTIME_PRIORITY_CLASS},
        {6 /* SCHED_DEADLINE */, 0, REALTIME_PRIORITY_CLASS},
        {SCHED_RR | 0x40000000 /* reset on fork */, 0, REALTIME_PRIORITY_CLASS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " nice " << c.nice);
        EXPECT_EQ(vdplat::PriorityClassFromScheduling(c.policy, c.nice), c.expected);
    }
}

TEST(ErrnoMapping, ToWin32Codes)
{
    struct Case {
        int error;
        DWORD general;
        DWORD forProcess;
    };
    // ENOENT alone differs between the two mappings: a general file not found, but an invalid
    // parameter for a process. Any errno outside the table has 0x20000000 set, so EXDEV (18)
    // becomes 0x20000012 and cannot be read as a system code.
    const Case cases[] = {
        {0, ERROR_SUCCESS, ERROR_SUCCESS},
        {EACCES, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {ENOENT, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},
        {ESRCH, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {EBADF, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        // Never a raw errno: 18 is EXDEV and also ERROR_NO_MORE_FILES.
        {EXDEV, 0x20000000u | EXDEV, 0x20000000u | EXDEV},
        {EIO, 0x20000000u | EIO, 0x20000000u | EIO},
        {EMFILE, 0x20000000u | EMFILE, 0x20000000u | EMFILE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(vdplat::Win32ErrorFromErrno(c.error), c.general);
        EXPECT_EQ(vdplat::Win32ErrorForProcess(c.error), c.forProcess);
    }
}

}  // namespace
