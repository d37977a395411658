// The read-only half of the scripted source: its processes, modules and
// heaps, each listing failing where the script says.
#include "platform/kernel/scripted_source.h"

namespace vdplat {

// A failed snapshot leaves `out` empty and `fault` reset, because both are cleared before
// failSnapshot is checked; the script's processes are copied only when it succeeds.
BOOL ScriptedSource::ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error)
{
    out.clear();
    fault = WalkFault{};
    if (failSnapshot) {
        error = snapshotError;
        return FALSE;
    }
    out.reserve(processes.size());
    for (const ScriptedProcess &process : processes)
        out.push_back(process.info);
    // The script's processFault is reported only with a successful listing.
    fault = processFault;
    return TRUE;
}

// An id not in the script fails with ERROR_INVALID_PARAMETER; a process scripted as unreadable
// fails with its own modulesError; either way `out` and `fault` stay as the caller passed them.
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

}  // namespace vdplat
