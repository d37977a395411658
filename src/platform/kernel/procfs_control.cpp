// The control half of the /proc source: opening one process through a
// pidfd, reading and setting its priority class, terminating it. Every call
// acts through the token's pidfd, or checks it, so a process that has been
// reaped is never confused with another that got its id.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/procfs_known.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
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

// One thread's scheduling as the calls by id answer it: the policy with
// SCHED_RESET_ON_FORK as the kernel keeps it, the realtime priority and the
// nice value.
struct ThreadScheduling {
    int policy = SCHED_OTHER;
    int rtPriority = 0;
    int nice = 0;
};

// The policies whose threads carry a nice value.
bool HasNice(int policy)
{
    int plain = policy & ~SCHED_RESET_ON_FORK;
    return plain == SCHED_OTHER || plain == SCHED_BATCH || plain == SCHED_IDLE;
}

bool ReadSchedulingById(pid_t id, ThreadScheduling &out, int &error)
{
    int policy = sched_getscheduler(id);
    if (policy < 0) {
        error = errno;
        return false;
    }
    sched_param param{};
    if (sched_getparam(id, &param) < 0) {
        error = errno;
        return false;
    }
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (nice == -1 && errno != 0) {
        error = errno;
        return false;
    }
    out = ThreadScheduling{policy, param.sched_priority, nice};
    return true;
}

// A policy that differs only by SCHED_RESET_ON_FORK differs: setting the
// target clears that flag.
bool SameScheduling(const ThreadScheduling &a, const ThreadScheduling &b)
{
    return a.policy == b.policy && a.rtPriority == b.rtPriority && (!HasNice(a.policy) || a.nice == b.nice);
}

ThreadScheduling SchedulingOf(const ThreadTarget &target)
{
    return ThreadScheduling{target.policy, target.rtPriority, target.nice};
}

bool SetSchedulingById(pid_t id, const ThreadScheduling &now, const ThreadScheduling &wanted, int &error)
{
    if (now.policy != wanted.policy || now.rtPriority != wanted.rtPriority) {
        sched_param param{};
        param.sched_priority = wanted.rtPriority;
        if (sched_setscheduler(id, wanted.policy, &param) < 0) {
            error = errno;
            return false;
        }
    }
    if (HasNice(wanted.policy) && now.nice != wanted.nice &&
        setpriority(PRIO_PROCESS, static_cast<id_t>(id), wanted.nice) < 0) {
        error = errno;
        return false;
    }
    return true;
}

// Whether the task a /proc folder descriptor was opened on still lives. The
// descriptor stays with that task, not with its id: once the task has ended
// and its id is free for another, the folder lists nothing (ENOENT). While it
// lives, its id is its own. Only the folder's first entry is asked for, which
// the kernel answers without looking up the files in it.
bool TaskLives(int taskDir)
{
    alignas(8) char entry[32];
    if (lseek(taskDir, 0, SEEK_SET) != 0)
        return false;
    return syscall(SYS_getdents64, taskDir, entry, sizeof entry) > 0;
}

// Now on the clock /proc counts start times on, in its ticks, rounded down.
unsigned long long BootTicksNow()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0)
        hz = 100;
    return static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(hz) +
           static_cast<unsigned long long>(now.tv_nsec) / (1000000000ULL / static_cast<unsigned long long>(hz));
}

// A field of /proc/ID/status ("Tgid", "PPid"); 0 when missing.
pid_t StatusField(const std::string &status, const char *name)
{
    std::string key = std::string("\n") + name + ":";
    std::size_t at = status.find(key);
    if (at == std::string::npos)
        return 0;
    long value = std::strtol(status.c_str() + at + key.size(), nullptr, 10);
    return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

// A task's scheduling read by its id, through its /proc folder `dir` so that
// the answer is known to be that task's.
bool ReadSchedulingOfTask(int dir, pid_t id, ThreadScheduling &out)
{
    int error = 0;
    return ReadSchedulingById(id, out, error) && TaskLives(dir);
}

std::function<void(DWORD)> g_beforeThreadChange;

// A thread of the target ended between the look at it and the change made by
// its id, so the change may have reached a task that took the id in between.
// Such a task is new: it started after `since` (the look), in another
// process, and was born with its creator's scheduling (the creating process
// for a process, the thread group's first thread for a thread). If it now has
// the target's and its creator has not, the change reached it: it gets its
// creator's back. A task that cannot have taken the id then is left alone.
void UndoChangeOnTakerOfId(const std::string &root, pid_t targetId, pid_t tid, unsigned long long since,
                           const ThreadTarget &target)
{
    std::string path = root + "/" + std::to_string(tid);
    int holder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (holder < 0)
        return;  // nothing holds the id: nothing keeps a change
    std::string text;
    ProcStat stat;
    std::string status;
    bool known = ReadProcFile(holder, "stat", text, 4096, true) == 0 && ParseProcStat(text, stat) &&
                 ReadProcFile(holder, "status", status, 16384, false) == 0;
    pid_t group = known ? StatusField(status, "Tgid") : 0;
    pid_t parent = known ? StatusField(status, "PPid") : 0;
    ThreadScheduling now;
    if (!known || group == targetId || stat.startTime < since || !ReadSchedulingOfTask(holder, tid, now) ||
        !SameScheduling(now, SchedulingOf(target))) {
        close(holder);
        return;
    }
    pid_t creator = group == tid ? parent : group;
    ThreadScheduling born;  // SCHED_OTHER, nice 0: where every process starts
    if (creator > 0) {
        std::string creatorPath = root + "/" + std::to_string(creator);
        int creatorDir = open(creatorPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        ThreadScheduling creators;
        if (creatorDir >= 0 && ReadSchedulingOfTask(creatorDir, creator, creators))
            born = creators;
        if (creatorDir >= 0)
            close(creatorDir);
    }
    int error = 0;
    if (!SameScheduling(born, now))
        SetSchedulingById(tid, now, born, error);
    close(holder);
}

// Brings one thread of the target to the target's scheduling. Nice and
// policy are per thread on Linux, and the calls take a thread id, which the
// kernel gives to another task once the thread has ended. So the thread is
// held by its folder in the target's task/ (which only opens while it is the
// target's), each read by id counts only if the thread still lives after
// it, and a change counts only if it still lives after that; a thread that
// ended in between is checked for a task that took its id.
ThreadOutcome ApplyToThread(int taskDir, const std::string &root, pid_t targetId, const char *name, pid_t tid,
                            const ThreadTarget &target, int &failure)
{
    int threadDir = openat(taskDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (threadDir < 0) {
        if (errno == ENOENT || errno == ESRCH)
            return ThreadOutcome::Gone;
        failure = errno;
        return ThreadOutcome::Refused;
    }
    ThreadOutcome outcome;
    unsigned long long since = BootTicksNow();
    ThreadScheduling now;
    int error = 0;
    bool read = ReadSchedulingById(tid, now, error);
    ThreadScheduling wanted = SchedulingOf(target);
    if (!TaskLives(threadDir)) {
        outcome = ThreadOutcome::Gone;
    } else if (!read) {
        outcome = error == ESRCH ? ThreadOutcome::Gone : (failure = error, ThreadOutcome::Refused);
    } else if (SameScheduling(now, wanted)) {
        outcome = ThreadOutcome::Unchanged;
    } else {
        if (g_beforeThreadChange)
            g_beforeThreadChange(static_cast<DWORD>(tid));
        bool set = SetSchedulingById(tid, now, wanted, error);
        if (TaskLives(threadDir)) {
            outcome = set ? ThreadOutcome::Changed
                          : error == ESRCH ? ThreadOutcome::Gone : (failure = error, ThreadOutcome::Refused);
        } else {
            UndoChangeOnTakerOfId(root, targetId, tid, since, target);
            outcome = ThreadOutcome::Gone;
        }
    }
    close(threadDir);
    return outcome;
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

// Whether the process of `dirfd` (its /proc folder) is a kernel thread,
// which no signal ends. False when its stat cannot be read.
bool IsKernelThreadDir(int dirfd)
{
    std::string text;
    ProcStat stat;
    return ReadProcFile(dirfd, "stat", text, 4096, true) == 0 && ParseProcStat(text, stat) && stat.IsKernelThread();
}

}  // namespace

void SetBeforeThreadChangeHook(std::function<void(DWORD)> hook)
{
    g_beforeThreadChange = std::move(hook);
}

BOOL ProcfsSource::OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error)
{
    if (processId == 0 || processId > INT_MAX) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Asked only for its figures, a process this tick read needs no open.
    if ((access & PROCESS_TERMINATE) == 0 && OpenFromTick(processId, token))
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
    // Signal 0 sends nothing: it asks only whether we may signal.
    if ((access & PROCESS_TERMINATE) != 0 && PidfdSendSignal(fd, 0) != 0) {
        int cause = errno;
        close(fd);
        error = Win32ErrorForProcess(cause);
        return FALSE;
    }
    token = opened;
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
    if (token.readRound != 0 && token.readRound == CurrentRound() && token.priorityClass != 0)
        return token.priorityClass;  // read by this tick's listing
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
            ThreadOutcome outcome = ApplyToThread(taskfd, m_root, static_cast<pid_t>(token.processId), entry->d_name,
                                                  static_cast<pid_t>(tid), target, failure);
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
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    int dirfd = OpenProcessDirOfToken(m_root, token, error);
    if (dirfd < 0)
        return FALSE;
    bool kernelThread = IsKernelThreadDir(dirfd);
    close(dirfd);
    if (kernelThread) {
        error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    // Through the pidfd: once the process is reaped this fails (ESRCH) and
    // cannot reach another process that got its id.
    if (PidfdSendSignal(token.pidfd, SIGKILL) < 0) {
        error = errno == EBADF || errno == EINVAL ? ERROR_INVALID_HANDLE : Win32ErrorForProcess(errno);
        return FALSE;
    }
    return TRUE;
}

}  // namespace vdplat
