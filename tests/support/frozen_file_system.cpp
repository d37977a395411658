/*
 * Starts the frozen_fs child as a FUSE server on a temporary folder inside a private mount
 * namespace, then waits for the mount to appear. Each unmet precondition leaves a reason in
 * m_unavailable instead of throwing. Freeze and StillFrozen then signal and poll that same server
 * pid, and the destructor kills the server before detaching the mount.
 */
#include "support/frozen_file_system.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace vdtest {

namespace {

const char kServer[] = VINDREL_BINARY_DIR "/children/frozen_fs";

bool Mounted(const std::string &point)
{
    struct stat at {}, above {};
    // A mounted folder lies on another device than its parent, so differing st_dev values show the
    // mount is in place.
    return stat(point.c_str(), &at) == 0 && stat((point + "/..").c_str(), &above) == 0 && at.st_dev != above.st_dev;
}

}  // namespace

FrozenFileSystem::FrozenFileSystem(const std::vector<std::pair<std::string, std::string>> &files)
{
    if (geteuid() != 0) {
        m_unavailable = "a FUSE mount of the test's own needs root here";
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        m_unavailable = "no /dev/fuse on this machine";
        return;
    }
    if (access(kServer, X_OK) != 0) {
        m_unavailable = "frozen_fs was not built (no libfuse3 when the build was configured)";
        return;
    }
    // A namespace of this process's own: the mount, and every walk into it,
    // stay with the test.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_unavailable = std::string("no private mount namespace: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> words = {kServer, m_dir.Path()};
    for (const auto &[name, source] : files)
        words.push_back(name + "=" + source);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The arguments are the mount point and one NAME=SOURCE word per file; the server's standard
    // output goes to /dev/null.
    int error = posix_spawn(&m_server, kServer, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        m_server = -1;
        m_unavailable = std::string("frozen_fs did not start: ") + std::strerror(error);
        return;
    }
    // Polls up to 500 times at 10 ms, the 5 s of the message below, and stops early if the server
    // exits and is reaped.
    for (int i = 0; i < 500 && !Mounted(m_dir.Path()); ++i) {
        if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = -1;
            m_unavailable = "frozen_fs ended without mounting";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Mounted(m_dir.Path()))
        m_unavailable = "frozen_fs did not mount within 5 s";
}

FrozenFileSystem::~FrozenFileSystem()
{
    if (m_server > 0) {
        kill(m_server, SIGKILL);
        waitpid(m_server, nullptr, 0);
    }
    // A lazy detach succeeds even while something still holds the mount; it runs unconditionally,
    // and its failure is ignored.
    umount2(m_dir.Path().c_str(), MNT_DETACH);
}

void FrozenFileSystem::Freeze()
{
    // Only while the server is unreaped, so the signal cannot reach a process that reused its id.
    if (m_server > 0)
        kill(m_server, SIGUSR1);
}

bool FrozenFileSystem::StillFrozen()
{
    if (m_server > 0 && waitpid(m_server, nullptr, WNOHANG) == m_server)
        m_server = -1;  // reaped: never signalled again
    return m_server > 0;
}

}  // namespace vdtest
