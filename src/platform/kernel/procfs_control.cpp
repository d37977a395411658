// The control half of the /proc source: opening one process through a
// pidfd, reading and setting its priority class, terminating it. Every call
// acts through the token's pidfd, or checks it, so a process that has been
// reaped is never confused with another that got its id.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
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

struct ThreadTarget {
    int policy;
    int nice;        // SCHED_OTHER only
    int rtPriority;  // SCHED_RR only
};

bool TargetOfClass(DWORD priorityClass, ThreadTarget &target)
{
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: target = {SCHED_OTHER, 19, 0}; return true;
    case BELOW_NORMAL_PRIORITY_CLASS: target = {SCHED_OTHER, 5, 0}; return true;
    case NORMAL_PRIORITY_CLASS: target = {SCHED_OTHER, 0, 0}; return true;
    case ABOVE_NORMAL_PRIORITY_CLASS: target = {SCHED_OTHER, -5, 0}; return true;
    case HIGH_PRIORITY_CLASS: target = {SCHED_OTHER, -10, 0}; return true;
    case REALTIME_PRIORITY_CLASS: target = {SCHED_RR, 0, 1}; return true;
    default: return false;
    }
}

enum class ThreadOutcome { Unchanged, Changed, Gone, Refused };

// Brings one thread to the target. Nice and policy are per thread on Linux,
// and these calls take a thread id.
ThreadOutcome ApplyToThread(pid_t tid, const ThreadTarget &target, int &failure)
{
    bool changed = false;
    int policy = sched_getscheduler(tid);  // keeps SCHED_RESET_ON_FORK, which we clear
    if (policy < 0)
        return errno == ESRCH ? ThreadOutcome::Gone : (failure = errno, ThreadOutcome::Refused);
    sched_param param{};
    if (sched_getparam(tid, &param) < 0)
        return errno == ESRCH ? ThreadOutcome::Gone : (failure = errno, ThreadOutcome::Refused);
    if (policy != target.policy || param.sched_priority != target.rtPriority) {
        sched_param wanted{};
        wanted.sched_priority = target.rtPriority;
        if (sched_setscheduler(tid, target.policy, &wanted) < 0)
            return errno == ESRCH ? ThreadOutcome::Gone : (failure = errno, ThreadOutcome::Refused);
        changed = true;
    }
    if (target.policy == SCHED_OTHER) {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (nice == -1 && errno != 0)
            return errno == ESRCH ? ThreadOutcome::Gone : (failure = errno, ThreadOutcome::Refused);
        if (nice != target.nice) {
            if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target.nice) < 0)
                return errno == ESRCH ? ThreadOutcome::Gone : (failure = errno, ThreadOutcome::Refused);
            changed = true;
        }
    }
    return changed ? ThreadOutcome::Changed : ThreadOutcome::Unchanged;
}

// Whether the token's process has not been reaped: then its id is still its
// own. Fails as the pidfd does (a closed or foreign descriptor, or a reaped
// process); a process we may not signal is still there.
bool TokenStillHolds(const ProcessToken &token, DWORD &error)
{
    if (PidfdSendSignal(token.pidfd, 0) == 0 || errno == EPERM)
        return true;
    error = errno == EBADF || errno == EINVAL ? ERROR_INVALID_HANDLE : Win32ErrorForProcess(errno);
    return false;
}

// The /proc directory of the token's process, opened so that it is
// certainly that process: the pidfd still names an unreaped process after
// the directory was opened, so its id was not reused.
int OpenProcessDirOfToken(const std::string &root, const ProcessToken &token, DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return -1;
    }
    std::string path = root + "/" + std::to_string(token.processId);
    int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        error = Win32ErrorForProcess(errno);
        return -1;
    }
    if (!TokenStillHolds(token, error)) {
        close(dirfd);
        return -1;
    }
    return dirfd;
}

}  // namespace

BOOL ProcfsSource::OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error)
{
    if (processId == 0 || processId > INT_MAX) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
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
    if ((access & PROCESS_TERMINATE) != 0 && PidfdSendSignal(fd, 0) != 0) {
        int cause = errno;
        close(fd);
        error = Win32ErrorForProcess(cause);
        return FALSE;
    }
    token.pidfd = fd;
    token.processId = processId;
    return TRUE;
}

void ProcfsSource::CloseProcessToken(const ProcessToken &token)
{
    if (token.pidfd >= 0)
        close(token.pidfd);
}

DWORD ProcfsSource::ReadPriorityClass(const ProcessToken &token, DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return 0;
    }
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

BOOL ProcfsSource::WritePriorityClass(const ProcessToken &token, DWORD priorityClass, DWORD &error)
{
    ThreadTarget target;
    if (!TargetOfClass(priorityClass, target)) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    int dirfd = OpenProcessDirOfToken(m_root, token, error);
    if (dirfd < 0)
        return FALSE;

    // A thread started during a pass inherits from its creator, which may not
    // have been changed yet: pass again until a pass changes no thread. A
    // thread being created copies its creator's setting some time before it
    // shows in task/, and a creator preempted in between can hide it from
    // one quiet pass; so the quiet pass must come twice, a moment apart.
    constexpr int maxPasses = 16;
    constexpr int quietPassesNeeded = 2;
    int quietPasses = 0;
    BOOL ok = TRUE;
    for (int pass = 0; pass < maxPasses; ++pass) {
        int taskfd = openat(dirfd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *tasks = taskfd < 0 ? nullptr : fdopendir(taskfd);
        if (tasks == nullptr) {
            error = Win32ErrorForProcess(errno);
            if (taskfd >= 0)
                close(taskfd);
            ok = FALSE;
            break;
        }
        int changed = 0;
        int seen = 0;
        int failure = 0;
        while (dirent *entry = readdir(tasks)) {
            char *end = nullptr;
            long tid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || tid <= 0)
                continue;
            ++seen;
            ThreadOutcome outcome = ApplyToThread(static_cast<pid_t>(tid), target, failure);
            if (outcome == ThreadOutcome::Refused)
                break;
            if (outcome == ThreadOutcome::Changed)
                ++changed;
        }
        closedir(tasks);
        if (failure != 0) {
            error = Win32ErrorForProcess(failure);
            ok = FALSE;
            break;
        }
        if (seen == 0) {
            error = ERROR_INVALID_PARAMETER;  // every thread has exited
            ok = FALSE;
            break;
        }
        if (changed != 0) {
            quietPasses = 0;
            continue;
        }
        if (++quietPasses == quietPassesNeeded)
            break;
        usleep(1000);
    }
    close(dirfd);
    return ok;
}

BOOL ProcfsSource::Terminate(const ProcessToken &token, UINT, DWORD &error)
{
    // Through the pidfd: once the process is reaped this fails (ESRCH) and
    // cannot reach another process that got its id.
    if (token.pidfd < 0 || PidfdSendSignal(token.pidfd, SIGKILL) < 0) {
        error = token.pidfd < 0 || errno == EBADF || errno == EINVAL ? ERROR_INVALID_HANDLE
                                                                       : Win32ErrorForProcess(errno);
        return FALSE;
    }
    return TRUE;
}

}  // namespace vdplat
