// The process half of the /proc source: the listing behind a process
// snapshot, and opening one process through a pidfd.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/proc_cmdline.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/procfs_exe_cache.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace vdplat {

namespace {

// A /proc entry names a process when it is a decimal id that fits a DWORD.
bool ParseProcessId(const char *name, DWORD &id)
{
    unsigned long long value = 0;
    int digits = 0;
    for (const char *p = name; *p != '\0'; p++, digits++) {
        if (*p < '0' || *p > '9' || digits >= 10)
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0 || value == 0 || value > UINT_MAX)
        return false;
    id = static_cast<DWORD>(value);
    return true;
}

constexpr std::size_t kStatLimit = 64 * 1024;
constexpr std::size_t kCmdlineLimit = 64 * 1024;

// The executable's path, read through a descriptor of the process's own
// /proc directory so that every read is about that one process: a reused id
// is a new directory, and the old descriptor then reads nothing.
std::string ReadExecutablePath(int processDirFd, const ProcStat &stat)
{
    if (stat.IsKernelThread())
        return stat.name;  // no executable; its name says what it is ("kworker/0:1")
    char link[MAX_PATH + 64];
    ssize_t length = readlinkat(processDirFd, "exe", link, sizeof link);
    if (length > 0)
        return std::string(link, static_cast<std::size_t>(length));  // " (deleted)" kept
    std::string cmdline;
    if (ReadProcFile(processDirFd, "cmdline", cmdline, kCmdlineLimit, true) != 0)
        cmdline.clear();
    return FallbackExecutableName(stat.name, cmdline);
}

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

// Process tokens are pidfds; the id each was opened for, so reading needs no
// further file.
std::mutex g_tokenLock;
std::unordered_map<long, pid_t> g_tokenIds;

pid_t ProcessIdOfToken(long token)
{
    {
        std::lock_guard<std::mutex> hold(g_tokenLock);
        auto it = g_tokenIds.find(token);
        if (it != g_tokenIds.end())
            return it->second;
    }
    return PidOfPidfd(static_cast<int>(token));
}

}  // namespace

ProcfsSource::ProcfsSource(std::string procRoot) : m_root(std::move(procRoot)) {}

BOOL ProcfsSource::ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error)
{
    fault = WalkFault{};
    out.clear();
    DIR *directory = opendir(m_root.c_str());
    if (directory == nullptr) {
        error = Win32ErrorFromErrno(errno);
        return FALSE;
    }
    int rootFd = dirfd(directory);
    ExePathCache &cache = ExePathCacheFor(m_root);
    std::lock_guard<std::mutex> hold(cache.lock);

    std::string text;
    out.reserve(cache.Size());
    ProcStat stat;
    char path[sizeof(dirent::d_name) + 8];
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                error = Win32ErrorFromErrno(errno);
                closedir(directory);
                return FALSE;
            }
            break;
        }
        DWORD id = 0;
        if (!ParseProcessId(entry->d_name, id))
            continue;

        // Unreadable or malformed stat: the process is gone. Exited ones too.
        std::size_t nameLength = std::strlen(entry->d_name);
        std::memcpy(path, entry->d_name, nameLength);
        std::memcpy(path + nameLength, "/stat", sizeof "/stat");
        if (ReadProcFile(rootFd, path, text, kStatLimit, true) != 0 || !ParseProcStat(text, stat) ||
            stat.processId != id || stat.HasExited())
            continue;

        ProcessInfo info;
        const std::string *known = cache.Find(id, stat.startTime, stat.name);
        if (known != nullptr) {
            info.exePath = *known;
        } else {
            int processFd = openat(rootFd, entry->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (processFd < 0)
                continue;
            // Read again through the process's own directory, so the name,
            // the figures and the path all belong to one process.
            bool alive = ReadProcFile(processFd, "stat", text, kStatLimit, true) == 0 && ParseProcStat(text, stat) &&
                         stat.processId == id && !stat.HasExited();
            if (alive) {
                info.exePath = ReadExecutablePath(processFd, stat);
                cache.Remember(id, stat.startTime, stat.name, info.exePath);
            }
            close(processFd);
            if (!alive)
                continue;
        }
        info.processId = id;
        info.parentId = stat.parentId;
        info.threadCount = stat.threadCount;
        out.push_back(std::move(info));
    }
    closedir(directory);
    cache.ForgetUnseen();
    return TRUE;
}

DWORD ProcfsSource::Version()
{
    // The Windows 95 family, 4.0: every inventory call of that family exists.
    return 0xC0000004;
}

long ProcfsSource::OpenProcessToken(DWORD processId, DWORD access, DWORD &error)
{
    if (processId == 0 || processId > INT_MAX) {
        error = ERROR_INVALID_PARAMETER;
        return -1;
    }
    int fd = PidfdOpen(static_cast<pid_t>(processId));
    if (fd < 0) {
        // ESRCH: gone; EINVAL: a thread's id, not a process's.
        error = Win32ErrorForProcess(errno == EINVAL ? ESRCH : errno);
        return -1;
    }
    if (PidfdExited(fd)) {  // a zombie has exited: nothing is left to ask or act on
        close(fd);
        error = ERROR_INVALID_PARAMETER;
        return -1;
    }
    if ((access & PROCESS_TERMINATE) != 0 && PidfdSendSignal(fd, 0) != 0) {
        int cause = errno;
        close(fd);
        error = Win32ErrorForProcess(cause);
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_tokenLock);
    g_tokenIds[fd] = static_cast<pid_t>(processId);
    return fd;
}

void ProcfsSource::CloseProcessToken(long token)
{
    if (token < 0)
        return;
    {
        std::lock_guard<std::mutex> hold(g_tokenLock);
        g_tokenIds.erase(token);
    }
    close(static_cast<int>(token));
}

DWORD ProcfsSource::ReadPriorityClass(long token, DWORD &error)
{
    pid_t id = ProcessIdOfToken(token);
    if (id <= 0) {
        error = id < 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return 0;
    }
    // The call names the main thread by the id; the id still means the
    // pidfd's process only while that process has not exited, so look after.
    SchedulingAttributes attributes{};
    if (syscall(SYS_sched_getattr, id, &attributes, sizeof attributes, 0) != 0) {
        error = Win32ErrorForProcess(errno);
        return 0;
    }
    if (PidfdExited(static_cast<int>(token))) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return PriorityClassFromScheduling(static_cast<int>(attributes.policy), attributes.nice);
}

}  // namespace vdplat
