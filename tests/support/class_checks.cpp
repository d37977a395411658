/*
 * Supplies a fixed sequence of priority-class cases and a check that every thread of a process
 * carries a case's scheduling. The scheduling is read once from each thread's /proc stat and once
 * from ps.
 */
#include "support/class_checks.h"

#include "support/proc_reads.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace vdtest {

const std::vector<ClassCase> &ClassCycle()
{
    // Consecutive entries always differ in policy or nice, so each step changes every thread.
    // Realtime is entered from high and from normal, and left to normal and to idle.
    static const std::vector<ClassCase> cycle = {
        {IDLE_PRIORITY_CLASS, SCHED_OTHER, 19, 0, "TS", "19"},
        {HIGH_PRIORITY_CLASS, SCHED_OTHER, -10, 0, "TS", "-10"},
        {REALTIME_PRIORITY_CLASS, SCHED_RR, 0, 1, "RR", "-"},
        {NORMAL_PRIORITY_CLASS, SCHED_OTHER, 0, 0, "TS", "0"},
        {REALTIME_PRIORITY_CLASS, SCHED_RR, 0, 1, "RR", "-"},
        {IDLE_PRIORITY_CLASS, SCHED_OTHER, 19, 0, "TS", "19"},
        {NORMAL_PRIORITY_CLASS, SCHED_OTHER, 0, 0, "TS", "0"},
    };
    return cycle;
}

void ExpectEveryThreadHas(pid_t pid, const ClassCase &c, bool settled)
{
    std::vector<ThreadSched> threads = ReadThreadScheds(pid);
    // At least two threads are required, so a change that reached only the main thread fails;
    // ASSERT ends the check here when there are fewer.
    ASSERT_GT(threads.size(), 1u);
    for (const auto &t : threads) {
        EXPECT_EQ(t.policy, c.policy) << "thread " << t.tid;
        if (c.policy == SCHED_OTHER)
            EXPECT_EQ(t.nice, c.nice) << "thread " << t.tid;
        else
            EXPECT_EQ(t.rtPriority, c.rtPriority) << "thread " << t.tid;
    }
    std::vector<PsThread> rows = PsThreads(pid);
    if (settled) {
        EXPECT_EQ(rows.size(), threads.size());
    }
    for (const auto &row : rows) {
        EXPECT_EQ(row.policy, c.psPolicy);
        EXPECT_EQ(row.nice, c.psNice);
    }
}

}  // namespace vdtest
