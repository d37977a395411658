// /proc/self/fdinfo/FD of a pidfd: its "Pid:" line names the process in our
// pid namespace; -1 once that process has been reaped, 0 when it lives in a
// namespace we cannot see.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_FDINFO_H
#define VINDREL_PLATFORM_KERNEL_PROC_FDINFO_H

#include <optional>
#include <string_view>

namespace vdplat {

// The value of the "Pid:" line; nothing when there is none or it is malformed.
std::optional<long> PidFromFdinfoText(std::string_view text);

}  // namespace vdplat

#endif
