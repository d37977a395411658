#include "platform/kernel/elevation.h"

#include "platform/kernel/creation_time.h"
#include "platform/kernel/pidfd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vdplat {

namespace {

// By its full path, never through PATH: the user's environment does not
// choose what runs as root.
constexpr char kPkexec[] = "/usr/bin/pkexec";

std::function<void(int)> g_childWaiter;
std::string g_testLauncher;
std::string g_testHelper;
// The pidfd of the pkexec being waited for, while one is: a request made
// from inside that wait waits its turn.
int g_pendingPidfd = -1;

bool IsExecutableFile(const std::string &path)
{
    struct stat info{};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Beside the running program when it runs from a build folder; else where
// an installation puts it beside a program in PREFIX/bin: PREFIX/libexec/
// vindrel (/usr/libexec/vindrel for the package, which names that path in
// its polkit action). Empty when neither is there.
std::string HelperPath()
{
    if (!g_testHelper.empty())
        return g_testHelper;
    static const std::string found = [] {
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return std::string();
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);  // the link is an absolute path
        std::string beside = folder + kActHelperName;
        if (IsExecutableFile(beside))
            return beside;
        folder.pop_back();
        std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || folder.compare(slash, std::string::npos, "/bin") != 0)
            return std::string();
        std::string installed = folder.substr(0, slash) + "/libexec/vindrel/" + kActHelperName;
        return IsExecutableFile(installed) ? installed : std::string();
    }();
    return found;
}

std::string LauncherPath()
{
    return g_testLauncher.empty() ? std::string(kPkexec) : g_testLauncher;
}

void WaitForChild(int pidfd)
{
    if (g_childWaiter)
        g_childWaiter(pidfd);
    else
        PidfdWaitExited(pidfd);
}

// Starts `argv` with nothing of ours but standard output and error: input
// from /dev/null (pkexec asks on a terminal only when its input is one, and
// nobody watches the terminal of a program started from a menu), signals
// as a new program has them, and an environment of a PATH alone.
pid_t SpawnLauncher(char *const argv[])
{
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char *environment[] = {path, nullptr};
    pid_t child = -1;
    int failed = posix_spawn(&child, argv[0], &files, &attributes, argv, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return failed == 0 ? child : -1;
}

// The child's end, reaped; -1 when it did not exit by itself.
int ReapChild(pid_t child)
{
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

bool CanAskForElevation()
{
    return geteuid() != 0 && IsExecutableFile(LauncherPath()) && IsExecutableFile(HelperPath());
}

BOOL ActWithElevation(const std::string &root, const ProcessToken &token, ActRequest request, DWORD &error)
{
    error = ERROR_ACCESS_DENIED;
    bool kernelThread = false;
    DWORD readError = ERROR_SUCCESS;
    const char *action = ActionWordOf(request);
    if (action == nullptr)
        return FALSE;
    if (!ReadCreationTimeNow(root, token, request.creationTime, kernelThread, readError)) {
        if (readError == ERROR_INVALID_PARAMETER)
            error = readError;
        return FALSE;
    }
    if (kernelThread)
        return FALSE;

    // One at a time: a request made while another's pkexec runs waits for it.
    while (g_pendingPidfd >= 0 && !PidfdExited(g_pendingPidfd))
        WaitForChild(g_pendingPidfd);

    std::string launcher = LauncherPath();
    std::string helper = HelperPath();
    std::string word = action;
    std::string id = std::to_string(request.processId);
    std::string creation = std::to_string(request.creationTime);
    // pkexec's own agent would ask on a terminal nobody may be watching.
    char noAgentOfItsOwn[] = "--disable-internal-agent";
    char *argv[] = {launcher.data(), noAgentOfItsOwn, helper.data(), word.data(), id.data(), creation.data(), nullptr};
    pid_t child = SpawnLauncher(argv);
    if (child < 0)
        return FALSE;
    int childPidfd = PidfdOpen(child);  // our unreaped child: its id is its own
    if (childPidfd >= 0) {
        int outer = g_pendingPidfd;
        g_pendingPidfd = childPidfd;
        WaitForChild(childPidfd);
        g_pendingPidfd = outer;
        close(childPidfd);
    }
    switch (ReapChild(child)) {
    case kActDone:
        error = ERROR_SUCCESS;
        return TRUE;
    case kActGone:
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    default:
        return FALSE;
    }
}

void SetChildWaiter(std::function<void(int pidfd)> waiter)
{
    g_childWaiter = std::move(waiter);
}

void SetElevationProgramsForTests(const std::string &launcher, const std::string &helper)
{
    g_testLauncher = launcher;
    g_testHelper = helper;
}

}  // namespace vdplat
