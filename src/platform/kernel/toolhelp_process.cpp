// Process snapshots and their walk. A snapshot copies what the process
// source lists, whole, when it is created; First restarts the walk, Next
// goes on until FALSE with ERROR_NO_MORE_FILES.
#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"
#include "platform/kernel/toolhelp_internal.h"

#include <cstring>

namespace vdplat {

namespace {

struct ProcessSnapshot : KernelObject {
    ProcessSnapshot() : KernelObject(ObjectKind::ProcessSnapshot) {}
    std::vector<ProcessInfo> processes;
    WalkFault fault;
    std::size_t next = 0;  // the entry the next Next yields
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

// Yields entry `index`, or fails as the walk says there.
BOOL Yield(ProcessSnapshot &snapshot, std::size_t index, LPPROCESSENTRY32 entry)
{
    if (snapshot.fault.atIndex >= 0 && static_cast<std::size_t>(snapshot.fault.atIndex) == index) {
        SetLastError(snapshot.fault.error);
        return FALSE;
    }
    if (index >= snapshot.processes.size()) {
        snapshot.next = snapshot.processes.size();
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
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
    std::size_t length = info.exePath.size();
    if (length > sizeof entry->szExeFile - 1)
        length = sizeof entry->szExeFile - 1;
    std::memcpy(entry->szExeFile, info.exePath.data(), length);
    entry->szExeFile[length] = '\0';
    snapshot.next = index + 1;
    return TRUE;
}

}  // namespace

HANDLE CreateProcessSnapshot()
{
    auto *snapshot = new ProcessSnapshot;
    DWORD error = ERROR_SUCCESS;
    if (!CurrentProcessSource().ListProcesses(snapshot->processes, snapshot->fault, error)) {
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
    return vdplat::Yield(*snapshot, 0, lppe);
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    vdplat::ProcessSnapshot *snapshot = vdplat::LookupSnapshot(hSnapshot, lppe);
    if (snapshot == nullptr)
        return FALSE;
    return vdplat::Yield(*snapshot, snapshot->next, lppe);
}
