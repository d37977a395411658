// The state letter of /proc/PID/stat: the first field after the LAST ')',
// since the name before it may hold spaces and parentheses.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_STAT_STATE_H
#define VINDREL_PLATFORM_KERNEL_PROC_STAT_STATE_H

#include <string_view>

namespace vdplat {

// 'R', 'S', 'Z', ...; 0 for a malformed text.
char StateFromStatText(std::string_view text);

}  // namespace vdplat

#endif
