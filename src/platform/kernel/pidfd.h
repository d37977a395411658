// Process file descriptors: a pidfd names one process from the moment it is
// opened, even after that process exits and its id is reused.
#ifndef VINDREL_PLATFORM_KERNEL_PIDFD_H
#define VINDREL_PLATFORM_KERNEL_PIDFD_H

#include <sys/types.h>

namespace vdplat {

// -1 with errno set on failure. Always close-on-exec.
int PidfdOpen(pid_t pid);
// Sends `signal` (0: only the permission and existence check).
int PidfdSendSignal(int pidfd, int signal);
// True once the process has exited (a zombie, or reaped), or when `pidfd`
// cannot be polled.
bool PidfdExited(int pidfd);
// Blocks until the process has exited (or `pidfd` cannot be polled).
void PidfdWaitExited(int pidfd);

}  // namespace vdplat

#endif
