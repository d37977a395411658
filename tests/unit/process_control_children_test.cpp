// Priority changes and termination of real children, through process
// handles over pidfds of our own (independent of OpenProcess).
#include "platform/kernel/process_act.h"
#include "platform/kernel/procfs_source.h"
#include "support/child_handle.h"
#include "support/class_checks.h"
#include "support/children.h"
#include "support/fixture_proc.h"
#include "support/pid_namespace.h"
#include "support/proc_reads.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using vdtest::CommandChild;

using vdtest::ClassCase;
using vdtest::ExpectEveryThreadHas;

TEST(ChildPriority, EveryClassReadsBackOnEveryThreadIncludingThreadsStartedMeanwhile)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("threads 3"), "ok");
    HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    for (const ClassCase &c : vdtest::ClassCycle()) {
        SCOPED_TRACE(c.priorityClass);
        // Threads keep starting back to back (each blocks at once) while the
        // class changes: a single pass over the threads would miss some.
        ASSERT_EQ(child.Command("trickle 60 0"), "ok");
        EXPECT_TRUE(SetPriorityClass(h, c.priorityClass)) << GetLastError();
        ExpectEveryThreadHas(child.Pid(), c, false);
        ASSERT_EQ(child.Command("join"), "ok");
        ExpectEveryThreadHas(child.Pid(), c, true);
        EXPECT_EQ(GetPriorityClass(h), c.priorityClass);
    }
    SetLastError(0);
    EXPECT_FALSE(SetPriorityClass(h, 0x12345));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
}

// --- Thread ids that another process takes -----------------------------------

// Every process of our pid namespace but `target`: the ids in /proc.
std::vector<pid_t> OtherProcesses(pid_t target)
{
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0 && pid != target)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

// Whether `pid` names a process now (its thread group's leader), not a
// thread of another.
bool LeadsItsOwnGroup(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Tgid:", 0) == 0)
            return std::strtol(line.c_str() + 5, nullptr, 10) == pid;
    return false;
}

// The scheduling this test runs with, which its children are born with.
int OwnNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, 0);
}

// A thread of the target ends just before its change is made, and a new
// process gets its id in between: the change the id then carried does not
// stay with that process.
TEST(ChildPriority, AProcessThatTakesAThreadsIdJustBeforeItsChangeDoesNotKeepIt)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup takers;
    for (DWORD priorityClass : {HIGH_PRIORITY_CLASS, IDLE_PRIORITY_CLASS}) {
        SCOPED_TRACE(priorityClass);
        CommandChild child;
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Command("brief 1 200"), "ok");
        HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_ALL_ACCESS);
        ASSERT_NE(h, nullptr);
        pid_t endedThread = 0, taker = -1;
        vdplat::SetBeforeThreadChangeHook([&](DWORD tid) {
            if (static_cast<pid_t>(tid) == child.Pid() || endedThread != 0)
                return;
            endedThread = static_cast<pid_t>(tid);
            std::string task = "/proc/" + std::to_string(child.Pid()) + "/task/" + std::to_string(tid);
            for (int i = 0; i < 400 && access(task.c_str(), F_OK) == 0; ++i)
                usleep(5000);
            // Some kernels give an ended thread's id out again only a moment
            // later.
            usleep(50 * 1000);
            taker = vdtest::SpawnWithId(takers, endedThread);
        });
        EXPECT_TRUE(SetPriorityClass(h, priorityClass)) << GetLastError();
        vdplat::SetBeforeThreadChangeHook({});
        ASSERT_NE(endedThread, 0) << "no thread ended under the change";
        ASSERT_EQ(taker, endedThread) << "the id was not taken";
        for (const auto &t : vdtest::ReadThreadScheds(taker)) {
            EXPECT_EQ(t.nice, OwnNice()) << "the process that took the id kept the change";
            EXPECT_EQ(t.policy, SCHED_OTHER);
        }
        std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(child.Pid());
        ASSERT_FALSE(threads.empty());
        EXPECT_EQ(threads[0].nice, priorityClass == HIGH_PRIORITY_CLASS ? -10 : 19) << "the target was not changed";
        EXPECT_TRUE(CloseHandle(h));
    }
}

// A process whose threads come and go, and whose ended threads' ids go to
// new processes as soon as the kernel gives them out again: over twenty
// changes, no process but the target keeps a changed scheduling.
TEST(ChildPriority, NoOtherProcessKeepsAChangeThroughTheIdsOfEndedThreads)
{
    if (!vdtest::InOwnPidNamespace()) {
        vdtest::RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    pid_t target = children.Spawn({"lend-thread-ids"}, true);
    ASSERT_GT(target, 0);
    HANDLE h = vdtest::OpenChildHandle(target, PROCESS_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    usleep(100 * 1000);  // ids are being lent
    for (int change = 0; change < 20; ++change) {
        EXPECT_TRUE(SetPriorityClass(h, change % 2 == 0 ? HIGH_PRIORITY_CLASS : IDLE_PRIORITY_CLASS))
            << GetLastError();
        usleep(10 * 1000);
    }
    int others = 0;
    for (pid_t pid : OtherProcesses(target)) {
        // The target goes on starting threads: an id listed as a process
        // that has ended since may be one of its threads by now, whose task
        // folder lists the target's threads.
        std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(pid);
        if (!LeadsItsOwnGroup(pid))
            continue;
        ++others;
        for (const auto &t : threads) {
            EXPECT_EQ(t.nice, OwnNice()) << "process " << pid << " thread " << t.tid;
            EXPECT_EQ(t.policy, SCHED_OTHER) << "process " << pid << " thread " << t.tid;
        }
    }
    // Besides this test and the lending process, each is a sleeper that got
    // the id of an ended thread.
    EXPECT_GE(others - 2, 5) << "too few ids were lent to other processes";
    EXPECT_TRUE(CloseHandle(h));
}

// --- Kernel threads -----------------------------------------------------------

// A kernel thread ignores every signal: asked to terminate one, the layer
// refuses before sending anything. A child of ours stands in for it, shown by
// a /proc tree whose stat line for it carries the kernel thread flag; that it
// still runs afterwards shows that nothing was sent.
TEST(ChildTermination, AKernelThreadIsRefusedBeforeAnythingIsSent)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    vdtest::FixtureProcTree tree;
    vdtest::StatFields fields = vdtest::KernelThreadStandIn(static_cast<unsigned>(child.Pid()));
    tree.AddProcess(fields);
    vdplat::ProcfsSource source(tree.Root());

    const struct {
        const char *what;
        DWORD access;
    } refused[] = {
        {"terminate", PROCESS_TERMINATE},
        {"terminate and query", PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        vdplat::ProcessToken token;
        DWORD error = 0;
        EXPECT_FALSE(source.OpenProcessToken(static_cast<DWORD>(child.Pid()), c.access, token, error));
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // Every right, as a priority change asks: opened, but not terminated.
    vdplat::ProcessToken token;
    DWORD error = 0;
    ASSERT_TRUE(source.OpenProcessToken(static_cast<DWORD>(child.Pid()), PROCESS_ALL_ACCESS, token, error));
    EXPECT_FALSE(source.Terminate(token, 0, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    source.CloseProcessToken(token);
    EXPECT_EQ(child.Command("threads 0"), "ok") << "the child was signalled";

    // The same child as the process it is: terminated.
    fields.flags = 0x00400100;
    tree.AddProcess(fields);
    ASSERT_TRUE(source.OpenProcessToken(static_cast<DWORD>(child.Pid()), PROCESS_TERMINATE, token, error));
    EXPECT_TRUE(source.Terminate(token, 0, error)) << error;
    source.CloseProcessToken(token);
    int status = child.Reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A real kernel thread, where the machine shows one: opening it to terminate
// is refused. Only the open is tried; it sends nothing.
TEST(ChildTermination, OpeningARealKernelThreadToTerminateIsRefused)
{
    pid_t kthread = vdtest::FindKernelThread();
    if (kthread == 0)
        GTEST_SKIP() << "no kernel thread is shown here";
    SetLastError(0);
    HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(kthread));
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (h != nullptr)
        CloseHandle(h);  // never terminated
}

TEST(ChildTermination, TerminatedChildIsGoneOnceReaped)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    pid_t pid = child.Pid();
    HANDLE h = vdtest::OpenChildHandle(pid, PROCESS_TERMINATE);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(TerminateProcess(h, 0)) << GetLastError();
    int status = child.Reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(ChildTermination, HandleOfAReapedChildFailsAndSignalsNothing)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    int status = child.CloseAndReap();
    ASSERT_TRUE(WIFEXITED(status));

    CommandChild later;  // may even have been given the same id
    ASSERT_TRUE(later.Started());
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(h, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(SetPriorityClass(h, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(later.Command("threads 0"), "ok") << "another process was signalled";
    std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(later.Pid());
    ASSERT_FALSE(threads.empty());
    EXPECT_EQ(threads[0].nice, 0) << "another process was reniced";
    EXPECT_TRUE(CloseHandle(h));
}

TEST(ChildTermination, HandleWithoutTerminateRightIsRefused)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_QUERY_INFORMATION);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(TerminateProcess(h, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetPriorityClass(h, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(child.Command("threads 0"), "ok");
    EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
