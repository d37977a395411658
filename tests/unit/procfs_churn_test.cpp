// Captures while children start and exit around them, about 200 a second,
// every other one inside a tick's round:
// short-lived ones, some that take another name, some that exit between the
// count and the capture. No capture may fail, and none may list a child that
// had been reaped before that capture began. VINDREL_CHURN_REFRESHES sets
// how many captures (default 300; the sanitizer run by hand uses 10,000).
#include "vindrel.h"
#include "platform/kernel/procfs_known.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts and reaps children until told to stop; remembers when each was
// reaped. It reaps every one it started before it stops.
class Churn {
public:
    Churn() : m_thread([this] { Run(); }) {}
    ~Churn()
    {
        m_stop = true;
        m_thread.join();
    }

    // The children reaped at or before `moment`, within the last two seconds
    // of it (ids are handed out in turn, so none of them can have been given
    // to another process yet).
    std::vector<pid_t> ReapedBefore(Clock::time_point moment)
    {
        std::vector<pid_t> gone;
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto &[pid, when] : m_reaped)
            if (when <= moment && moment - when < std::chrono::seconds(2))
                gone.push_back(pid);
        return gone;
    }
    int Started() const { return m_started; }

private:
    void Run()
    {
        std::vector<pid_t> live;
        unsigned serial = 0;
        while (!m_stop) {
            // Lives 0 to 30 ms; every third takes a name of its own. A fork
            // that does only that: a program started anew would cost far
            // more, the more so under the sanitizers.
            char name[16];
            std::snprintf(name, sizeof name, "churn-%u", serial % 1000);
            useconds_t life = (serial % 31) * 1000;
            bool rename = serial % 3 == 0;
            serial++;
            pid_t pid = fork();
            if (pid == 0) {
                if (rename)
                    prctl(PR_SET_NAME, name);
                usleep(life);
                _exit(0);
            }
            if (pid > 0) {
                live.push_back(pid);
                m_started++;
            }
            ReapExited(live, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // about 200 a second
        }
        ReapExited(live, true);
    }

    void ReapExited(std::vector<pid_t> &live, bool wait)
    {
        for (auto it = live.begin(); it != live.end();) {
            pid_t done = waitpid(*it, nullptr, wait ? 0 : WNOHANG);
            if (done == *it || (done < 0 && errno != EINTR)) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_reaped[*it] = Clock::now();
                it = live.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_started{0};
    std::mutex m_lock;
    std::map<pid_t, Clock::time_point> m_reaped;  // the latest reaping of each id
    std::thread m_thread;
};

int RefreshesWanted()
{
    const char *text = std::getenv("VINDREL_CHURN_REFRESHES");
    int wanted = text != nullptr ? std::atoi(text) : 0;
    return wanted > 0 ? wanted : 300;
}

TEST(ProcfsChurn, CapturesNeverListChildrenReapedBeforeThem)
{
    const int refreshes = RefreshesWanted();
    int stale = 0;
    {
        Churn churn;
        for (int i = 0; i < refreshes; i++) {
            Clock::time_point began = Clock::now();
            std::vector<pid_t> gone = churn.ReapedBefore(began);
            // Every other refresh as the main window's tick makes it: in a
            // round, between two counts, where what has not changed is
            // spared and the handles take the tick's reads.
            std::optional<vdplat::SnapshotRound> tick;
            if (i % 2 == 1)
                tick.emplace();
            INT counted = CountProcesses();
            ASSERT_TRUE(vdtest::CaptureTableNow()) << GetLastError();
            ASSERT_GT(counted, 0);
            if (tick) {
                ASSERT_GT(CountProcesses(), 0);
            }
            for (INT slot = 0; slot < g_processTable.count; slot++) {
                const ProcessRecord &record = g_processTable.records[static_cast<std::size_t>(slot)];
                for (pid_t pid : gone)
                    if (record.processId == static_cast<DWORD>(pid)) {
                        ADD_FAILURE() << "refresh " << i << " lists " << pid << ", reaped before it began";
                        stale++;
                    }
            }
            if (stale > 10)
                break;
        }
        EXPECT_GT(churn.Started(), 0);
    }
    EXPECT_EQ(stale, 0);
}

}  // namespace
