// Kernel handles: every HANDLE the layer gives out names one object in a
// process-wide table. CloseHandle ends the object; a closed or unknown handle
// is refused with ERROR_INVALID_HANDLE.
#ifndef VINDREL_PLATFORM_KERNEL_HANDLES_H
#define VINDREL_PLATFORM_KERNEL_HANDLES_H

#include "platform/win32.h"

namespace vdplat {

enum class ObjectKind { ProcessSnapshot, ModuleSnapshot, HeapSnapshot, Process };

struct KernelObject {
    explicit KernelObject(ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject &) = delete;
    KernelObject &operator=(const KernelObject &) = delete;
    ObjectKind kind;
};

// Takes ownership; answers the new handle.
HANDLE RegisterObject(KernelObject *object);
// The object behind a handle when it is of that kind; else null with
// ERROR_INVALID_HANDLE set.
KernelObject *LookupObject(HANDLE handle, ObjectKind kind);
// Open handles, for tests that count leaks.
int CountOpenObjects();

}  // namespace vdplat

#endif
