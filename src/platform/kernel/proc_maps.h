// /proc/PID/maps: one mapping per line,
//   start-end perms offset major:minor inode   path
// where the path runs to the end of the line and may hold spaces (the kernel
// escapes only the newline) and a trailing " (deleted)".
#ifndef VINDREL_PLATFORM_KERNEL_PROC_MAPS_H
#define VINDREL_PLATFORM_KERNEL_PROC_MAPS_H

#include "platform/kernel/source.h"

#include <string_view>
#include <vector>

namespace vdplat {

struct MapsLine {
    ULONG_PTR start = 0;
    ULONG_PTR end = 0;
    char perms[4] = {'-', '-', '-', '-'};  // r w x p|s
    std::string_view device;               // "fd:01"
    unsigned long long inode = 0;
    std::string_view path;                 // empty for an anonymous mapping
};

// A memory file (memfd_create) as maps and the exe link show it:
// "/memfd:NAME (deleted)". It has no path: nothing at that path is it.
bool IsMemoryFilePath(std::string_view path);

// One line, without its line break. False for anything that is not a
// mapping line (malformed text, or a field line of smaps).
bool ParseMapsLine(std::string_view line, MapsLine &out);

// The modules a maps text shows: one per mapped file that has an executable
// mapping, in address order; a module spans from the lowest start to the
// highest end of all that file's mappings. Malformed lines are skipped. A
// module is named by its last path component, a memory file by its whole
// text after the first '/' ("memfd:NAME (deleted)"); each carries the device
// and inode the kernel gives for the file mapped.
std::vector<ModuleInfo> ModulesFromMaps(std::string_view text);

}  // namespace vdplat

#endif
