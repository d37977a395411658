// /proc/PID/cmdline: the arguments, each ended by a NUL. Where a process's
// executable link cannot be read, its argv[0] names the program better than
// the stat name, which the kernel cuts to 15 bytes.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_CMDLINE_H
#define VINDREL_PLATFORM_KERNEL_PROC_CMDLINE_H

#include <string>
#include <string_view>

namespace vdplat {

// argv[0]: up to the first NUL (a process that rewrote its arguments may
// leave none: then the whole text).
std::string_view CmdlineArgv0(std::string_view cmdline);

// What follows the last '/' (the whole text when there is none).
std::string_view PathBaseName(std::string_view path);

// The executable's name when its link cannot be read: the basename of
// argv[0] when it begins with the stat name, else the stat name; a stat
// name that looks like an absolute path comes in brackets ("[/dev/x]").
std::string FallbackExecutableName(std::string_view statName, std::string_view cmdline);

}  // namespace vdplat

#endif
