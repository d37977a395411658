// The object behind a process handle: the source's token for that one
// process, and the access it was opened with.
#ifndef VINDREL_PLATFORM_KERNEL_PROCESS_OBJECT_H
#define VINDREL_PLATFORM_KERNEL_PROCESS_OBJECT_H

#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"

namespace vdplat {

struct ProcessObject : KernelObject {
    ProcessObject(ProcessSource &s, long t, DWORD id, DWORD a)
        : KernelObject(ObjectKind::Process), source(s), token(t), processId(id), access(a)
    {
    }
    ~ProcessObject() override { source.CloseProcessToken(token); }
    ProcessSource &source;
    long token;
    DWORD processId;
    DWORD access;
};

}  // namespace vdplat

#endif
