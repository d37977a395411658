// The module, heap and control half of the /proc source. (Not yet written.)
#include "platform/kernel/procfs_source.h"

namespace vdplat {

BOOL ProcfsSource::ListModules(DWORD, std::vector<ModuleInfo> &, WalkFault &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

BOOL ProcfsSource::ListHeaps(DWORD, std::vector<HeapInfo> &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

DWORD ProcfsSource::ProcessVersion(DWORD)
{
    return 0;
}

BOOL ProcfsSource::WritePriorityClass(long, DWORD, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

BOOL ProcfsSource::Terminate(long, UINT, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

}  // namespace vdplat
