// The main window's tick over the real /proc: what it spares while nothing
// changes must never hide a change. Each test runs in a pid namespace of its
// own, so the only processes are the test and the children it spawns, and
// the count of processes is the test's to say.
#include "vindrel.h"
#include "platform/kernel/procfs_known.h"
#include "support/children.h"
#include "support/open_descriptors.h"
#include "support/pid_namespace.h"
#include "support/proc_reads.h"
#include "support/process_snapshot.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// The tick as the main window makes it: count, rebuild the table when the
// count differs from the last tick's, count again.
struct Ticker {
    INT last = 0;
    // Whether this tick rebuilt the table.
    bool Tick()
    {
        vdplat::SnapshotRound round;
        INT count = CountProcesses();
        bool rebuilt = count != last;
        if (rebuilt) {
            EXPECT_TRUE(vdtest::CaptureTableNow());
        }
        last = CountProcesses();
        return rebuilt;
    }
};

vdplat::KnownProcesses &Store()
{
    return vdplat::KnownProcessesOf("/proc");
}

// The round of the last read of `pid`; 0 when it was never read.
unsigned long long ReadRoundOf(pid_t pid)
{
    vdplat::KnownProcesses &known = Store();
    std::lock_guard<std::mutex> hold(known.lock);
    const vdplat::KnownProcess *process = known.Find(static_cast<DWORD>(pid));
    return process != nullptr ? process->readRound : 0;
}

std::map<DWORD, PROCESSENTRY32> SnapshotInTick()
{
    vdplat::SnapshotRound round;
    return vdtest::SnapshotById();
}

std::string RealPath(const std::string &path)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

bool WaitUntil(const std::function<bool()> &holds)
{
    for (int i = 0; i < 500; i++) {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

unsigned long long ForkCount()
{
    std::ifstream stat("/proc/stat");
    std::string key;
    unsigned long long value = 0;
    while (stat >> key) {
        if (key == "processes" && stat >> value)
            return value;
        stat.ignore(1 << 20, '\n');
    }
    return 0;
}

// A tick while nothing changes lists nothing and reads nothing; a process
// created and ended between two ticks leaves the count as it was: the tick
// lists /proc (the kernel's count of created tasks moved), does not rebuild,
// and reads none of the processes it already holds.
TEST(ProcfsTick, AProcessCreatedAndEndedBetweenTicksChangesNothing)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    ASSERT_EQ(children.Grow(3), 3);
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    EXPECT_EQ(g_processTable.count, 4);  // the test and its children
    EXPECT_FALSE(ticker.Tick());

    vdplat::KnownProcesses &known = Store();
    unsigned long long listings = known.listings;
    unsigned long long unchanged = known.unchangedSnapshots;
    unsigned long long childRead = ReadRoundOf(children.Pids()[0]);
    EXPECT_FALSE(ticker.Tick());
    EXPECT_EQ(known.listings, listings) << "a tick over an unchanged machine listed /proc";
    EXPECT_EQ(known.unchangedSnapshots, unchanged + 2);
    EXPECT_EQ(ReadRoundOf(children.Pids()[0]), childRead) << "a tick over an unchanged machine read a process";

    vdtest::ChildGroup brief;
    pid_t passing = brief.Spawn({"sleep"}, true);
    ASSERT_GT(passing, 0);
    brief.KillAndReap(passing);
    EXPECT_FALSE(ticker.Tick()) << "rebuilt though the count did not change";
    EXPECT_EQ(ticker.last, 4);
    EXPECT_GT(known.listings, listings) << "the created process went unlooked for";
    EXPECT_EQ(ReadRoundOf(children.Pids()[0]), childRead) << "a process held all along was read again";
    EXPECT_EQ(vdtest::FindRecord(static_cast<DWORD>(passing)), nullptr);
}

// The machine grows past what its descriptors left room for: the stat and
// folder descriptors kept for the first processes give way to a pidfd for
// every newcomer, so once the machine is quiet again the tick still reads
// nothing. (Kept as they were, they would leave newcomers without a pidfd,
// read again at every tick.)
TEST(ProcfsTick, AMachineThatGrowsStillHasEveryProcessHeldWhenQuiet)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    ASSERT_EQ(children.Grow(200), 200);
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    // A budget of 1,050 descriptors (the soft limit less a quarter): room for
    // the stat and folder descriptors of the first 200, not for those and a
    // pidfd for 600 more.
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = 1400;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // One more: the rebuild reads them all again, keeping their descriptors.
    ASSERT_EQ(children.Grow(201), 201);
    EXPECT_TRUE(ticker.Tick());
    EXPECT_GT(vdplat::KeptDescriptorCount(), 2u * 201) << "the first processes' stat and folder were not kept";


    ASSERT_EQ(children.Grow(800), 800);
    EXPECT_TRUE(ticker.Tick());
    EXPECT_EQ(g_processTable.count, 801);
    EXPECT_FALSE(ticker.Tick());
    vdplat::KnownProcesses &known = Store();
    unsigned long long listings = known.listings;
    unsigned long long unchanged = known.unchangedSnapshots;
    unsigned long long newcomerRead = ReadRoundOf(children.Pids().back());
    EXPECT_FALSE(ticker.Tick());
    EXPECT_EQ(known.listings, listings) << "a tick over an unchanged machine listed /proc";
    EXPECT_EQ(known.unchangedSnapshots, unchanged + 2);
    EXPECT_EQ(ReadRoundOf(children.Pids().back()), newcomerRead) << "a newcomer was read again";
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// As many processes end as are created between two ticks: the count stays,
// so the tick does not rebuild, but every snapshot lists the newcomers and
// none of those that ended, and the next rebuild shows them as they are.
TEST(ProcfsTick, ManyCreatedWhileAsManyEndAreShownAtTheNextRebuild)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup ending;
    ASSERT_EQ(ending.Grow(20), 20);
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    EXPECT_FALSE(ticker.Tick());
    std::vector<pid_t> ended = ending.Pids();

    ending.KillAll();
    vdtest::ChildGroup newcomers;
    ASSERT_EQ(newcomers.Grow(20, {"threads", "2"}), 20);
    EXPECT_FALSE(ticker.Tick()) << "rebuilt though the count did not change";

    auto byId = SnapshotInTick();
    EXPECT_EQ(byId.size(), 21u);
    for (pid_t pid : newcomers.Pids())
        EXPECT_TRUE(byId.count(static_cast<DWORD>(pid))) << "newcomer " << pid << " not listed";
    for (pid_t pid : ended)
        EXPECT_FALSE(byId.count(static_cast<DWORD>(pid))) << "ended " << pid << " still listed";

    vdtest::ChildGroup one;
    ASSERT_GT(one.Spawn({"sleep"}, true), 0);
    EXPECT_TRUE(ticker.Tick());
    EXPECT_EQ(g_processTable.count, 22);
    for (pid_t pid : newcomers.Pids()) {
        const ProcessRecord *record = vdtest::FindRecord(static_cast<DWORD>(pid));
        ASSERT_NE(record, nullptr) << "newcomer " << pid << " not in the rebuilt table";
        EXPECT_EQ(std::string(record->exePath), RealPath(vdtest::ChildProgramPath()));
        EXPECT_EQ(record->threadCount, 3u);
        EXPECT_EQ(record->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    }
    for (pid_t pid : ended)
        EXPECT_EQ(vdtest::FindRecord(static_cast<DWORD>(pid)), nullptr) << "ended " << pid << " in the table";
}

// A process that runs another program between two ticks changes no count,
// so the tick does not rebuild; the next rebuild, whatever brings it, shows
// the program it runs now, with the figures read then (its priority set
// meanwhile too), and the same creation time (it is the same process).
TEST(ProcfsTick, AnExecBetweenTicksIsShownAtTheNextRebuild)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    const struct {
        const char *what;
        bool startOne;  // the rebuild comes of a process started; else of one ended
    } cases[] = {
        {"a process started brings the rebuild", true},
        {"a process ended brings the rebuild", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::TempDir dir;
        std::string before = dir.Path() + "/before/vdchild";
        std::string after = dir.Path() + "/after/vdchild";
        for (const std::string &path : {before, after})
            ASSERT_TRUE(vdtest::CopyChildProgram(path));
        vdtest::ChildGroup children;
        pid_t child = children.Spawn({"exec-on-usr1", after}, true, before);
        ASSERT_GT(child, 0);
        vdtest::ChildGroup other;
        pid_t bystander = other.Spawn({"sleep"}, true);
        ASSERT_GT(bystander, 0);
        Ticker ticker;
        EXPECT_TRUE(ticker.Tick());
        EXPECT_FALSE(ticker.Tick());
        const ProcessRecord *record = vdtest::FindRecord(static_cast<DWORD>(child));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::string(record->exePath), RealPath(before));
        FILETIME created = record->creationTime;

        ASSERT_EQ(kill(child, SIGUSR1), 0);  // our own child
        ASSERT_TRUE(WaitUntil([&] { return vdtest::ExePathOf(child) == RealPath(after); }));
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 19), 0);
        EXPECT_FALSE(ticker.Tick()) << "rebuilt though the count did not change";

        vdtest::ChildGroup started;
        if (c.startOne)
            ASSERT_GT(started.Spawn({"sleep"}, true), 0);
        else
            other.KillAndReap(bystander);
        EXPECT_TRUE(ticker.Tick());
        record = vdtest::FindRecord(static_cast<DWORD>(child));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::string(record->exePath), RealPath(after));
        EXPECT_STREQ(record->fileTitle, "vdchild");
        EXPECT_EQ(record->priorityClass, static_cast<DWORD>(IDLE_PRIORITY_CLASS));
        EXPECT_TRUE(IsSameCreationTime(&record->creationTime, &created));
    }
}

// The kernel's count of created tasks is the machine's: tasks of another
// pid namespace (the side that started this run forks all along) and
// threads move it too. Each such move costs a listing of /proc, never a
// rebuild nor a read of a process held, and never a wrong count.
TEST(ProcfsTick, TheCountMovedByAnotherNamespaceCostsAListingOnly)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::NamespaceRun how;
        how.forksOutside = true;
        vdtest::RunThisTestInPidNamespace(how);
        return;
    }
    vdtest::ChildGroup children;
    ASSERT_EQ(children.Grow(5), 5);
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    EXPECT_FALSE(ticker.Tick());
    vdplat::KnownProcesses &known = Store();
    unsigned long long childRead = ReadRoundOf(children.Pids()[0]);
    const std::vector<pid_t> ours = children.Pids();

    const struct {
        const char *what;
        std::function<void()> move;
    } cases[] = {
        {"tasks of another pid namespace", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }},
        {"a thread of ours", [] { std::thread([] {}).join(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 10; i++) {
            unsigned long long forks = ForkCount();
            unsigned long long listings = known.listings;
            c.move();
            ASSERT_TRUE(WaitUntil([&] { return ForkCount() != forks; })) << "the count of created tasks stood still";
            EXPECT_FALSE(ticker.Tick()) << "rebuilt though no process of this namespace changed";
            EXPECT_EQ(ticker.last, 6);
            EXPECT_GT(known.listings, listings) << "the moved count was not looked into";
        }
    }
    EXPECT_EQ(ReadRoundOf(children.Pids()[0]), childRead) << "a process held all along was read again";
    auto byId = SnapshotInTick();
    EXPECT_EQ(byId.size(), 6u);
    for (pid_t pid : ours)
        EXPECT_TRUE(byId.count(static_cast<DWORD>(pid)));
}

// The other way round: no process can come into this /proc without the count
// moving. A process of a pid namespace nested in ours is listed here too,
// and is shown at the next tick.
TEST(ProcfsTick, AProcessOfANestedNamespaceIsShownAtTheNextTick)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    EXPECT_FALSE(ticker.Tick());
    EXPECT_FALSE(ticker.Tick());

    vdtest::ChildGroup children;
    pid_t unshare = children.SpawnProgram(
        {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", vdtest::ChildProgramPath(), "sleep"});
    if (unshare <= 0)
        GTEST_SKIP() << "cannot start unshare for a nested namespace";
    // Wait until the nested child runs the child program, without a tick.
    pid_t nested = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            std::size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            long parent = 0;
            std::istringstream fields(line.substr(close + 2));
            fields >> state >> parent;
            if (parent == unshare && vdtest::ExePathOf(std::stoi(name)) == RealPath(vdtest::ChildProgramPath())) {
                nested = std::stoi(name);
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(ticker.Tick()) << "the nested namespace's process went unseen";
    const ProcessRecord *record = vdtest::FindRecord(static_cast<DWORD>(nested));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parentId, static_cast<DWORD>(unshare));
    EXPECT_NE(vdtest::FindRecord(static_cast<DWORD>(unshare)), nullptr);
}

// A /proc of another pid namespace than ours (here the one this run was
// started from) lists ids our pidfds cannot be opened for: no exit of its
// processes is heard, so every tick lists it and nothing is taken as
// unchanged. A process started meanwhile is listed at the next tick.
TEST(ProcfsTick, AProcOfAnotherNamespaceIsListedAtEveryTick)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::NamespaceRun how;
        how.ownProc = false;
        vdtest::RunThisTestInPidNamespace(how);
        return;
    }
    vdtest::TempDir dir;
    std::string program = dir.Path() + "/vdchild-outer-proc";
    ASSERT_TRUE(vdtest::CopyChildProgram(program));
    vdplat::KnownProcesses &known = Store();
    Ticker ticker;
    ticker.Tick();
    ticker.Tick();
    vdtest::ChildGroup children;
    ASSERT_GT(children.Spawn({"sleep"}, true, program), 0);
    ticker.Tick();
    auto byId = SnapshotInTick();
    int found = 0;
    for (const auto &[id, entry] : byId)
        if (std::string(entry.szExeFile) == RealPath(program))
            found++;
    EXPECT_EQ(found, 1) << "the child started is not listed once";
    EXPECT_EQ(known.unchangedSnapshots, 0u);
}

// The rebuild opens every process to ask its class and times: within the
// tick a handle opened only to ask costs no descriptor, the tick's figures
// answer it. Asked after the tick, it borrows the listing's pidfd, so it
// answers for its own process alone: as it is then while it runs, and as a
// process that has ended once it has, whether or not a listing has seen that
// yet, and when a newcomer has taken its id.
TEST(ProcfsTick, AHandleOpenedInATickToAskNamesItsProcessAloneAfterIt)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    struct Case {
        const char *what;
        // Done after the tick to the child it read; the child may be reaped.
        std::function<void(vdtest::ChildGroup &, pid_t)> after;
        DWORD priorityClass;  // what the handle then reads; 0: nothing
    };
    const Case cases[] = {
        {"still running, its nice raised after the tick",
         [](vdtest::ChildGroup &, pid_t child) { ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 12), 0); },
         IDLE_PRIORITY_CLASS},
        {"ended, no listing since", [](vdtest::ChildGroup &children, pid_t child) { children.KillAndReap(child); }, 0},
        {"ended, and a listing let it go",
         [](vdtest::ChildGroup &children, pid_t child) {
             children.KillAndReap(child);
             EXPECT_FALSE(SnapshotInTick().count(static_cast<DWORD>(child)));
         },
         0},
        {"ended, and a newcomer a listing holds took its id",
         [](vdtest::ChildGroup &children, pid_t child) {
             children.KillAndReap(child);
             ASSERT_EQ(vdtest::SpawnWithId(children, child), child);
             EXPECT_TRUE(SnapshotInTick().count(static_cast<DWORD>(child)));
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::ChildGroup children;
        pid_t child = children.Spawn({"sleep"}, true);
        ASSERT_GT(child, 0);
        HANDLE process = nullptr;
        FILETIME created{}, exited{}, kernel{}, user{};
        {
            vdplat::SnapshotRound tick;
            ASSERT_TRUE(vdtest::SnapshotById().count(static_cast<DWORD>(child)));
            int before = vdtest::CountOpenDescriptors();
            process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
            ASSERT_NE(process, nullptr);
            EXPECT_EQ(vdtest::CountOpenDescriptors(), before) << "a handle to ask kept a descriptor";
            EXPECT_EQ(GetPriorityClass(process), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
            ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
        }
        c.after(children, child);
        SetLastError(0);
        EXPECT_EQ(GetPriorityClass(process), c.priorityClass);
        FILETIME again{};
        BOOL timesRead = GetProcessTimes(process, &again, &exited, &kernel, &user);
        if (c.priorityClass != 0) {
            ASSERT_TRUE(timesRead);
            EXPECT_EQ(again.dwLowDateTime, created.dwLowDateTime);
            EXPECT_EQ(again.dwHighDateTime, created.dwHighDateTime);
        } else {
            EXPECT_FALSE(timesRead);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        int before = vdtest::CountOpenDescriptors();
        EXPECT_TRUE(CloseHandle(process));
        EXPECT_EQ(vdtest::CountOpenDescriptors(), before) << "closing the handle closed a descriptor it did not own";
    }
}

// The program's window fills its list as it starts, in a round that reads
// everything: the capture's handles take that snapshot's figures and keep no
// descriptor, a second snapshot in it reads every process again, and the
// first tick after it still reads every process afresh, so a change made
// after the start shows at the first rebuild.
TEST(ProcfsTick, TheCaptureAtStartSparesNothingAndLeavesTheFirstTickToReadEverything)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    ASSERT_EQ(children.Grow(2), 2);
    const pid_t child = children.Pids()[0];
    auto classShown = [&] {
        const ProcessRecord *record = vdtest::FindRecord(static_cast<DWORD>(child));
        return record != nullptr ? record->priorityClass : 0u;
    };
    {
        vdplat::SnapshotRound start(vdplat::RoundKind::ReadEverything);
        ASSERT_TRUE(vdtest::CaptureTableNow());
        EXPECT_EQ(classShown(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        int before = vdtest::CountOpenDescriptors();
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(vdtest::CountOpenDescriptors(), before) << "a handle to ask kept a descriptor";
        CloseHandle(process);

        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 5), 0);  // our own child
        ASSERT_TRUE(vdtest::CaptureTableNow());
        EXPECT_EQ(classShown(), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS)) << "a held process was not read again";
    }
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 12), 0);
    Ticker ticker;
    EXPECT_TRUE(ticker.Tick());
    EXPECT_EQ(classShown(), static_cast<DWORD>(IDLE_PRIORITY_CLASS)) << "the first rebuild showed the start's figures";
}

// Another user's process, whose executable link this user may not read (the
// test gives up root's rights for the ticks, keeping the right to take them
// back): it is named by the first argument of its command line, read through
// descriptors kept for it, and an exec between ticks shows its new name at
// the next rebuild.
TEST(ProcfsTick, AnotherUsersProcessIsNamedByItsCommandLineAndItsExecShows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to stand for another user";
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::TempDir dir;
    std::string before = dir.Path() + "/before/qzbefore";
    std::string after = dir.Path() + "/after/qzafter";
    for (const std::string &path : {before, after})
        ASSERT_TRUE(vdtest::CopyChildProgram(path));
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"exec-on-usr1", after}, true, before);
    ASSERT_GT(child, 0);
    // Each one ended brings a rebuild, which reads every process.
    vdtest::ChildGroup others;
    pid_t bystanders[2] = {others.Spawn({"sleep"}, true), others.Spawn({"sleep"}, true)};
    ASSERT_GT(bystanders[0], 0);
    ASSERT_GT(bystanders[1], 0);
    // Root's again (for signals to our own children) when each step ends.
    struct AsNobody {
        AsNobody() { ok = setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) == 0; }
        ~AsNobody() { EXPECT_EQ(setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)), 0); }
        bool ok = false;
    };
    auto nameShown = [&] {
        const ProcessRecord *record = vdtest::FindRecord(static_cast<DWORD>(child));
        return record != nullptr ? std::string(record->exePath) : std::string("(not listed)");
    };
    // The descriptors kept for the child: its folder and command line.
    auto keptFor = [&] {
        vdplat::KnownProcesses &known = Store();
        std::lock_guard<std::mutex> hold(known.lock);
        const vdplat::KnownProcess *held = known.Find(static_cast<DWORD>(child));
        return held != nullptr ? std::make_pair(held->dirFd, held->cmdlineFd) : std::make_pair(-1, -1);
    };
    Ticker ticker;
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        EXPECT_TRUE(ticker.Tick());
        EXPECT_FALSE(ticker.Tick());
        EXPECT_EQ(nameShown(), "qzbefore");
    }
    others.KillAndReap(bystanders[0]);
    std::pair<int, int> kept;
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        EXPECT_TRUE(ticker.Tick());
        EXPECT_EQ(nameShown(), "qzbefore");
        kept = keptFor();
        EXPECT_GE(kept.first, 0) << "its folder is not kept";
        EXPECT_GE(kept.second, 0) << "its command line is not kept";
    }
    ASSERT_EQ(kill(child, SIGUSR1), 0);  // our own child
    ASSERT_TRUE(WaitUntil([&] { return vdtest::ExePathOf(child) == RealPath(after); }));
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        EXPECT_FALSE(ticker.Tick()) << "rebuilt though the count did not change";
    }
    others.KillAndReap(bystanders[1]);
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        EXPECT_TRUE(ticker.Tick());
        EXPECT_EQ(nameShown(), "qzafter");
        EXPECT_EQ(keptFor(), kept) << "the exec was not read through the descriptors kept";
    }
}

}  // namespace
