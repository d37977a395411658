/*
 * Turns a Linux scheduling policy and nice value into a Windows priority class.
 */
#include "platform/kernel/priority_class.h"

#include <sched.h>

#ifndef SCHED_DEADLINE
#define SCHED_DEADLINE 6
#endif
#ifndef SCHED_RESET_ON_FORK
#define SCHED_RESET_ON_FORK 0x40000000
#endif

namespace vdplat {

DWORD PriorityClassFromScheduling(int policy, int nice)
{
    // SCHED_RESET_ON_FORK may be or-ed into the policy; masking it off keeps such a process in its
    // policy's class.
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_FIFO:
    case SCHED_RR:
    case SCHED_DEADLINE:
        return REALTIME_PRIORITY_CLASS;
    case SCHED_IDLE:
        return IDLE_PRIORITY_CLASS;
    default:
        break;  // SCHED_OTHER and SCHED_BATCH: by the nice value
    }
    if (nice >= 10)
        return IDLE_PRIORITY_CLASS;
    if (nice >= 1)
        return BELOW_NORMAL_PRIORITY_CLASS;
    if (nice == 0)
        return NORMAL_PRIORITY_CLASS;
    // For example, nice -5 gives above normal, and nice -10 or lower gives high.
    if (nice >= -9)
        return ABOVE_NORMAL_PRIORITY_CLASS;
    return HIGH_PRIORITY_CLASS;
}

}  // namespace vdplat
