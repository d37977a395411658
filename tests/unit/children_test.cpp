// The children tests start: whatever kind, each dies with the process that
// started it, however that process ends, so none is left behind on the
// machine by a test that crashed.
#include "support/children.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

// Waits a few seconds at most for `pid`, a child of ours, to end, and reaps
// it; its wait status, or -1 when it did not end (it is then killed).
int ReapWithin(pid_t pid)
{
    for (int i = 0; i < 500; i++) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0)
            return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Orphans come to this process instead of the machine's reaper, so the test
// sees how its grandchildren ended.
class AdoptOrphans {
public:
    AdoptOrphans() { adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool adopting;
};

TEST(Children, EveryKindDiesWithTheProcessThatStartedIt)
{
    AdoptOrphans orphans;
    ASSERT_TRUE(orphans.adopting);
    enum Kind { kSleeper, kCommandChild, kOtherProgram };
    const struct {
        const char *what;
        bool endsOnItsOwn;  // a command child also ends when its input does
    } cases[] = {
        {"the child program", false},
        {"a command child", true},
        {"another program, started through the child program", false},
    };
    int pids[3];
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // A process that starts one child of each kind, says their ids, and
    // waits to be killed: nothing of its own ends them.
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        close(channel[0]);
        vdtest::ChildGroup children;
        auto commands = std::make_unique<vdtest::CommandChild>();
        int started[3] = {children.Spawn({"sleep"}, true), commands->Pid(),
                          children.SpawnProgram({"/bin/sleep", "1000"})};
        if (write(channel[1], started, sizeof started) != sizeof started)
            _exit(1);
        for (;;)
            pause();
    }
    close(channel[1]);
    struct pollfd entry = {channel[0], POLLIN, 0};
    bool told = poll(&entry, 1, 20000) == 1 && read(channel[0], pids, sizeof pids) == sizeof pids;
    close(channel[0]);
    kill(starter, SIGKILL);  // our own child
    waitpid(starter, nullptr, 0);
    ASSERT_TRUE(told) << "the starter said nothing";

    for (int kind : {kSleeper, kCommandChild, kOtherProgram}) {
        SCOPED_TRACE(cases[kind].what);
        if (pids[kind] <= 0) {
            ADD_FAILURE() << "not started";
            continue;
        }
        // Every kind is reaped (or killed) before the next is looked at.
        int status = ReapWithin(pids[kind]);
        if (status == -1) {
            ADD_FAILURE() << "outlived the process that started it";
            continue;
        }
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(killed || (cases[kind].endsOnItsOwn && ended)) << "wait status " << status;
    }
}

// The parent can end between the child's start and its asking to die with
// it; the child then finds another parent than the one named and ends at
// once. Named here as no process at all, to see the check made.
TEST(Children, ChildWhoseNamedParentIsGoneEndsAtOnce)
{
    vdtest::ChildGroup children;
    pid_t child = children.SpawnProgram(
        {"/usr/bin/env", "VDCHILD_PARENT=0", vdtest::ChildProgramPath(), "sleep"});
    ASSERT_GT(child, 0);
    siginfo_t info{};
    bool ended = false;
    for (int i = 0; i < 500 && !ended; i++) {
        info = {};
        ended = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
        if (!ended)
            usleep(10000);
    }
    ASSERT_TRUE(ended) << "it waits as if its parent were there";
    EXPECT_EQ(info.si_code, CLD_EXITED);
    EXPECT_EQ(info.si_status, 0);
}

}  // namespace
