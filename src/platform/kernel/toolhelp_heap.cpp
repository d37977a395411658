// Heap-list snapshots, their walk, and the block walk.
//
// Heap32First/Heap32Next name a process and a heap but no snapshot; they are
// served from the latest heap-list snapshot of that process, so walking every
// heap of a process costs one read of its heaps, not one per heap or block.
#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"
#include "platform/kernel/toolhelp_internal.h"
#include "platform/kernel/toolhelp_walk.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vdplat {

namespace {

using HeapList = std::vector<HeapInfo>;

struct HeapListSnapshot : KernelObject {
    HeapListSnapshot() : KernelObject(ObjectKind::HeapSnapshot) {}
    DWORD processId = 0;
    std::shared_ptr<const HeapList> heaps;
    WalkCursor walk;  // a heap list's walk never fails part-way
};

// The latest heap list of each process while a snapshot holds it, and the
// very latest one read, so a walk just after its snapshot was closed still
// needs no new read.
std::mutex g_latestLock;
std::map<DWORD, std::weak_ptr<const HeapList>> g_latest;
DWORD g_lastProcess = 0;
std::shared_ptr<const HeapList> g_lastHeaps;

void Remember(DWORD processId, const std::shared_ptr<const HeapList> &heaps)
{
    std::lock_guard<std::mutex> hold(g_latestLock);
    for (auto it = g_latest.begin(); it != g_latest.end();)
        it = it->second.expired() ? g_latest.erase(it) : std::next(it);
    g_latest[processId] = heaps;
    g_lastProcess = processId;
    g_lastHeaps = heaps;
}

std::shared_ptr<const HeapList> Latest(DWORD processId)
{
    {
        std::lock_guard<std::mutex> hold(g_latestLock);
        auto it = g_latest.find(processId);
        if (it != g_latest.end())
            if (auto heaps = it->second.lock())
                return heaps;
        if (g_lastHeaps && g_lastProcess == processId)
            return g_lastHeaps;
    }
    // No heap list of that process was taken: read one now.
    auto heaps = std::make_shared<HeapList>();
    DWORD error = 0;
    if (!CurrentProcessSource().ListHeaps(processId, *heaps, error)) {
        SetLastError(error);
        return nullptr;
    }
    Remember(processId, heaps);
    return heaps;
}

BOOL YieldHeap(HANDLE snapshot, LPHEAPLIST32 lphl, bool restart)
{
    auto *s = static_cast<HeapListSnapshot *>(LookupObject(snapshot, ObjectKind::HeapSnapshot));
    if (s == nullptr)
        return FALSE;
    if (lphl == nullptr || lphl->dwSize < sizeof(HEAPLIST32)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t index = 0;
    if (!s->walk.Step(restart, s->heaps->size(), index))
        return FALSE;
    lphl->th32ProcessID = s->processId;
    lphl->th32HeapID = (*s->heaps)[index].heapId;
    lphl->dwFlags = index == 0 ? HF32_DEFAULT : 0;
    return TRUE;
}

// Fills the entry with block `index` of the heap; the index rides in the
// entry's reserved field, where Heap32Next finds it.
BOOL YieldBlock(LPHEAPENTRY32 lphe, DWORD processId, ULONG_PTR heapId, size_t index)
{
    std::shared_ptr<const HeapList> heaps = Latest(processId);
    if (!heaps)
        return FALSE;
    for (const HeapInfo &heap : *heaps) {
        if (heap.heapId != heapId)
            continue;
        if (index >= heap.blocks.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        const HeapBlockInfo &block = heap.blocks[index];
        lphe->hHandle = reinterpret_cast<HANDLE>(block.address);
        lphe->dwAddress = block.address;
        lphe->dwBlockSize = block.size;
        lphe->dwFlags = block.flags;
        lphe->dwLockCount = 0;
        lphe->dwResvd = static_cast<DWORD>(index);
        lphe->th32ProcessID = processId;
        lphe->th32HeapID = heapId;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);  // no such heap (any more)
    return FALSE;
}

bool EntryFits(LPHEAPENTRY32 lphe)
{
    if (lphe == nullptr || lphe->dwSize < sizeof(HEAPENTRY32)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

}  // namespace

HANDLE CreateHeapListSnapshot(DWORD processId)
{
    auto heaps = std::make_shared<HeapList>();
    DWORD error = 0;
    if (!CurrentProcessSource().ListHeaps(processId, *heaps, error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto *snapshot = new HeapListSnapshot;
    snapshot->processId = processId;
    snapshot->heaps = heaps;
    Remember(processId, heaps);
    return RegisterObject(snapshot);
}

}  // namespace vdplat

BOOL WINAPI Heap32ListFirst(HANDLE hSnapshot, LPHEAPLIST32 lphl)
{
    return vdplat::YieldHeap(hSnapshot, lphl, true);
}

BOOL WINAPI Heap32ListNext(HANDLE hSnapshot, LPHEAPLIST32 lphl)
{
    return vdplat::YieldHeap(hSnapshot, lphl, false);
}

BOOL WINAPI Heap32First(LPHEAPENTRY32 lphe, DWORD th32ProcessID, ULONG_PTR th32HeapID)
{
    if (!vdplat::EntryFits(lphe))
        return FALSE;
    return vdplat::YieldBlock(lphe, th32ProcessID, th32HeapID, 0);
}

BOOL WINAPI Heap32Next(LPHEAPENTRY32 lphe)
{
    if (!vdplat::EntryFits(lphe))
        return FALSE;
    return vdplat::YieldBlock(lphe, lphe->th32ProcessID, lphe->th32HeapID,
                              static_cast<size_t>(lphe->dwResvd) + 1);
}
