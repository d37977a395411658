// Priority changes and termination of real children, through process
// handles over pidfds of our own (independent of OpenProcess).
#include "support/child_handle.h"
#include "support/children.h"
#include "support/proc_reads.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

using vdtest::CommandChild;

struct ClassCase {
    DWORD priorityClass;
    int policy;
    int nice;  // SCHED_OTHER only
    unsigned rtPriority;
    const char *psPolicy;
    const char *psNice;  // ps shows none for a realtime thread
};

const ClassCase kClasses[] = {
    {IDLE_PRIORITY_CLASS, SCHED_OTHER, 19, 0, "TS", "19"},
    {HIGH_PRIORITY_CLASS, SCHED_OTHER, -10, 0, "TS", "-10"},
    {REALTIME_PRIORITY_CLASS, SCHED_RR, 0, 1, "RR", "-"},
    {NORMAL_PRIORITY_CLASS, SCHED_OTHER, 0, 0, "TS", "0"},
    {REALTIME_PRIORITY_CLASS, SCHED_RR, 0, 1, "RR", "-"},
    {IDLE_PRIORITY_CLASS, SCHED_OTHER, 19, 0, "TS", "19"},
    {NORMAL_PRIORITY_CLASS, SCHED_OTHER, 0, 0, "TS", "0"},
};

// `settled`: no thread is starting. While threads start, ps reads the task
// folder at another moment than we did, and a folder read while entries are
// added may pass over some (thread ids are not in creation order once ids
// wrap), so only a settled process is counted against ps.
void ExpectEveryThreadHas(pid_t pid, const ClassCase &c, bool settled)
{
    std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(pid);
    ASSERT_GT(threads.size(), 1u);
    for (const auto &t : threads) {
        EXPECT_EQ(t.policy, c.policy) << "thread " << t.tid;
        if (c.policy == SCHED_OTHER)
            EXPECT_EQ(t.nice, c.nice) << "thread " << t.tid;
        else
            EXPECT_EQ(t.rtPriority, c.rtPriority) << "thread " << t.tid;
    }
    std::vector<vdtest::PsThread> rows = vdtest::PsThreads(pid);
    if (settled) {
        EXPECT_EQ(rows.size(), threads.size());
    }
    for (const auto &row : rows) {
        EXPECT_EQ(row.policy, c.psPolicy);
        EXPECT_EQ(row.nice, c.psNice);
    }
}

TEST(ChildPriority, EveryClassReadsBackOnEveryThreadIncludingThreadsStartedMeanwhile)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("threads 3"), "ok");
    HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    for (const ClassCase &c : kClasses) {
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
