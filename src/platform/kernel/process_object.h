// The object behind a process handle: the source's token for that one
// process, and the access it was opened with.
#ifndef VINDREL_PLATFORM_KERNEL_PROCESS_OBJECT_H
#define VINDREL_PLATFORM_KERNEL_PROCESS_OBJECT_H

#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"

namespace vdplat {

struct ProcessObject : KernelObject {
    ProcessObject(ProcessSource &s, const ProcessToken &t, DWORD a)
        : KernelObject(ObjectKind::Process), source(s), token(t), access(a)
    {
    }
    ~ProcessObject() override { source.CloseProcessToken(token); }
    ProcessSource &source;
    ProcessToken token;
    DWORD access;
};

}  // namespace vdplat

#endif
