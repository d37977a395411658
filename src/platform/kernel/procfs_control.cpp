// The control half of the /proc source: opening one process through a
// pidfd, reading and setting its priority class, terminating it. Every call
// acts through the token's pidfd, or checks it, so a process that has been
// reaped is never confused with another that got its id.
#include "platform/kernel/elevation.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/process_act.h"
#include "platform/kernel/procfs_known.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace vdplat {

namespace {

// What sched_getattr answers (its first, fixed-size form): the policy and
// the nice value in one call.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};
static_assert(sizeof(SchedulingAttributes) == 48, "sched_getattr's first size");

}  // namespace

BOOL ProcfsSource::OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error)
{
    if (processId == 0 || processId > INT_MAX) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Asked only for its figures, a process this tick read needs no open.
    if ((access & PROCESS_TERMINATE) == 0 && OpenFromTick(processId, access, token))
        return TRUE;
    int fd = PidfdOpen(static_cast<pid_t>(processId));
    if (fd < 0) {
        // ESRCH: gone; EINVAL: a thread's id, not a process's.
        error = Win32ErrorForProcess(errno == EINVAL ? ESRCH : errno);
        return FALSE;
    }
    if (PidfdExited(fd)) {  // a zombie has exited: nothing is left to ask or act on
        close(fd);
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    ProcessToken opened{fd, processId};
    if (AsksToTerminate(access)) {
        int dirfd = OpenProcessDirOfToken(m_root, opened, error);
        bool kernelThread = dirfd >= 0 && IsKernelThreadDir(dirfd);
        if (dirfd >= 0)
            close(dirfd);
        if (dirfd < 0 || kernelThread) {
            if (kernelThread)
                error = ERROR_ACCESS_DENIED;
            close(fd);
            return FALSE;
        }
    }
    // Signal 0 sends nothing: it asks only whether we may signal. Where we
    // may not, but an administrator can be asked when it comes to acting,
    // the handle opens as it would for a user allowed to.
    if ((access & PROCESS_TERMINATE) != 0 && PidfdSendSignal(fd, 0) != 0) {
        int cause = errno;
        if (cause != EPERM || !CanAskForElevation()) {
            close(fd);
            error = Win32ErrorForProcess(cause);
            return FALSE;
        }
    }
    token = opened;
    return TRUE;
}

void ProcfsSource::CloseProcessToken(const ProcessToken &token)
{
    if (token.pidfd >= 0)
        close(token.pidfd);
}

DWORD ProcfsSource::ReadPriorityClass(const ProcessToken &given, DWORD &error)
{
    if (given.readRound != 0 && given.readRound == CurrentRound() && given.priorityClass != 0)
        return given.priorityClass;  // read by this tick's listing
    ActingToken acting(m_root, given);
    if (!acting.Valid()) {
        error = acting.error;
        return 0;
    }
    const ProcessToken &token = acting.Get();
    // The call names the main thread by the id; the id still means the
    // pidfd's process only while that process has not exited, so look after.
    SchedulingAttributes attributes{};
    if (syscall(SYS_sched_getattr, static_cast<pid_t>(token.processId), &attributes, sizeof attributes, 0) != 0) {
        error = Win32ErrorForProcess(errno);
        return 0;
    }
    if (PidfdExited(token.pidfd)) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return PriorityClassFromScheduling(static_cast<int>(attributes.policy), attributes.nice);
}

// A refusal (an ordinary user raising a nice or acting on another user's
// process) is put to an administrator through polkit where one can be
// asked; what the helper answers is the answer.
BOOL ProcfsSource::WritePriorityClass(const ProcessToken &token, DWORD priorityClass, DWORD &error)
{
    if (SetClassOnEveryThread(m_root, token, priorityClass, error))
        return TRUE;
    if (error != ERROR_ACCESS_DENIED || !CanAskForElevation())
        return FALSE;
    ActRequest request;
    request.priorityClass = priorityClass;
    request.processId = token.processId;
    return ActWithElevation(m_root, token, request, error);
}

BOOL ProcfsSource::Terminate(const ProcessToken &token, UINT, DWORD &error)
{
    if (KillThroughToken(m_root, token, error))
        return TRUE;
    if (error != ERROR_ACCESS_DENIED || !CanAskForElevation())
        return FALSE;
    ActRequest request;
    request.terminate = true;
    request.processId = token.processId;
    return ActWithElevation(m_root, token, request, error);
}

}  // namespace vdplat
