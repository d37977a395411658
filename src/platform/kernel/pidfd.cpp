#include "platform/kernel/pidfd.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace vdplat {

int PidfdOpen(pid_t pid)
{
    // The kernel makes every pidfd close-on-exec.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

namespace {

// A pidfd turns readable when its process exits; `timeout` as poll's.
bool PollExited(int pidfd, int timeout)
{
    struct pollfd entry = {pidfd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace

bool PidfdExited(int pidfd)
{
    return PollExited(pidfd, 0);
}

void PidfdWaitExited(int pidfd)
{
    PollExited(pidfd, -1);
}

}  // namespace vdplat
