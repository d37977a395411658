// Process snapshots and their walk. A snapshot copies what the process
// source lists, whole, when it is created; First restarts the walk, Next
// goes on until FALSE with ERROR_NO_MORE_FILES.
#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"
#include "platform/kernel/toolhelp_copy.h"
#include "platform/kernel/toolhelp_internal.h"
#include "platform/kernel/toolhelp_walk.h"

namespace vdplat {

namespace {

struct ProcessSnapshot : KernelObject {
    ProcessSnapshot() : KernelObject(ObjectKind::ProcessSnapshot) {}
    std::vector<ProcessInfo> processes;
    WalkCursor walk;
};

ProcessSnapshot *LookupSnapshot(HANDLE handle, LPPROCESSENTRY32 entry)
{
    auto *snapshot = static_cast<ProcessSnapshot *>(LookupObject(handle, ObjectKind::ProcessSnapshot));
    if (snapshot == nullptr)
        return nullptr;  // ERROR_INVALID_HANDLE set
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (entry->dwSize < sizeof(PROCESSENTRY32)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    return snapshot;
}

// Yields the walk's next entry (the first on a restart), or fails as the
// walk says there.
BOOL Yield(ProcessSnapshot &snapshot, bool restart, LPPROCESSENTRY32 entry)
{
    std::size_t index = 0;
    if (!snapshot.walk.Step(restart, snapshot.processes.size(), index))
        return FALSE;
    const ProcessInfo &info = snapshot.processes[index];
    entry->cntUsage = 1;
    entry->th32ProcessID = info.processId;
    entry->th32DefaultHeapID = 0;
    entry->th32ModuleID = 0;
    entry->cntThreads = info.threadCount;
    entry->th32ParentProcessID = info.parentId;
    entry->pcPriClassBase = 0;  // not read per process here; the priority class is
    entry->dwFlags = 0;
    // A path is never longer than the field on Linux; a deleted file's
    // " (deleted)" could be: then it is cut, never overrun.
    CopyToField(entry->szExeFile, info.exePath);
    return TRUE;
}

}  // namespace

HANDLE CreateProcessSnapshot()
{
    auto *snapshot = new ProcessSnapshot;
    DWORD error = ERROR_SUCCESS;
    if (!CurrentProcessSource().ListProcesses(snapshot->processes, snapshot->walk.fault, error)) {
        delete snapshot;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return RegisterObject(snapshot);
}

}  // namespace vdplat

BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    vdplat::ProcessSnapshot *snapshot = vdplat::LookupSnapshot(hSnapshot, lppe);
    if (snapshot == nullptr)
        return FALSE;
    return vdplat::Yield(*snapshot, true, lppe);
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    vdplat::ProcessSnapshot *snapshot = vdplat::LookupSnapshot(hSnapshot, lppe);
    if (snapshot == nullptr)
        return FALSE;
    return vdplat::Yield(*snapshot, false, lppe);
}
