// The module, heap and control half of the scripted source. (Not yet written.)
#include "platform/kernel/scripted_source.h"

namespace vdplat {

BOOL ScriptedSource::ListModules(DWORD, std::vector<ModuleInfo> &, WalkFault &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

BOOL ScriptedSource::ListHeaps(DWORD, std::vector<HeapInfo> &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

DWORD ScriptedSource::ProcessVersion(DWORD)
{
    return 0;
}

BOOL ScriptedSource::WritePriorityClass(long, DWORD, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

BOOL ScriptedSource::Terminate(long, UINT, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

}  // namespace vdplat
