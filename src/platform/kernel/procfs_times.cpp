// A process's times from /proc: its creation from the start time of its stat
// line (clock ticks after boot) and the system's boot time, its kernel and
// user time from the same line. Read through the token, so the figures are
// those of the process the token names and never of one that took its id.
#include "platform/kernel/creation_time.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/proc_system_stat.h"
#include "platform/kernel/procfs_known.h"
#include "platform/kernel/procfs_source.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vdplat {

ULONGLONG ProcfsSource::BootTime()
{
    if (!m_bootTimeRead) {
        m_bootTimeRead = true;
        // A tree without it (a test's fixture) counts from 1970: the
        // creation times still tell processes apart and never change.
        m_bootTime = ReadBootTime(m_root);
    }
    return m_bootTime;
}

bool ProcfsSource::OpenFromTick(DWORD processId, DWORD access, ProcessToken &token)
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
    // so it names the process those figures are of. Its liveness is taken as
    // the tick's listing found it, as its figures are. A handle that may
    // only ask is answered from the figures, and borrows the listing's
    // pidfd for anything else: the capture asks every process each rebuild,
    // and a copy of the pidfd would cost two calls into the kernel apiece.
    int fd = -1;
    if ((access & ~static_cast<DWORD>(PROCESS_QUERY_INFORMATION)) != 0) {
        fd = fcntl(listed->pidfd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return false;
    }
    token = ProcessToken{};
    token.pidfd = fd;
    token.heldBy = fd < 0 ? listed->pidfdToken : 0;
    token.processId = processId;
    token.readRound = round;
    token.priorityClass = listed->priorityClass;
    token.times.creation = boot + TicksToIntervals(listed->startTime);
    token.times.kernel = TicksToIntervals(listed->systemTime);
    token.times.user = TicksToIntervals(listed->userTime);
    return true;
}

ProcfsSource::ActingToken::ActingToken(const std::string &root, const ProcessToken &token) : m_token(token)
{
    if (token.pidfd >= 0)
        return;
    if (token.heldBy == 0) {
        error = ERROR_INVALID_HANDLE;
        return;
    }
    KnownProcesses &known = KnownProcessesOf(root);
    std::lock_guard<std::mutex> hold(known.lock);
    const KnownProcess *listed = known.Find(token.processId);
    if (listed == nullptr || listed->pidfd < 0 || listed->pidfdToken != token.heldBy) {
        error = ERROR_INVALID_PARAMETER;  // let go of: that process has exited
        return;
    }
    m_token.pidfd = fcntl(listed->pidfd, F_DUPFD_CLOEXEC, 0);
    if (m_token.pidfd < 0) {
        error = Win32ErrorFromErrno(errno);
        return;
    }
    m_copy = true;
}

ProcfsSource::ActingToken::~ActingToken()
{
    if (m_copy)
        close(m_token.pidfd);
}

BOOL ProcfsSource::ReadTimes(const ProcessToken &given, ProcessTimes &times, DWORD &error)
{
    if (given.readRound != 0 && given.readRound == CurrentRound()) {
        times = given.times;  // read by this tick's listing
        return TRUE;
    }
    ActingToken acting(m_root, given);
    if (!acting.Valid()) {
        error = acting.error;
        return FALSE;
    }
    const ProcessToken &token = acting.Get();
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
            e = ReadProcDescriptor(listed->statFd, text, kStatLineLimit, true);
    }
    if (e != 0)
        e = ReadStatLineById(m_root, token.processId, text);
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    ProcStat stat;
    if (!ParseStatLineOfToken(text, token, stat, error))
        return FALSE;
    times.creation = boot + TicksToIntervals(stat.startTime);
    times.kernel = TicksToIntervals(stat.systemTime);
    times.user = TicksToIntervals(stat.userTime);
    return TRUE;
}

}  // namespace vdplat
