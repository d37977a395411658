// A process's times from /proc: its creation from the start time of its stat
// line (clock ticks after boot) and the system's boot time, its kernel and
// user time from the same line. Read through the token, so the figures are
// those of the process the token names and never of one that took its id.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/proc_system_stat.h"
#include "platform/kernel/procfs_known.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vdplat {

namespace {

constexpr std::size_t kStatLimit = 64 * 1024;
// FILETIME counts 100 ns intervals from 1 January 1601; Unix time counts
// seconds from 1 January 1970, 11,644,473,600 seconds later.
constexpr ULONGLONG kIntervalsPerSecond = 10000000ULL;
constexpr ULONGLONG kUnixEpochSeconds = 11644473600ULL;

ULONGLONG TicksToIntervals(unsigned long long ticks)
{
    static const long ticksPerSecond = [] {
        long value = sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100;
    }();
    // Whole seconds and the rest apart: exact, and no overflow for any
    // start time a kernel can give.
    ULONGLONG perSecond = static_cast<ULONGLONG>(ticksPerSecond);
    return ticks / perSecond * kIntervalsPerSecond + ticks % perSecond * kIntervalsPerSecond / perSecond;
}

}  // namespace

ULONGLONG ProcfsSource::BootTime()
{
    if (!m_bootTimeRead) {
        m_bootTimeRead = true;
        // A tree without it (a test's fixture) counts from 1970: the
        // creation times still tell processes apart and never change.
        std::string text;
        ULONGLONG seconds = 0;
        if (ReadProcFile(AT_FDCWD, (m_root + "/stat").c_str(), text, 1024 * 1024, false) == 0)
            seconds = ParseBootSeconds(text);
        m_bootTime = (kUnixEpochSeconds + seconds) * kIntervalsPerSecond;
    }
    return m_bootTime;
}

bool ProcfsSource::OpenFromTick(DWORD processId, ProcessToken &token)
{
    unsigned long long round = CurrentRound();
    if (round == 0)
        return false;
    ULONGLONG boot = BootTime();
    KnownProcesses &known = KnownProcessesOf(m_root);
    std::lock_guard<std::mutex> hold(known.lock);
    const KnownProcess *listed = known.Find(processId);
    if (listed == nullptr || listed->pidfd < 0 || listed->exited || listed->readRound != round)
        return false;
    // The listing's pidfd has held this process since before it was read,
    // so a copy names the process those figures are of. Its liveness is
    // taken as the tick's listing found it, as its figures are.
    int fd = fcntl(listed->pidfd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    token = ProcessToken{};
    token.pidfd = fd;
    token.processId = processId;
    token.readRound = round;
    token.priorityClass = listed->priorityClass;
    token.times.creation = boot + TicksToIntervals(listed->startTime);
    token.times.kernel = TicksToIntervals(listed->systemTime);
    token.times.user = TicksToIntervals(listed->userTime);
    return true;
}

BOOL ProcfsSource::ReadTimes(const ProcessToken &token, ProcessTimes &times, DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (token.readRound != 0 && token.readRound == CurrentRound()) {
        times = token.times;  // read by this tick's listing
        return TRUE;
    }
    ULONGLONG boot = BootTime();
    thread_local std::string text;
    // The listing keeps each process's stat file open: a read of it gives
    // that process's line, or fails once it has been reaped, so it serves
    // here as well as one opened by name, without the name's lookup.
    int e = ESRCH;
    {
        KnownProcesses &known = KnownProcessesOf(m_root);
        std::lock_guard<std::mutex> hold(known.lock);
        const KnownProcess *listed = known.Find(token.processId);
        if (listed != nullptr && listed->statFd >= 0)
            e = ReadProcDescriptor(listed->statFd, text, kStatLimit, true);
    }
    if (e != 0) {
        std::string path = m_root + "/" + std::to_string(token.processId) + "/stat";
        e = ReadProcFile(AT_FDCWD, path.c_str(), text, kStatLimit, true);
    }
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    ProcStat stat;
    if (!ParseProcStat(text, stat) || stat.processId != token.processId) {
        error = ERROR_INVALID_DATA;
        return FALSE;
    }
    // The line is the token's process's only if that process had not been
    // reaped when it was read (else the id may have gone to another): so it
    // must still be there now. A process we may not signal is still there.
    // (The token's process held the id from before the read to now, and the
    // line read was of a process that held it at the read: the same one.)
    if (PidfdSendSignal(token.pidfd, 0) != 0 && errno != EPERM) {
        error = errno == EBADF || errno == EINVAL ? ERROR_INVALID_HANDLE : Win32ErrorForProcess(errno);
        return FALSE;
    }
    times.creation = boot + TicksToIntervals(stat.startTime);
    times.kernel = TicksToIntervals(stat.systemTime);
    times.user = TicksToIntervals(stat.userTime);
    return TRUE;
}

}  // namespace vdplat
