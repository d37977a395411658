#include "platform/kernel/creation_time.h"

#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/proc_system_stat.h"
#include "platform/kernel/process_act.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vdplat {

namespace {

// FILETIME counts 100 ns intervals from 1 January 1601; Unix time counts
// seconds from 1 January 1970, 11,644,473,600 seconds later.
constexpr ULONGLONG kIntervalsPerSecond = 10000000ULL;
constexpr ULONGLONG kUnixEpochSeconds = 11644473600ULL;

}  // namespace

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

ULONGLONG ReadBootTime(const std::string &root)
{
    std::string text;
    ULONGLONG seconds = 0;
    if (ReadProcFile(AT_FDCWD, (root + "/stat").c_str(), text, 1024 * 1024, false) == 0)
        seconds = ParseBootSeconds(text);
    return (kUnixEpochSeconds + seconds) * kIntervalsPerSecond;
}

int ReadStatLineById(const std::string &root, DWORD processId, std::string &text)
{
    std::string path = root + "/" + std::to_string(processId) + "/stat";
    return ReadProcFile(AT_FDCWD, path.c_str(), text, kStatLineLimit, true);
}

BOOL ParseStatLineOfToken(const std::string &text, const ProcessToken &token, ProcStat &stat, DWORD &error)
{
    if (!ParseProcStat(text, stat) || stat.processId != token.processId) {
        error = ERROR_INVALID_DATA;
        return FALSE;
    }
    // The line is the token's process's only if that process had not been
    // reaped when it was read (else the id may have gone to another): so it
    // must still be there now. (The token's process held the id from before
    // the read to now, and the line read was of a process that held it at
    // the read: the same one.)
    return TokenStillHolds(token, error) ? TRUE : FALSE;
}

BOOL ReadCreationTimeNow(const std::string &root, const ProcessToken &token, ULONGLONG &creation, bool &kernelThread,
                         DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    ULONGLONG boot = ReadBootTime(root);
    std::string text;
    int e = ReadStatLineById(root, token.processId, text);
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    ProcStat stat;
    if (!ParseStatLineOfToken(text, token, stat, error))
        return FALSE;
    if (stat.HasExited() || PidfdExited(token.pidfd)) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    creation = boot + TicksToIntervals(stat.startTime);
    kernelThread = stat.IsKernelThread();
    return TRUE;
}

}  // namespace vdplat
