#include "platform/kernel/creation_time.h"

#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/process_act.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vdplat {

namespace {

constexpr std::size_t kStatLimit = 64 * 1024;
// FILETIME counts 100 ns intervals from 1 January 1601; Unix time counts
// seconds from 1 January 1970, 11,644,473,600 seconds later.
constexpr ULONGLONG kIntervalsPerSecond = 10000000ULL;
constexpr ULONGLONG kUnixEpochSeconds = 11644473600ULL;

// The "btime" line of a /proc/stat text: seconds since 1970; 0 when absent.
ULONGLONG ParseBootSeconds(const std::string &text)
{
    const char key[] = "\nbtime ";
    std::size_t at = text.rfind(key, std::string::npos);
    if (at == std::string::npos)
        return 0;
    ULONGLONG seconds = 0;
    for (std::size_t i = at + std::strlen(key); i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        if (seconds > (~0ULL - 9) / 10)
            return 0;
        seconds = seconds * 10 + static_cast<ULONGLONG>(text[i] - '0');
    }
    return seconds;
}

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
        seconds = ParseBootSeconds("\n" + text);
    return (kUnixEpochSeconds + seconds) * kIntervalsPerSecond;
}

BOOL ReadCreationTimeNow(const std::string &root, const ProcessToken &token, ULONGLONG &creation, bool &kernelThread,
                         DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    ULONGLONG boot = ReadBootTime(root);
    std::string path = root + "/" + std::to_string(token.processId) + "/stat";
    std::string text;
    int e = ReadProcFile(AT_FDCWD, path.c_str(), text, kStatLimit, true);
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    ProcStat stat;
    if (!ParseProcStat(text, stat) || stat.processId != token.processId) {
        error = ERROR_INVALID_DATA;
        return FALSE;
    }
    if (!TokenStillHolds(token, error))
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
