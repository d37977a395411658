// A process's times through its handle: the creation time that, with the id,
// tells one process from any other, read exactly the same each time, from a
// fixture tree whose figures are known and from children of our own.
#include "platform/kernel/procfs_source.h"
#include "support/children.h"
#include "support/fixture_proc.h"
#include "support/pid_namespace.h"
#include "support/source_scope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

ULONGLONG Value(const FILETIME &time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

struct Times {
    FILETIME creation{}, exit{}, kernel{}, user{};
};

bool ReadTimes(HANDLE process, Times &times)
{
    return GetProcessTimes(process, &times.creation, &times.exit, &times.kernel, &times.user) != FALSE;
}

// Now in FILETIME units, from the wall clock.
ULONGLONG Now()
{
    auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return 116444736000000000ULL + static_cast<ULONGLONG>(since1970.count() / 100);
}

// A tree whose stat line for our own id says when we started: the figures
// come from the tree, the handle from our own pidfd.
TEST(ProcessTimes, CreationFromTheStartTimeAndTheBootTimeExactly)
{
    if (sysconf(_SC_CLK_TCK) != 100)
        GTEST_SKIP() << "the figures below are for 100 clock ticks a second";
    const struct {
        const char *what;
        std::string procStat;  // "" : no /proc/stat in the tree
        unsigned long long startTicks, userTicks, systemTicks;
        ULONGLONG creation, user, kernel;
    } cases[] = {
        // (11,644,473,600 + 1,700,000,000) s, then 123.45 s.
        {"boot time and start", "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n", 12345, 250, 7,
         133444737234500000ULL, 25000000ULL, 700000ULL},
        {"btime on the first line", "btime 1\n", 1, 0, 0, 116444736010100000ULL, 0, 0},
        {"no boot time: counted from 1970", "", 200, 1, 2, 116444736020000000ULL, 100000ULL, 200000ULL},
        {"a start time of years", "btime 0\n", 100ULL * 3600 * 24 * 365 * 40, 0, 0,
         116444736000000000ULL + 10000000ULL * 3600 * 24 * 365 * 40, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::FixtureProcTree tree;
        if (!c.procStat.empty())
            tree.WriteFile("stat", c.procStat);
        vdtest::StatFields fields;
        fields.pid = static_cast<unsigned>(getpid());
        fields.name = "self";
        fields.startTime = c.startTicks;
        fields.userTime = c.userTicks;
        fields.systemTime = c.systemTicks;
        tree.AddProcess(fields);
        vdplat::ProcfsSource source(tree.Root());
        vdtest::SourceScope scope(source);
        HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(getpid()));
        ASSERT_NE(self, nullptr);
        Times first, second;
        ASSERT_TRUE(ReadTimes(self, first)) << GetLastError();
        EXPECT_EQ(Value(first.creation), c.creation);
        EXPECT_EQ(Value(first.user), c.user);
        EXPECT_EQ(Value(first.kernel), c.kernel);
        EXPECT_EQ(Value(first.exit), 0u);
        // The boot time is read once: a clock set meanwhile changes nothing.
        tree.WriteFile("stat", "btime 1800000000\n");
        ASSERT_TRUE(ReadTimes(self, second));
        EXPECT_EQ(Value(second.creation), c.creation);
        EXPECT_TRUE(CloseHandle(self));
    }
}

// Children of ours: the creation time is when the child started, the same
// at every read and through every handle, later for a later child, and
// still readable while the child is a zombie; once it is reaped, the handle
// reads nothing, whoever has the id now.
TEST(ProcessTimes, ChildrenAreToldApartAndReadAlike)
{
    vdtest::ChildGroup children;
    ULONGLONG before = Now();
    pid_t first = children.Spawn({"sleep"}, true);
    ASSERT_GT(first, 0);
    usleep(30 * 1000);  // past a clock tick or two
    pid_t second = children.Spawn({"sleep"}, true);
    ASSERT_GT(second, 0);

    HANDLE a = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(first));
    HANDLE again = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(first));
    HANDLE b = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(b, nullptr);
    Times ta, tAgain, tb;
    ASSERT_TRUE(ReadTimes(a, ta));
    ASSERT_TRUE(ReadTimes(again, tAgain));
    ASSERT_TRUE(ReadTimes(b, tb));
    EXPECT_EQ(Value(ta.creation), Value(tAgain.creation));
    EXPECT_GT(Value(tb.creation), Value(ta.creation));
    // The boot time is known to the second only.
    constexpr ULONGLONG kTwoSeconds = 20000000ULL;
    EXPECT_GE(Value(ta.creation) + kTwoSeconds, before);
    EXPECT_LE(Value(tb.creation), Now() + kTwoSeconds);
    for (int i = 0; i < 20; ++i) {
        Times t;
        ASSERT_TRUE(ReadTimes(a, t));
        ASSERT_EQ(Value(t.creation), Value(ta.creation)) << "read " << i;
    }

    // A zombie has its times still.
    kill(first, SIGKILL);
    ASSERT_TRUE(children.WaitUntilZombie(first));
    Times zombie;
    ASSERT_TRUE(ReadTimes(a, zombie)) << GetLastError();
    EXPECT_EQ(Value(zombie.creation), Value(ta.creation));

    // Reaped: nothing, even with the id given to another child.
    children.KillAndReap(first);
    pid_t later = children.Spawn({"sleep"}, true);
    ASSERT_GT(later, 0);
    Times gone;
    SetLastError(0);
    EXPECT_FALSE(ReadTimes(a, gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_TRUE(CloseHandle(b));
}

// A listing keeps each process's stat file open, and the times are read
// through it: once the handle's process is reaped and its id taken by
// another, which the listing then keeps, the handle still reads nothing,
// and a handle of the newcomer reads the newcomer's times.
TEST(ProcessTimes, AHandleNeverReadsTheProcessThatTookItsIdAfterAListing)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    auto listEveryProcess = [] {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        CloseHandle(snapshot);
    };
    vdtest::ChildGroup children;
    pid_t first = children.Spawn({"sleep"}, true);
    ASSERT_GT(first, 0);
    listEveryProcess();
    HANDLE a = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(first));
    ASSERT_NE(a, nullptr);
    Times ta;
    ASSERT_TRUE(ReadTimes(a, ta)) << GetLastError();

    children.KillAndReap(first);
    usleep(30 * 1000);  // past a clock tick or two: the newcomer starts later
    ASSERT_EQ(vdtest::SpawnWithId(children, first), first) << "the id was not taken";
    listEveryProcess();
    Times gone;
    SetLastError(0);
    EXPECT_FALSE(ReadTimes(a, gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE b = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(first));
    ASSERT_NE(b, nullptr);
    Times tb;
    ASSERT_TRUE(ReadTimes(b, tb)) << GetLastError();
    EXPECT_GT(Value(tb.creation), Value(ta.creation));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
}

TEST(ProcessTimes, RefusedWithoutTheRightOrWhereToWrite)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    HANDLE terminateOnly = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(terminateOnly, nullptr);
    Times t;
    SetLastError(0);
    EXPECT_FALSE(ReadTimes(terminateOnly, t));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(terminateOnly));

    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(query, nullptr);
    SetLastError(0);
    EXPECT_FALSE(GetProcessTimes(query, nullptr, &t.exit, &t.kernel, &t.user));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(query));
    SetLastError(0);
    EXPECT_FALSE(ReadTimes(query, t));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
