// The module, heap and control half of the /proc source.
#include "platform/kernel/procfs_source.h"

#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_maps.h"
#include "platform/kernel/proc_smaps.h"
#include "platform/kernel/proc_stat.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vdplat {

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Reads /proc/PID/<file>; an empty text of a process that has exited (a
// zombie still has its /proc entry) counts as gone, while a kernel thread's
// empty text is simply empty.
BOOL ReadProcessText(const std::string &root, DWORD processId, const char *file, std::string &text,
                     DWORD &error)
{
    std::string dir = root + "/" + std::to_string(processId);
    int e = ReadProcFile(AT_FDCWD, (dir + "/" + file).c_str(), text, kNoLimit, false);
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    if (text.empty()) {
        std::string stat;
        if (ReadProcFile(AT_FDCWD, (dir + "/stat").c_str(), stat, kNoLimit, true) != 0) {
            error = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        ProcStat parsed;
        if (!ParseProcStat(stat, parsed) || parsed.HasExited()) {
            error = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
    }
    return TRUE;
}

struct ThreadTarget {
    int policy;
    int nice;      // SCHED_OTHER only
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

// The /proc directory of the process a pidfd names, opened so that it is
// certainly that process: the pidfd still names a living (or not yet reaped)
// process after the directory was opened, so its id was not reused.
int OpenProcessDirOfPidfd(const std::string &root, long pidfd, DWORD &error)
{
    pid_t pid = PidOfPidfd(static_cast<int>(pidfd));
    if (pid == 0) {
        error = ERROR_INVALID_HANDLE;  // not a pidfd, or beyond our sight
        return -1;
    }
    if (pid < 0) {
        error = ERROR_INVALID_PARAMETER;  // reaped
        return -1;
    }
    std::string path = root + "/" + std::to_string(pid);
    int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        error = Win32ErrorForProcess(errno);
        return -1;
    }
    if (PidfdSendSignal(static_cast<int>(pidfd), 0) < 0 && errno != EPERM) {
        error = Win32ErrorForProcess(errno);
        close(dirfd);
        return -1;
    }
    return dirfd;
}

}  // namespace

BOOL ProcfsSource::ListModules(DWORD processId, std::vector<ModuleInfo> &out, WalkFault &fault,
                               DWORD &error)
{
    fault = WalkFault{};
    thread_local std::string text;  // kept: a module snapshot is taken often
    if (!ReadProcessText(m_root, processId, "maps", text, error))
        return FALSE;
    out = ModulesFromMaps(text);
    return TRUE;
}

BOOL ProcfsSource::ListHeaps(DWORD processId, std::vector<HeapInfo> &out, DWORD &error)
{
    std::string text;  // smaps of a large process is large: not kept
    if (!ReadProcessText(m_root, processId, "smaps", text, error))
        return FALSE;
    out = HeapsFromSmaps(text);
    return TRUE;
}

DWORD ProcfsSource::ProcessVersion(DWORD)
{
    return 0;  // a Linux program expects no Windows version
}

BOOL ProcfsSource::WritePriorityClass(long token, DWORD priorityClass, DWORD &error)
{
    ThreadTarget target;
    if (!TargetOfClass(priorityClass, target)) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    int dirfd = OpenProcessDirOfPidfd(m_root, token, error);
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

BOOL ProcfsSource::Terminate(long token, UINT, DWORD &error)
{
    // Through the pidfd: once the process is reaped this fails (ESRCH) and
    // cannot reach another process that got its id.
    if (PidfdSendSignal(static_cast<int>(token), SIGKILL) < 0) {
        error = errno == EBADF || errno == EINVAL ? ERROR_INVALID_HANDLE : Win32ErrorForProcess(errno);
        return FALSE;
    }
    return TRUE;
}

}  // namespace vdplat
