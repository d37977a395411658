// The module, heap and control half of the scripted source.
#include "platform/kernel/scripted_source.h"

namespace vdplat {

// On either failure `out` and `fault` are left as the caller passed them, and the scripted modules
// are copied, not moved, so every call gives the same list.
BOOL ScriptedSource::ListModules(DWORD processId, std::vector<ModuleInfo> &out, WalkFault &fault,
                                 DWORD &error)
{
    ScriptedProcess *process = Find(processId);
    if (process == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (!process->modulesReadable) {
        error = process->modulesError;
        return FALSE;
    }
    out = process->modules;
    fault = process->moduleFault;
    return TRUE;
}

BOOL ScriptedSource::ListHeaps(DWORD processId, std::vector<HeapInfo> &out, DWORD &error)
{
    ScriptedProcess *process = Find(processId);
    if (process == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (!process->heapsReadable) {
        error = process->heapsError;
        return FALSE;
    }
    out = process->heaps;
    return TRUE;
}

// The scripted expectedVersion, or 0 for an id not in the script.
DWORD ScriptedSource::ProcessVersion(DWORD processId)
{
    ScriptedProcess *process = Find(processId);
    return process != nullptr ? process->expectedVersion : 0;
}

// `token` is looked up in m_tokens, which gives the process id it was opened for: an unknown token
// fails with ERROR_INVALID_HANDLE, and a token whose process has left the script fails with
// ERROR_INVALID_PARAMETER.
BOOL ScriptedSource::WritePriorityClass(long token, DWORD priorityClass, DWORD &error)
{
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    ScriptedProcess *process = Find(it->second);
    if (process == nullptr) {
        error = ERROR_INVALID_PARAMETER;  // terminated since it was opened
        return FALSE;
    }
    // Only these six classes are stored; any other value, 0 among them, changes nothing and fails
    // with ERROR_INVALID_PARAMETER.
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        process->priorityClass = priorityClass;
        return TRUE;
    default:
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
}

// The token is checked before failTerminate, so an unknown token reports ERROR_INVALID_HANDLE even
// while termination is scripted to fail.
BOOL ScriptedSource::Terminate(long token, UINT, DWORD &error)
{
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (failTerminate) {
        error = terminateError;
        return FALSE;
    }
    // Only the first entry with the token's process id is erased, and the loop returns at once, so
    // the erased iterator is never advanced.
    for (auto p = processes.begin(); p != processes.end(); ++p) {
        if (p->info.processId == it->second) {
            processes.erase(p);  // gone from every later snapshot
            return TRUE;
        }
    }
    error = ERROR_INVALID_PARAMETER;
    return FALSE;
}

}  // namespace vdplat
