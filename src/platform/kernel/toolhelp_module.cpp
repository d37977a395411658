// Module snapshots and their walk.
#include "platform/kernel/mapped_files.h"
#include "platform/kernel/source.h"
#include "platform/kernel/toolhelp_copy.h"
#include "platform/kernel/toolhelp_internal.h"
#include "platform/kernel/toolhelp_walk.h"

#include <vector>

namespace vdplat {

namespace {

struct ModuleSnapshot : KernelObject {
    ModuleSnapshot() : KernelObject(ObjectKind::ModuleSnapshot) {}
    DWORD processId = 0;
    std::vector<ModuleInfo> modules;
    WalkCursor walk;
};

// Yields the walk's next entry (the first on a restart), or fails as the
// walk says.
BOOL Yield(HANDLE snapshot, LPMODULEENTRY32 lpme, bool restart)
{
    auto *s = LookupWalk<ModuleSnapshot>(snapshot, ObjectKind::ModuleSnapshot, lpme);
    if (s == nullptr)
        return FALSE;
    size_t index = 0;
    if (!s->walk.Step(restart, s->modules.size(), index))
        return FALSE;
    const ModuleInfo &m = s->modules[index];
    lpme->th32ModuleID = 1;
    lpme->th32ProcessID = s->processId;
    lpme->GlblcntUsage = 1;
    lpme->ProccntUsage = 1;
    lpme->modBaseAddr = reinterpret_cast<BYTE *>(m.baseAddress);
    // The entry's size is 32-bit: a larger mapping reads as the largest
    // size it can hold rather than wrapping to a small one.
    lpme->modBaseSize = m.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(m.size);
    lpme->hModule = reinterpret_cast<HMODULE>(m.baseAddress);
    CopyToField(lpme->szModule, m.name);
    CopyToField(lpme->szExePath, m.path);
    return TRUE;
}

}  // namespace

HANDLE CreateModuleSnapshot(DWORD processId)
{
    auto *snapshot = new ModuleSnapshot;
    snapshot->processId = processId;
    DWORD error = 0;
    if (!CurrentProcessSource().ListModules(processId, snapshot->modules, snapshot->walk.fault, error)) {
        delete snapshot;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    MappedFileSightings seen;
    for (const ModuleInfo &module : snapshot->modules)
        seen.Record(module.path, module.identity);
    return RegisterObject(snapshot);
}

}  // namespace vdplat

BOOL WINAPI Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme)
{
    return vdplat::Yield(hSnapshot, lpme, true);
}

BOOL WINAPI Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme)
{
    return vdplat::Yield(hSnapshot, lpme, false);
}
