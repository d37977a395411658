// The real /proc, with children this test spawns (and always reaps): the
// snapshot, opening a process and reading its priority class.
#include "platform/kernel/handles.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/procfs_known.h"
#include "support/children.h"
#include "support/open_descriptors.h"
#include "support/process_snapshot.h"
#include "support/temp_dir.h"
#include "vindrel.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sched.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vdtest::SnapshotById;

std::string RealPath(const std::string &path)
{
    char *resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return result;
}

TEST(ProcfsLive, ChildAppearsWithParentThreadsAndPath)
{
    vdtest::ChildGroup children;
    pid_t plain = children.Spawn({"sleep"});
    pid_t threaded = children.Spawn({"threads", "5"}, true);
    ASSERT_GT(plain, 0);
    ASSERT_GT(threaded, 0);

    auto byId = SnapshotById();
    ASSERT_TRUE(byId.count(plain));
    ASSERT_TRUE(byId.count(threaded));
    EXPECT_EQ(byId[plain].th32ParentProcessID, static_cast<DWORD>(getpid()));
    EXPECT_EQ(byId[plain].cntThreads, 1u);
    EXPECT_EQ(byId[threaded].cntThreads, 6u);
    EXPECT_EQ(std::string(byId[plain].szExeFile), RealPath(vdtest::ChildProgramPath()));
    // This very process is listed too.
    EXPECT_TRUE(byId.count(static_cast<DWORD>(getpid())));
}

TEST(ProcfsLive, ChildIsGoneOnceReaped)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(SnapshotById().count(child));
    children.KillAndReap(child);
    EXPECT_FALSE(SnapshotById().count(child));
}

TEST(ProcfsLive, ZombieIsLeftOut)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"exit", "3"});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(children.WaitUntilZombie(child));
    EXPECT_FALSE(SnapshotById().count(child));
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Polls until `holds` answers true, for a few seconds at most.
bool WaitUntil(const std::function<bool()> &holds)
{
    for (int i = 0; i < 500; i++) {
        if (holds())
            return true;
        usleep(10000);
    }
    return false;
}

char StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

std::string ExeLinkOf(pid_t pid)
{
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).string();
}

// Its main thread gone, a process runs on in its other threads: its stat
// line reads Z, yet it is listed, opened and inspected like any other.
TEST(ProcfsLive, ProcessWhoseMainThreadExitedIsListedWhileAThreadLives)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"main-exits"}, true);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(child) == 'Z'; }));

    auto byId = SnapshotById();
    ASSERT_TRUE(byId.count(child)) << "hidden while a thread runs";
    EXPECT_EQ(std::string(byId[child].szExeFile), RealPath(vdtest::ChildProgramPath()));
    EXPECT_GE(byId[child].cntThreads, 1u);

    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_EQ(GetPriorityClass(process), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    CloseHandle(process);

    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(child));
    ASSERT_NE(modules, INVALID_HANDLE_VALUE) << GetLastError();
    MODULEENTRY32 module;
    module.dwSize = sizeof module;
    EXPECT_TRUE(Module32First(modules, &module));
    CloseHandle(modules);

    children.KillAndReap(child);
    EXPECT_FALSE(SnapshotById().count(child));
}

// A process that runs another program keeps its id, start time and, when
// the names share their first 15 bytes, its stat name: the list must show
// the program it runs now.
TEST(ProcfsLive, AfterAnExecTheNewProgramsPathIsShown)
{
    const struct {
        const char *what;
        const char *before;
        const char *after;
    } cases[] = {
        {"the same name in another folder", "old/vdchild", "new/vdchild"},
        {"names that share their first 15 bytes", "vdchild-shared-first", "vdchild-shared-second"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::TempDir dir;
        std::string before = dir.Path() + "/" + c.before;
        std::string after = dir.Path() + "/" + c.after;
        for (const std::string &path : {before, after})
            ASSERT_TRUE(vdtest::CopyChildProgram(path));
        vdtest::ChildGroup children;
        pid_t child = children.Spawn({"exec-on-usr1", after}, true, before);
        ASSERT_GT(child, 0);
        auto byId = SnapshotById();
        ASSERT_TRUE(byId.count(child));
        EXPECT_EQ(std::string(byId[child].szExeFile), RealPath(before));

        ASSERT_EQ(kill(child, SIGUSR1), 0);  // our own child
        ASSERT_TRUE(WaitUntil([&] { return ExeLinkOf(child) == RealPath(after); }));
        byId = SnapshotById();
        ASSERT_TRUE(byId.count(child));
        EXPECT_EQ(std::string(byId[child].szExeFile), RealPath(after));
    }
}

// Whether this machine lets a process turn address randomisation off for
// the programs it runs (a sandbox may refuse the call).
bool RandomisationCanBeTurnedOff()
{
    pid_t probe = fork();
    if (probe == 0)
        _exit(personality(ADDR_NO_RANDOMIZE) != -1 && (personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0 ? 0 : 1);
    int status = 0;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ProcText(pid_t pid, const char *file)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the process has its SIGUSR1 handler in place (SigCgt of status).
bool CatchesUsr1(pid_t pid)
{
    std::string status = ProcText(pid, "status");
    std::size_t at = status.find("SigCgt:\t");
    return at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (SIGUSR1 - 1) & 1) != 0;
}

// With address randomisation off, a program that runs a copy of itself from
// a path of the same length, with arguments of the same size, keeps its id,
// start time, stat name, and code and stack addresses: nothing in its stat
// line tells. The next snapshot still shows the program it runs now, and
// the one after that the first again.
TEST(ProcfsLive, AnExecThatKeepsEveryStatFigureIsSeen)
{
    const std::string setarch = "/usr/bin/setarch";
    if (access(setarch.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << setarch << " (package util-linux)";
    if (!RandomisationCanBeTurnedOff())
        GTEST_SKIP() << "this machine does not let a process turn address randomisation off";
    vdtest::TempDir dir;
    const std::string first = dir.Path() + "/a/vdchild";
    const std::string second = dir.Path() + "/b/vdchild";
    for (const std::string &path : {first, second})
        ASSERT_TRUE(vdtest::CopyChildProgram(path));
    vdtest::ChildGroup children;
    pid_t child = children.SpawnProgram({setarch, "-R", first, "twin-on-usr1", second});
    ASSERT_GT(child, 0);
    auto runs = [&](const std::string &path) {
        return WaitUntil([&] { return ExeLinkOf(child) == RealPath(path) && CatchesUsr1(child); });
    };
    auto statOf = [&] {
        vdplat::ProcStat stat;
        EXPECT_TRUE(vdplat::ParseProcStat(ProcText(child, "stat"), stat));
        return stat;
    };
    ASSERT_TRUE(runs(first));
    ASSERT_NE(std::stoul(ProcText(child, "personality"), nullptr, 16) & ADDR_NO_RANDOMIZE, 0u);
    const vdplat::ProcStat before = statOf();
    auto byId = SnapshotById();
    ASSERT_TRUE(byId.count(child));
    EXPECT_EQ(std::string(byId[child].szExeFile), RealPath(first));

    const std::string order[] = {second, first};
    for (const std::string &now : order) {
        ASSERT_EQ(kill(child, SIGUSR1), 0);  // our own child
        ASSERT_TRUE(runs(now));
        const vdplat::ProcStat after = statOf();
        // The fixture is what it should be: the exec kept every figure.
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.startTime, before.startTime);
        EXPECT_EQ(after.codeStart, before.codeStart);
        EXPECT_EQ(after.codeEnd, before.codeEnd);
        EXPECT_EQ(after.stackStart, before.stackStart);
        byId = SnapshotById();
        ASSERT_TRUE(byId.count(child));
        EXPECT_EQ(std::string(byId[child].szExeFile), RealPath(now));
    }
}

// The main window's tick counts twice and may rebuild the list between: its
// snapshots may give the figures of the tick's first read, but never list a
// process that has exited since, nor leave out one that started, and a
// process whose main thread exited stays listed while a thread lives.
TEST(ProcfsLive, WithinATickEachSnapshotReadsLivenessAnew)
{
    vdtest::ChildGroup children;
    pid_t ending = children.Spawn({"sleep"});
    pid_t zombie = children.Spawn({"sleep"});
    pid_t mainExits = children.Spawn({"main-exits"}, true);
    ASSERT_GT(ending, 0);
    ASSERT_GT(zombie, 0);
    ASSERT_GT(mainExits, 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(mainExits) == 'Z'; }));

    vdplat::SnapshotRound tick;
    auto byId = SnapshotById();
    for (pid_t pid : {ending, zombie, mainExits})
        EXPECT_TRUE(byId.count(pid)) << pid;

    children.KillAndReap(ending);
    ASSERT_EQ(kill(zombie, SIGKILL), 0);  // our own child, left unreaped
    ASSERT_TRUE(children.WaitUntilZombie(zombie));
    pid_t started = children.Spawn({"threads", "3"}, true);
    ASSERT_GT(started, 0);

    byId = SnapshotById();
    EXPECT_FALSE(byId.count(ending)) << "listed after it was reaped";
    EXPECT_FALSE(byId.count(zombie)) << "a zombie listed";
    ASSERT_TRUE(byId.count(started)) << "a new process left out";
    EXPECT_EQ(byId[started].cntThreads, 4u);
    ASSERT_TRUE(byId.count(mainExits)) << "hidden while a thread runs";
    EXPECT_EQ(std::string(byId[mainExits].szExeFile), RealPath(vdtest::ChildProgramPath()));

    children.KillAndReap(mainExits);
    EXPECT_FALSE(SnapshotById().count(mainExits));
}

TEST(ProcfsLive, OddNameIsTheTitle)
{
    vdtest::TempDir dir;
    const std::string copy = dir.Path() + "/a b) (c";
    ASSERT_TRUE(vdtest::CopyChildProgram(copy));
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, false, copy);
    ASSERT_GT(child, 0);

    ASSERT_TRUE(vdtest::CaptureTableNow());
    const ProcessRecord *found = vdtest::FindRecord(static_cast<DWORD>(child));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->fileTitle, "a b) (c");
    EXPECT_EQ(std::string(found->exePath), RealPath(copy));
    EXPECT_EQ(found->parentId, static_cast<DWORD>(getpid()));
    EXPECT_EQ(found->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST(ProcfsLive, ThousandChildrenAreAllCaptured)
{
    vdtest::ChildGroup children;
    for (int i = 0; i < 1000; i++)
        ASSERT_GT(children.Spawn({"sleep"}), 0) << "child " << i;

    ASSERT_TRUE(vdtest::CaptureTableNow());
    ASSERT_GE(g_processTable.count, 1000);
    std::map<DWORD, const ProcessRecord *> byId;
    for (INT i = 0; i < g_processTable.count; i++)
        byId[g_processTable.records[i].processId] = &g_processTable.records[i];
    int missing = 0;
    for (pid_t pid : children.Pids()) {
        auto it = byId.find(static_cast<DWORD>(pid));
        if (it == byId.end()) {
            missing++;
            continue;
        }
        EXPECT_STREQ(it->second->fileTitle, "vdchild");
    }
    EXPECT_EQ(missing, 0);
}

TEST(ProcfsLive, PriorityClassFollowsNiceAndPolicy)
{
    struct Case {
        const char *what;
        int nice;
        int policy;
        DWORD expected;
        bool needsPrivilege;
    };
    const Case cases[] = {
        {"nice 0", 0, SCHED_OTHER, NORMAL_PRIORITY_CLASS, false},
        {"nice 5", 5, SCHED_OTHER, BELOW_NORMAL_PRIORITY_CLASS, false},
        {"nice 15", 15, SCHED_OTHER, IDLE_PRIORITY_CLASS, false},
        {"batch nice 0", 0, SCHED_BATCH, NORMAL_PRIORITY_CLASS, false},
        {"idle policy", 0, SCHED_IDLE, IDLE_PRIORITY_CLASS, false},
        {"nice -5", -5, SCHED_OTHER, ABOVE_NORMAL_PRIORITY_CLASS, true},
        {"nice -15", -15, SCHED_OTHER, HIGH_PRIORITY_CLASS, true},
        {"round robin", 0, SCHED_RR, REALTIME_PRIORITY_CLASS, true},
        {"fifo", 0, SCHED_FIFO, REALTIME_PRIORITY_CLASS, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::ChildGroup children;
        pid_t child = children.Spawn({"sleep"});
        ASSERT_GT(child, 0);
        // Acts on our own child only.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(child), c.nice) != 0) {
            ASSERT_TRUE(c.needsPrivilege);
            continue;
        }
        struct sched_param param{};
        param.sched_priority = (c.policy == SCHED_RR || c.policy == SCHED_FIFO) ? 1 : 0;
        if (sched_setscheduler(child, c.policy, &param) != 0) {
            ASSERT_TRUE(c.needsPrivilege);
            continue;
        }
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(GetPriorityClass(process), c.expected);
        CloseHandle(process);
    }
}

TEST(ProcfsLive, HandleNamesItsProcessEvenAfterItIsReaped)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"});
    ASSERT_GT(child, 0);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetPriorityClass(process), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    children.KillAndReap(child);
    SetLastError(0);
    EXPECT_EQ(GetPriorityClass(process), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(process));

    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ProcfsLive, OpenRefusesIdsThatNameNoProcess)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"threads", "1"}, true);
    ASSERT_GT(child, 0);
    // The child's second thread: a thread's id is not a process's.
    DWORD threadId = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task"))
        if (entry.path().filename() != std::to_string(child))
            threadId = static_cast<DWORD>(std::stoul(entry.path().filename().string()));
    ASSERT_NE(threadId, 0u);

    const DWORD ids[] = {0, threadId, 5000001u, static_cast<DWORD>(INT_MAX) + 1u, 0xFFFFFFFFu};
    for (DWORD id : ids) {
        SCOPED_TRACE(id);
        SetLastError(0);
        EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(ProcfsLive, OpenedForTerminateOnlyCannotReadThePriority)
{
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"});
    ASSERT_GT(child, 0);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(process, nullptr);
    SetLastError(0);
    EXPECT_EQ(GetPriorityClass(process), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(process);
}

// Opening for termination probes whether we may signal the process. A helper
// that gave up root's rights asks about our own child; only a signal 0 is sent.
[[noreturn]] void AskAsNobody(pid_t child)
{
    if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(10);
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
    if (query == nullptr || GetPriorityClass(query) != NORMAL_PRIORITY_CLASS)
        _exit(11);  // reading is open to anyone
    CloseHandle(query);
    const DWORD accesses[] = {PROCESS_TERMINATE, PROCESS_ALL_ACCESS};
    for (DWORD access : accesses) {
        SetLastError(0);
        if (OpenProcess(access, FALSE, static_cast<DWORD>(child)) != nullptr)
            _exit(12);
        if (GetLastError() != ERROR_ACCESS_DENIED)
            _exit(13);
    }
    _exit(0);
}

TEST(ProcfsLive, OpenForTerminateIsRefusedWhenSignalsAreNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a helper under another user";
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"});
    ASSERT_GT(child, 0);
    EXPECT_EXIT(AskAsNobody(child), ::testing::ExitedWithCode(0), "");
}

TEST(ProcfsLive, HundredCapturePassesLeaveNothingOpen)
{
    vdtest::ChildGroup children;
    ASSERT_GT(children.Spawn({"sleep"}), 0);
    // One pass first: what stays for the run (the C library's locale data,
    // the /proc reader's remembered paths) is not a leak.
    ASSERT_TRUE(vdtest::CaptureTableNow());
    // Stat files the reader keeps open from one snapshot to the next follow
    // the machine's processes, which come and go meanwhile: they are not
    // counted.
    auto descriptors = [] { return vdtest::CountOpenDescriptors() - static_cast<int>(vdplat::KeptDescriptorCount()); };
    int before = descriptors();
    int objects = vdplat::CountOpenObjects();
    for (int pass = 0; pass < 100; pass++) {
        ASSERT_TRUE(vdtest::CaptureTableNow());
        CountProcesses();
    }
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(vdplat::CountOpenObjects(), objects);
}

}  // namespace
