/*
 * Re-runs a single gtest test in a fresh pid namespace made by the unshare tool, and inside it
 * steers which pid the next task receives. RunThisTestInPidNamespace first probes unshare with the
 * same options. It then spawns this binary, filtered to the current test, with a marker variable
 * that InOwnPidNamespace checks. SetNextId and SpawnWithId only work in that inner run.
 */
#include "support/pid_namespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vdtest {

namespace {

const char kInPidNamespace[] = "VINDREL_TEST_IN_PID_NAMESPACE";

// Runs `args` and answers its wait status, or -1 when it cannot start.
int RunToEnd(std::vector<std::string> args, char **environment)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

}  // namespace

bool InOwnPidNamespace()
{
    // Both are needed: unshare --fork makes the run pid 1 of the new namespace, and the variable
    // tells it apart from any other process that is pid 1.
    return getpid() == 1 && getenv(kInPidNamespace) != nullptr;
}

void RunThisTestInPidNamespace(const NamespaceRun &how)
{
    std::vector<std::string> unshare = {"unshare", "--pid", "--fork", "--kill-child"};
    if (how.ownProc)
        unshare.push_back("--mount-proc");
    // A run of true under the same options shows whether unshare works here, so a missing tool or
    // privilege skips the test instead of failing it.
    std::vector<std::string> probe = unshare;
    probe.push_back("true");
    int status = RunToEnd(probe, environ);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "this machine gives the test no pid namespace of its own (unshare --pid --mount-proc)";

    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    std::vector<std::string> run = unshare;
    run.push_back(self);
    // Only the current test runs inside, chosen by a gtest filter on its suite and name.
    run.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    std::vector<std::string> variables;
    for (char **v = environ; *v != nullptr; ++v)
        variables.push_back(*v);
    variables.push_back(std::string(kInPidNamespace) + "=1");
    std::vector<char *> environment;
    for (std::string &v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    std::atomic<bool> ended{false};
    std::thread forks;
    // The forking thread runs only while the inner run lasts; its children call _exit at once so
    // that nothing of this process runs in them.
    if (how.forksOutside)
        forks = std::thread([&ended] {
            while (!ended.load()) {
                pid_t brief = fork();
                if (brief == 0)
                    _exit(0);
                if (brief > 0)
                    while (waitpid(brief, nullptr, 0) < 0 && errno == EINTR) {
                    }
                usleep(2000);
            }
        });
    status = RunToEnd(run, environment.data());
    ended = true;
    if (forks.joinable())
        forks.join();
    // ASSERT and GTEST_SKIP return only from this function, so the caller must return right after,
    // as in the header's pattern.
    ASSERT_TRUE(WIFEXITED(status)) << "the run in the namespace did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run in the namespace failed (its output is above)";
}

bool SetNextId(pid_t id)
{
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    // The kernel hands out the id after the last one, so 299 is written to get 300; the flush
    // makes a write error show in the stream state.
    last << (id - 1) << std::flush;
    return static_cast<bool>(last);
}

pid_t SpawnWithId(ChildGroup &children, pid_t id, const std::string &program)
{
    // No child is started without the id set; another task may still take the id before Spawn
    // does.
    if (!SetNextId(id))
        return -1;
    return children.Spawn({"sleep"}, true, program);
}

}  // namespace vdtest
