// /proc/PID/stat: one line about one process. The name sits between the
// first '(' and the LAST ')' and may hold any byte (spaces, parentheses,
// newlines), so the fields are counted from that last ')'.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_STAT_H
#define VINDREL_PLATFORM_KERNEL_PROC_STAT_H

#include "platform/win32.h"

#include <string>
#include <string_view>

namespace vdplat {

// The kernel's PF_KTHREAD in the flags field.
constexpr unsigned kKernelThreadFlag = 0x00200000;

struct ProcStat {
    DWORD processId = 0;
    std::string name;
    char state = '?';
    DWORD parentId = 0;
    unsigned flags = 0;
    int nice = 0;
    DWORD threadCount = 0;
    unsigned long long startTime = 0;

    bool IsKernelThread() const { return (flags & kKernelThreadFlag) != 0; }
    // Z (zombie) and X (dead): the process has exited; 'x' is X on old kernels.
    bool HasExited() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// False when the text is not a stat line (no name in parentheses, a field
// missing or not a number); `out` is then unspecified. The fields after the
// start time are not read: a snapshot reads a stat line per process, and the
// scheduling policy is asked of the kernel directly.
bool ParseProcStat(std::string_view text, ProcStat &out);

}  // namespace vdplat

#endif
