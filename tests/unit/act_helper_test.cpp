// The privileged helper, run here as the test's own user (root in CI) on the
// test's own children, as pkexec runs it: each action done on exactly the
// process asked for, and every request it must not act on refused with its
// exit code and nothing done.
#include "platform/kernel/act_request.h"
#include "platform/kernel/creation_time.h"
#include "platform/kernel/pidfd.h"
#include "support/child_handle.h"
#include "support/children.h"
#include "support/class_checks.h"
#include "support/fixture_proc.h"
#include "support/proc_reads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vdtest::CommandChild;

const std::string kHelper = std::string(VINDREL_BINARY_DIR) + "/" + vdplat::kActHelperName;

// Runs the helper with `args` and an empty environment, as pkexec leaves
// it; its exit code, or -1 when it did not exit by itself.
int RunHelper(const std::vector<std::string> &args)
{
    std::vector<std::string> line = {kHelper};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : line)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    char *environment[] = {nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kHelper.c_str(), nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The creation time the program's record holds for a process: what
// GetProcessTimes gives through a handle.
std::string CreationOf(pid_t pid)
{
    HANDLE h = vdtest::OpenChildHandle(pid, PROCESS_QUERY_INFORMATION);
    FILETIME creation{}, exited{}, kernel{}, user{};
    bool read = h != nullptr && GetProcessTimes(h, &creation, &exited, &kernel, &user);
    if (h != nullptr)
        CloseHandle(h);
    if (!read)
        return "";
    return std::to_string((static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
}

const char *WordOf(DWORD priorityClass)
{
    vdplat::ActRequest request;
    request.priorityClass = priorityClass;
    return vdplat::ActionWordOf(request);
}

bool RequireRoot()
{
    return geteuid() == 0;
}

TEST(ActHelper, SetsEachClassOnEveryThreadOfAThreadedChild)
{
    if (!RequireRoot())
        GTEST_SKIP() << "raising a nice and realtime need root, as the helper has under pkexec";
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("threads 3"), "ok");
    std::string pid = std::to_string(child.Pid());
    std::string creation = CreationOf(child.Pid());
    ASSERT_FALSE(creation.empty());
    for (const vdtest::ClassCase &c : vdtest::ClassCycle()) {
        SCOPED_TRACE(WordOf(c.priorityClass));
        EXPECT_EQ(RunHelper({WordOf(c.priorityClass), pid, creation}), vdplat::kActDone);
        vdtest::ExpectEveryThreadHas(child.Pid(), c, true);
    }
}

TEST(ActHelper, TerminatesTheChild)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(RunHelper({"terminate", std::to_string(child.Pid()), CreationOf(child.Pid())}), vdplat::kActDone);
    int status = child.Reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Every line that is not one request in its one spelling, and every
// request it must not act on: each answered with its code, and the child
// neither signalled nor reniced.
TEST(ActHelper, RefusesWhatItMustNotDoAndDoesNothing)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("threads 2"), "ok");
    const std::string pid = std::to_string(child.Pid());
    const std::string creation = CreationOf(child.Pid());
    ASSERT_FALSE(creation.empty());
    const ULONGLONG when = std::stoull(creation);
    const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"no arguments", {}, vdplat::kActBadArguments},
        {"no creation time", {"terminate", pid}, vdplat::kActBadArguments},
        {"an extra argument", {"terminate", pid, creation, "x"}, vdplat::kActBadArguments},
        {"an unknown action", {"kill", pid, creation}, vdplat::kActBadArguments},
        {"an action in capitals", {"HIGH", pid, creation}, vdplat::kActBadArguments},
        {"an empty action", {"", pid, creation}, vdplat::kActBadArguments},
        {"a signed id", {"terminate", "+" + pid, creation}, vdplat::kActBadArguments},
        {"a negative id", {"terminate", "-" + pid, creation}, vdplat::kActBadArguments},
        {"an id after a space", {"terminate", " " + pid, creation}, vdplat::kActBadArguments},
        {"an id with a leading zero", {"terminate", "0" + pid, creation}, vdplat::kActBadArguments},
        {"an id with a letter after it", {"terminate", pid + "x", creation}, vdplat::kActBadArguments},
        {"id 0", {"terminate", "0", creation}, vdplat::kActBadArguments},
        {"an id past INT_MAX", {"terminate", "2147483648", creation}, vdplat::kActBadArguments},
        {"an empty creation time", {"terminate", pid, ""}, vdplat::kActBadArguments},
        {"a creation time past 64 bits", {"terminate", pid, "18446744073709551616"}, vdplat::kActBadArguments},
        {"a creation time in hex", {"terminate", pid, "0x" + creation}, vdplat::kActBadArguments},
        {"a later creation time", {"terminate", pid, std::to_string(when + 1)}, vdplat::kActGone},
        {"an earlier creation time", {"high", pid, std::to_string(when - 100000)}, vdplat::kActGone},
        {"process 1", {"terminate", "1", creation}, vdplat::kActRefused},
        {"process 1 raised", {"realtime", "1", creation}, vdplat::kActRefused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunHelper(c.args), c.code);
        EXPECT_EQ(child.Command("threads 0"), "ok") << "the child was signalled";
        for (const auto &t : vdtest::ReadThreadScheds(child.Pid())) {
            EXPECT_EQ(t.nice, 0) << "thread " << t.tid << " was reniced";
            EXPECT_EQ(t.policy, SCHED_OTHER) << "thread " << t.tid;
        }
    }
}

// A process that has exited is no longer running, whether a zombie still
// holds its id or it has been reaped.
TEST(ActHelper, AnExitedProcessIsNoLongerRunning)
{
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "a zombie");
        CommandChild child;
        ASSERT_TRUE(child.Started());
        std::string pid = std::to_string(child.Pid());
        std::string creation = CreationOf(child.Pid());
        ASSERT_FALSE(creation.empty());
        if (reaped)
            child.CloseAndReap();
        else
            ASSERT_TRUE(child.WaitExitedUnreaped());
        EXPECT_EQ(RunHelper({"terminate", pid, creation}), vdplat::kActGone);
        EXPECT_EQ(RunHelper({"high", pid, creation}), vdplat::kActGone);
    }
}

// A kernel thread is refused before anything is sent or set. A child of
// ours stands in for one, through a /proc tree whose stat line for it
// carries the kernel thread flag; the same request on the same tree without
// the flag ends it, so the flag alone made the refusal.
TEST(ActHelper, AKernelThreadIsRefused)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    vdtest::FixtureProcTree tree;
    vdtest::StatFields fields = vdtest::KernelThreadStandIn(static_cast<unsigned>(child.Pid()));
    tree.AddProcess(fields);

    vdplat::ActRequest request;
    request.processId = static_cast<DWORD>(child.Pid());
    vdplat::ProcessToken token{vdplat::PidfdOpen(child.Pid()), request.processId};
    ASSERT_GE(token.pidfd, 0);
    bool kernelThread = false;
    DWORD error = 0;
    EXPECT_TRUE(vdplat::ReadCreationTimeNow(tree.Root(), token, request.creationTime, kernelThread, error));
    close(token.pidfd);
    EXPECT_TRUE(kernelThread);
    for (bool terminate : {true, false}) {
        request.terminate = terminate;
        request.priorityClass = HIGH_PRIORITY_CLASS;
        EXPECT_EQ(vdplat::ActOnRequest(tree.Root(), request), vdplat::kActRefused);
        EXPECT_EQ(child.Command("threads 0"), "ok") << "the child was signalled";
        EXPECT_EQ(vdtest::ReadThreadScheds(child.Pid()).at(0).nice, 0) << "the child was reniced";
    }
    fields.flags = 0x00400100;
    tree.AddProcess(fields);
    request.terminate = true;
    EXPECT_EQ(vdplat::ActOnRequest(tree.Root(), request), vdplat::kActDone);
    int status = child.Reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
