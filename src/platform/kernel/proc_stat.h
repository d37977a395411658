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
    unsigned long long userTime = 0;    // clock ticks spent in user mode
    unsigned long long systemTime = 0;  // and in the kernel
    unsigned long long startTime = 0;   // clock ticks after boot
    // Where the program's code and stack lie: an exec places them anew. All
    // 0 for a kernel thread, an exited main thread, or a line that stops
    // early; the stack reads 0 (and the code 1) where the kernel hides them
    // from us (another user's process).
    unsigned long long codeStart = 0;
    unsigned long long codeEnd = 0;
    unsigned long long stackStart = 0;
    // The main thread's scheduling policy (SCHED_OTHER, ...); -1 where the
    // line stops before it.
    int policy = -1;

    bool IsKernelThread() const { return (flags & kKernelThreadFlag) != 0; }
    // Z (zombie) and X (dead): the process has exited; 'x' is X on old kernels.
    bool HasExited() const { return state == 'Z' || state == 'X' || state == 'x'; }
    // Whether the addresses above tell one program from the next.
    bool ShowsAddresses() const { return stackStart != 0; }
};

// False when the text is not a stat line (no name in parentheses, a field
// missing or not a number); `out` is then unspecified. Of the fields after
// the stack address only the policy is read: with the nice value it gives
// the priority class, so a snapshot's one read of the line serves it too. A
// line that ends after the start time is read, what it lacks 0 (the policy
// -1).
bool ParseProcStat(std::string_view text, ProcStat &out);

}  // namespace vdplat

#endif
