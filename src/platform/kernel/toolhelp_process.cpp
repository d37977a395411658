// Process snapshots and their walk. A snapshot copies what the process
// source lists, whole, when it is created; First restarts the walk, Next
// goes on until FALSE with ERROR_NO_MORE_FILES.
#include "platform/kernel/mapped_files.h"
#include "platform/kernel/source.h"
#include "platform/kernel/toolhelp_copy.h"
#include "platform/kernel/toolhelp_internal.h"
#include "platform/kernel/toolhelp_walk.h"

#include <mutex>
#include <vector>

namespace vdplat {

namespace {

// The entries of the last closed snapshot, handed to the next one: the
// source fills them in place, so the paths' storage is reused and a steady
// machine's snapshot allocates nothing per process. (The window counts the
// processes every second, each time through a new snapshot.)
std::mutex g_spareLock;
std::vector<ProcessInfo> g_spare;

struct ProcessSnapshot : KernelObject {
    ProcessSnapshot() : KernelObject(ObjectKind::ProcessSnapshot)
    {
        std::lock_guard<std::mutex> hold(g_spareLock);
        processes.swap(g_spare);
    }
    ~ProcessSnapshot() override
    {
        std::lock_guard<std::mutex> hold(g_spareLock);
        if (g_spare.capacity() < processes.capacity())
            g_spare.swap(processes);
    }
    std::vector<ProcessInfo> processes;
    WalkCursor walk;
};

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
    entry->pcPriClassBase = 0;  // the program asks each process's class of its own handle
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
    MappedFileSightings seen;
    for (const ProcessInfo &process : snapshot->processes)
        seen.Record(process.exePath, process.exeIdentity);
    return RegisterObject(snapshot);
}

}  // namespace vdplat

BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    auto *snapshot = vdplat::LookupWalk<vdplat::ProcessSnapshot>(hSnapshot, vdplat::ObjectKind::ProcessSnapshot, lppe);
    if (snapshot == nullptr)
        return FALSE;
    return vdplat::Yield(*snapshot, true, lppe);
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    auto *snapshot = vdplat::LookupWalk<vdplat::ProcessSnapshot>(hSnapshot, vdplat::ObjectKind::ProcessSnapshot, lppe);
    if (snapshot == nullptr)
        return FALSE;
    return vdplat::Yield(*snapshot, false, lppe);
}
