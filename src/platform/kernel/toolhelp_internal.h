// The three kinds of tool-help snapshot, each created whole from the
// current process source. Each answers a registered handle, or
// INVALID_HANDLE_VALUE with the last error set.
#ifndef VINDREL_PLATFORM_KERNEL_TOOLHELP_INTERNAL_H
#define VINDREL_PLATFORM_KERNEL_TOOLHELP_INTERNAL_H

#include "platform/win32.h"

namespace vdplat {

HANDLE CreateProcessSnapshot();
HANDLE CreateModuleSnapshot(DWORD processId);
HANDLE CreateHeapListSnapshot(DWORD processId);

}  // namespace vdplat

#endif
