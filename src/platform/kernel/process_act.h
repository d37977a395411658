// Acting on one process through the token that holds it: setting its
// priority class on every thread, or ending it. Shared by the program's
// process handles and by the privileged helper that acts for a user the
// kernel refused, so both act the same way.
#ifndef VINDREL_PLATFORM_KERNEL_PROCESS_ACT_H
#define VINDREL_PLATFORM_KERNEL_PROCESS_ACT_H

#include "platform/kernel/source.h"

#include <functional>
#include <string>

namespace vdplat {

// Whether the token's process has not been reaped, so its id is still its
// own. A process we may not signal is still there.
bool TokenStillHolds(const ProcessToken &token, DWORD &error);
// The /proc folder (under `root`) of the token's process, opened so that it
// is certainly that process; -1 with `error` set otherwise.
int OpenProcessDirOfToken(const std::string &root, const ProcessToken &token, DWORD &error);
// Whether the process of a /proc folder is a kernel thread, which no signal
// ends and whose scheduling is the kernel's. False when its stat is unread.
bool IsKernelThreadDir(int dirfd);

// Brings every thread of the token's process to the class's scheduling
// (idle: nice 19, below normal 5, normal 0, above normal -5, high -10, all
// SCHED_OTHER; realtime: SCHED_RR priority 1), passing again until no thread
// changes, so threads started meanwhile are caught. A change that reached a
// task which took an ended thread's id is undone.
BOOL SetClassOnEveryThread(const std::string &root, const ProcessToken &token, DWORD priorityClass, DWORD &error);
// SIGKILL through the token's pidfd; a kernel thread is refused
// (ERROR_ACCESS_DENIED) before anything is sent.
BOOL KillThroughToken(const std::string &root, const ProcessToken &token, DWORD &error);

// Tests: `hook` hears a thread's id just before a priority change is made
// through that id, after the last look at the thread; empty for none.
void SetBeforeThreadChangeHook(std::function<void(DWORD threadId)> hook);

}  // namespace vdplat

#endif
