// A process's Windows priority class, from its main thread's scheduling
// policy and nice value.
#ifndef VINDREL_PLATFORM_KERNEL_PRIORITY_CLASS_H
#define VINDREL_PLATFORM_KERNEL_PRIORITY_CLASS_H

#include "platform/win32.h"

namespace vdplat {

DWORD PriorityClassFromScheduling(int policy, int nice);

}  // namespace vdplat

#endif
