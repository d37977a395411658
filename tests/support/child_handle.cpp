/*
 * Builds a process handle by wrapping a fresh pidfd for the child in a registered ProcessObject.
 */
#include "support/child_handle.h"

#include "platform/kernel/process_object.h"
#include "platform/kernel/procfs_source.h"

#include <sys/pidfd.h>

namespace vdtest {

HANDLE OpenChildHandle(pid_t pid, DWORD access)
{
    // Built on first call and shared by every handle made here.
    static vdplat::ProcfsSource source;
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0)
        return nullptr;
    vdplat::ProcessToken token{pidfd, static_cast<DWORD>(pid)};
    return vdplat::RegisterObject(new vdplat::ProcessObject(source, token, access));
}

}  // namespace vdtest
