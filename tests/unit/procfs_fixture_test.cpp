// The /proc reader over small fixture trees: which entries are processes,
// and every road to a process's executable name.
#include "platform/kernel/procfs_source.h"
#include "support/fixture_proc.h"
#include "support/source_scope.h"
#include "vindrel.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// Ids beyond any kernel's limit (4194304): no real process can answer them.
constexpr unsigned kBase = 5000000;

std::map<DWORD, vdplat::ProcessInfo> ListById(const std::string &root)
{
    vdplat::ProcfsSource source(root);
    std::vector<vdplat::ProcessInfo> listed;
    vdplat::WalkFault fault{3, 7};
    DWORD error = 0;
    EXPECT_TRUE(source.ListProcesses(listed, fault, error));
    EXPECT_EQ(fault.atIndex, -1);
    std::map<DWORD, vdplat::ProcessInfo> byId;
    for (const auto &info : listed)
        byId[info.processId] = info;
    return byId;
}

vdtest::StatFields Stat(unsigned pid, const std::string &name)
{
    vdtest::StatFields fields;
    fields.pid = pid;
    fields.name = name;
    return fields;
}

struct NameCase {
    const char *what;
    std::string statName;
    unsigned flags;
    enum { kLink, kNoLink, kLinkIsDirectory } exe;
    std::string linkTarget;
    bool hasCmdline;
    std::string cmdline;
    std::string expected;
};

const std::string kLongPath = "/opt/" + std::string(120, 'd') + "/" + std::string(150, 'e') + "/tool";
// Command lines longer than one read of them.
const std::string kLongArgv0 = "/opt/" + std::string(3000, 'p') + "/longname-of-tool";
const std::string kLongTitle = "daemon: " + std::string(2500, 't');

const NameCase kNameCases[] = {
    {"exe link", "editor", 0x400100, NameCase::kLink, "/usr/bin/editor", true, "editor\0"s, "/usr/bin/editor"},
    {"kernel thread", "kworker/0:1", 0x04208060, NameCase::kNoLink, "", true, ""s, "kworker/0:1"},
    {"kernel thread with a link is still named by stat", "ksoftirqd/3", 0x00200000, NameCase::kLink, "/x",
     false, "", "ksoftirqd/3"},
    {"no link, argv[0] matches the cut name", "systemd-journal", 0x400100, NameCase::kNoLink, "", true,
     "/lib/systemd/systemd-journald\0--flag\0"s, "systemd-journald"},
    {"no link, argv[0] does not match", "daemon", 0x400100, NameCase::kNoLink, "", true, "worker: idle\0"s,
     "daemon"},
    {"no link, no cmdline", "lonely", 0x400100, NameCase::kNoLink, "", false, "", "lonely"},
    {"no link, argv[0] longer than a read", "longname-of-too", 0x400100, NameCase::kNoLink, "", true,
     kLongArgv0 + "\0--flag\0"s, "longname-of-tool"},
    {"no link, a title longer than a read and no NUL", "daemon:", 0x400100, NameCase::kNoLink, "", true, kLongTitle,
     kLongTitle},
    {"link unreadable (a directory), argv[0] matches", "server", 0x400100, NameCase::kLinkIsDirectory, "",
     true, "/srv/bin/server-main\0"s, "server-main"},
    {"link unreadable, cmdline a directory", "server", 0x400100, NameCase::kLinkIsDirectory, "", false, "",
     "server"},
    {"deleted executable kept as given", "old", 0x400100, NameCase::kLink, "/usr/bin/old (deleted)", true,
     ""s, "/usr/bin/old (deleted)"},
    {"path longer than 260 bytes", "tool", 0x400100, NameCase::kLink, kLongPath, true, ""s, kLongPath},
    {"name with a newline", "two\nlines", 0x400100, NameCase::kNoLink, "", true, "x\0"s, "two\nlines"},
    {"name with a closing parenthesis", "a b) (c", 0x400100, NameCase::kNoLink, "", true, "./a b) (c\0"s,
     "a b) (c"},
};

TEST(ProcfsFixture, EveryRoadToTheExecutableName)
{
    vdtest::FixtureProcTree tree;
    unsigned pid = kBase;
    std::map<unsigned, const NameCase *> byPid;
    for (const NameCase &c : kNameCases) {
        pid++;
        vdtest::StatFields fields = Stat(pid, c.statName);
        fields.flags = c.flags;
        tree.AddProcess(fields);
        if (c.exe == NameCase::kLink)
            tree.SetExeLink(pid, c.linkTarget);
        else if (c.exe == NameCase::kLinkIsDirectory)
            tree.MakeDirectory(pid, "exe");
        if (c.hasCmdline)
            tree.SetCmdline(pid, c.cmdline);
        else if (c.exe == NameCase::kLinkIsDirectory)
            tree.MakeDirectory(pid, "cmdline");
        byPid[pid] = &c;
    }
    auto listed = ListById(tree.Root());
    ASSERT_EQ(listed.size(), byPid.size());
    for (const auto &[id, c] : byPid) {
        SCOPED_TRACE(c->what);
        ASSERT_TRUE(listed.count(id));
        EXPECT_EQ(listed[id].exePath, c->expected);
    }
}

TEST(ProcfsFixture, ReadsParentAndThreads)
{
    vdtest::FixtureProcTree tree;
    vdtest::StatFields fields = Stat(kBase + 1, "worker");
    fields.parent = kBase + 7;
    fields.threads = 6;
    tree.AddProcess(fields);
    tree.SetExeLink(kBase + 1, "/usr/bin/worker");
    auto listed = ListById(tree.Root());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[kBase + 1].parentId, kBase + 7);
    EXPECT_EQ(listed[kBase + 1].threadCount, 6u);
}

TEST(ProcfsFixture, LeavesOutWhatIsNotALiveProcess)
{
    vdtest::FixtureProcTree tree;
    auto add = [&](unsigned pid, char state) {
        vdtest::StatFields fields = Stat(pid, "p" + std::to_string(pid));
        fields.state = state;
        tree.AddProcess(fields);
        tree.SetExeLink(pid, "/bin/p");
    };
    add(kBase + 1, 'S');  // the one live process
    add(kBase + 2, 'Z');  // zombie
    add(kBase + 3, 'X');  // dead
    tree.MakeDirectory(kBase + 4, "stat");                       // stat unreadable: gone
    tree.SetExeLink(kBase + 5, "/bin/p");                        // stat missing: gone
    tree.AddProcess(kBase + 6, "garbage\n");                     // malformed stat
    tree.AddProcess(Stat(kBase + 99, "liar"));                   // stat of another id...
    tree.WriteFile(std::to_string(kBase + 7) + "/stat", StatLine(Stat(kBase + 99, "liar")));  // ...here
    tree.AddProcess(kBase + 8, "");                              // empty stat
    // Entries that are not process ids at all.
    const char *others[] = {"self", "sys", "12a", "-5", "0", "99999999999", "version"};
    for (const char *name : others)
        tree.WriteFile(std::string(name) + "/stat", StatLine(Stat(kBase + 50, "other")));

    auto listed = ListById(tree.Root());
    std::vector<DWORD> ids;
    for (const auto &[id, info] : listed)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<DWORD>{kBase + 1, kBase + 99}));
}

TEST(ProcfsFixture, MissingRootFailsTheListing)
{
    vdtest::TempDir dir;
    vdplat::ProcfsSource source(dir.Path() + "/no-such-proc");
    std::vector<vdplat::ProcessInfo> listed;
    vdplat::WalkFault fault;
    DWORD error = 0;
    EXPECT_FALSE(source.ListProcesses(listed, fault, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The executable path is read at every snapshot: an exec may keep the id,
// start time, stat name and (where addresses are not randomised) the code
// and stack addresses, so no figure of the stat line says the path still
// holds. Whatever changes, or nothing, the path shown is the link's now.
TEST(ProcfsFixture, ReadsThePathAtEverySnapshot)
{
    vdtest::FixtureProcTree tree;
    const unsigned pid = kBase + 1;
    vdtest::StatFields fields = Stat(pid, "app");
    tree.AddProcess(fields);
    tree.SetExeLink(pid, "/first/app");
    EXPECT_EQ(ListById(tree.Root())[pid].exePath, "/first/app");

    struct Change {
        const char *what;
        void (*apply)(vdtest::StatFields &);
        const char *link;
    };
    const Change changes[] = {
        {"nothing in the stat line: an exec of a program of the same name and layout",
         [](vdtest::StatFields &) {}, "/second/app"},
        {"a new start time: the id was reused", [](vdtest::StatFields &f) { f.startTime += 1; }, "/third/app"},
        {"a new name: the process ran another program", [](vdtest::StatFields &f) { f.name = "app2"; },
         "/fourth/app2"},
        {"new code and stack addresses: it ran another program of the same name",
         [](vdtest::StatFields &f) {
             f.codeStart += 0x1000;
             f.codeEnd += 0x2000;
             f.stackStart -= 0x3000;
         },
         "/other/folder/app2"},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(fields);
        tree.AddProcess(fields);
        tree.SetExeLink(pid, change.link);
        EXPECT_EQ(ListById(tree.Root())[pid].exePath, change.link);
    }

    // A process that left and came back under the same id and start time
    // (as a fixture can) is read afresh: what left is forgotten.
    std::filesystem::remove_all(tree.Root() + "/" + std::to_string(pid));
    EXPECT_EQ(ListById(tree.Root()).count(pid), 0u);
    tree.AddProcess(fields);
    tree.SetExeLink(pid, "/fifth/app2");
    EXPECT_EQ(ListById(tree.Root())[pid].exePath, "/fifth/app2");
}

// Where the kernel hides the addresses (another user's process: code 1,
// stack 0), an exec cannot be told apart, so the path is read each time.
TEST(ProcfsFixture, HiddenAddressesKeepNoPath)
{
    vdtest::FixtureProcTree tree;
    const unsigned pid = kBase + 1;
    vdtest::StatFields fields = Stat(pid, "daemon");
    fields.codeStart = fields.codeEnd = 1;
    fields.stackStart = 0;
    tree.AddProcess(fields);
    tree.SetExeLink(pid, "/old/daemon");
    EXPECT_EQ(ListById(tree.Root())[pid].exePath, "/old/daemon");
    tree.SetExeLink(pid, "/new/daemon");
    EXPECT_EQ(ListById(tree.Root())[pid].exePath, "/new/daemon");
}

// A stat line reading Z says the main thread has exited; the process lives
// on while any other thread does, and its program is read through that one.
TEST(ProcfsFixture, AProcessLivesWhileAnyOfItsThreadsDoes)
{
    struct Case {
        const char *what;
        unsigned threads;
        char otherThreadState;  // 0: no other thread in task/
        bool listed;
    };
    const Case cases[] = {
        {"main thread exited, another runs", 2, 'S', true},
        {"main thread exited, another sleeps deeply", 3, 'D', true},
        {"every thread has exited", 2, 'Z', false},
        {"the other thread left before task/ was read", 2, 0, false},
        {"a plain zombie", 1, 0, false},
    };
    vdtest::FixtureProcTree tree;
    unsigned pid = kBase;
    std::map<unsigned, const Case *> byPid;
    for (const Case &c : cases) {
        pid += 10;
        vdtest::StatFields leader = Stat(pid, "server");
        leader.state = 'Z';
        leader.threads = c.threads;
        leader.codeStart = leader.codeEnd = leader.stackStart = 0;  // no memory left to the main thread
        tree.AddProcess(leader);
        tree.MakeDirectory(pid, "exe");  // its link cannot be read either
        tree.WriteFile(std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat", StatLine(leader));
        if (c.otherThreadState != 0) {
            vdtest::StatFields thread = Stat(pid + 1, "worker");
            thread.state = c.otherThreadState;
            std::string dir = std::to_string(pid) + "/task/" + std::to_string(pid + 1);
            tree.WriteFile(dir + "/stat", StatLine(thread));
            std::filesystem::create_symlink("/usr/sbin/server", tree.Root() + "/" + dir + "/exe");
        }
        byPid[pid] = &c;
    }
    auto listed = ListById(tree.Root());
    for (const auto &[id, c] : byPid) {
        SCOPED_TRACE(c->what);
        ASSERT_EQ(listed.count(id), c->listed ? 1u : 0u);
        if (c->listed) {
            EXPECT_EQ(listed[id].exePath, "/usr/sbin/server");
            EXPECT_EQ(listed[id].threadCount, c->threads);
        }
    }
}

// With no descriptor left, a stat file that cannot be opened says nothing of
// its process: the listing fails and names the cause, where it used to take
// every process for gone (and the walk then said "There are no more
// entries"). Run in a forked child, whose lowered limit dies with it.
[[noreturn]] void ListWithNoDescriptorLeft(const std::string &root, const std::string &warmUpRoot,
                                           bool throughTheProgram)
{
    {
        // Once through every call first, on another tree: the sanitizers'
        // type checks need descriptors of their own the first time.
        vdplat::ProcfsSource warmUp(warmUpRoot);
        vdtest::SourceScope scope(warmUp);
        CountProcesses();
    }
    vdplat::ProcfsSource source(root);
    vdtest::SourceScope scope(source);
    // Every descriptor below the limit taken but one, the listing's own
    // directory.
    struct rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        _exit(10);
    int last = -1;
    for (int fd; (fd = dup(0)) >= 0;)
        last = fd;
    if (errno != EMFILE || last < 0)
        _exit(15);
    close(last);
    if (throughTheProgram) {
        CountProcesses();  // reports and exits
        _exit(11);
    }
    std::vector<vdplat::ProcessInfo> listed;
    vdplat::WalkFault fault;
    DWORD error = 0;
    if (source.ListProcesses(listed, fault, error))
        _exit(12);
    if (error != (0x20000000u | EMFILE))
        _exit(13);
    SetLastError(0);
    if (CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) != INVALID_HANDLE_VALUE || GetLastError() != error)
        _exit(14);
    _exit(0);
}

TEST(ProcfsFixtureDeath, ExhaustedDescriptorsFailTheListingWithTheirCause)
{
    vdtest::FixtureProcTree tree;
    vdtest::FixtureProcTree warmUp;
    for (unsigned pid = kBase + 1; pid <= kBase + 3; pid++) {
        tree.AddProcess(Stat(pid, "p"));
        tree.SetExeLink(pid, "/bin/p");
    }
    warmUp.AddProcess(Stat(kBase + 1, "w"));
    EXPECT_EXIT(ListWithNoDescriptorLeft(tree.Root(), warmUp.Root(), false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ListWithNoDescriptorLeft(tree.Root(), warmUp.Root(), true), ::testing::ExitedWithCode(0),
                "Cause: Too many open files\n");
}

// Through the whole capture: titles from every kind of name; fixture ids
// cannot be opened, so their priority class is 0.
TEST(ProcfsFixture, CaptureGivesTitlesAndClassZero)
{
    vdtest::FixtureProcTree tree;
    struct Case {
        std::string statName;
        unsigned flags;
        std::string link;  // empty: none
        std::string title;
    };
    const std::string longComponent(300, 'n');
    const Case cases[] = {
        {"kworker/0:1", 0x04208060, "", "kworker/0:1"},
        {"editor", 0x400100, "/usr/bin/editor", "editor"},
        {"a b) (c", 0x400100, "/tmp/x/a b) (c", "a b) (c"},
        {"old", 0x400100, "/usr/bin/old (deleted)", "old (deleted)"},
        {"tool", 0x400100, kLongPath, "tool"},
        // A title longer than any file name keeps its first 255 bytes.
        {"n", 0x400100, "/opt/" + longComponent, std::string(FILE_TITLE_CHARS - 1, 'n')},
    };
    unsigned pid = kBase;
    for (const Case &c : cases) {
        pid++;
        vdtest::StatFields fields = Stat(pid, c.statName);
        fields.flags = c.flags;
        tree.AddProcess(fields);
        if (!c.link.empty())
            tree.SetExeLink(pid, c.link);
    }
    vdplat::ProcfsSource source(tree.Root());
    vdtest::SourceScope scope(source);
    ASSERT_TRUE(vdtest::CaptureTableNow());
    ASSERT_EQ(g_processTable.count, static_cast<INT>(std::size(cases)));
    std::map<DWORD, const ProcessRecord *> byId;
    for (INT i = 0; i < g_processTable.count; i++)
        byId[g_processTable.records[i].processId] = &g_processTable.records[i];
    pid = kBase;
    for (const Case &c : cases) {
        pid++;
        SCOPED_TRACE(c.statName);
        ASSERT_TRUE(byId.count(pid));
        EXPECT_EQ(std::string(byId[pid]->fileTitle), c.title);
        EXPECT_EQ(byId[pid]->priorityClass, 0u);
    }
}

}  // namespace
