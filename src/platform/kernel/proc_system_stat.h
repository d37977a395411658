// /proc/stat: the system's counters, one "name value..." line each. The
// layer reads two of them: the boot time and the count of tasks created.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_SYSTEM_STAT_H
#define VINDREL_PLATFORM_KERNEL_PROC_SYSTEM_STAT_H

#include <string_view>

namespace vdplat {

// The "btime" line: seconds since 1970; 0 when absent or malformed.
unsigned long long ParseBootSeconds(std::string_view text);

// The "processes" line: every task (process or thread) the kernel has
// created since boot, in every pid namespace. False when absent or
// malformed.
bool ParseForkCount(std::string_view text, unsigned long long &count);

}  // namespace vdplat

#endif
