// A process's creation time as a FILETIME (100 ns units since 1601): the
// system's boot time plus the start time of its stat line. With the id it
// names one process for good.
#ifndef VINDREL_PLATFORM_KERNEL_CREATION_TIME_H
#define VINDREL_PLATFORM_KERNEL_CREATION_TIME_H

#include "platform/kernel/source.h"

#include <string>

namespace vdplat {

// Clock ticks (as /proc counts them) in FILETIME units.
ULONGLONG TicksToIntervals(unsigned long long ticks);
// The boot time of the system whose /proc lies at `root`, as a FILETIME,
// from the "btime" line of its stat file (1970 when there is none, as in a
// test's fixture tree). The kernel derives it from the wall clock, so a
// clock set meanwhile moves it: read it once where values must compare.
ULONGLONG ReadBootTime(const std::string &root);

// The creation time of the token's process, on the boot time read now, and
// whether it is a kernel thread. The stat line is read by the id, and counts
// only because the token's pidfd still holds an unreaped process after the
// read. ERROR_INVALID_PARAMETER once the process has exited.
BOOL ReadCreationTimeNow(const std::string &root, const ProcessToken &token, ULONGLONG &creation, bool &kernelThread,
                         DWORD &error);

}  // namespace vdplat

#endif
