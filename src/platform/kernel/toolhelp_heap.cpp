// Heap-list snapshots, their walk, and the block walk.
//
// Heap32First/Heap32Next name a process and a heap but no snapshot. They are
// served from the newest heap-list snapshot of that process still open, so
// walking every heap of a process costs one read of its heaps, not one per
// heap or block; that list is freed when its snapshot is closed. With no
// snapshot of the process open, each call reads the heaps as they are then.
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

// The heap lists of the open snapshots, per process, oldest first. Not
// owned: each lives exactly as long as its snapshot.
std::mutex g_openLock;
std::map<DWORD, std::vector<std::weak_ptr<const HeapList>>> g_open;

void RememberOpen(DWORD processId, const std::shared_ptr<const HeapList> &heaps)
{
    std::lock_guard<std::mutex> hold(g_openLock);
    for (auto it = g_open.begin(); it != g_open.end();) {
        auto &lists = it->second;
        std::erase_if(lists, [](const std::weak_ptr<const HeapList> &list) { return list.expired(); });
        it = lists.empty() ? g_open.erase(it) : std::next(it);
    }
    g_open[processId].push_back(heaps);
}

// The heaps of the newest open snapshot of that process; else read now.
std::shared_ptr<const HeapList> HeapsToWalk(DWORD processId)
{
    {
        std::lock_guard<std::mutex> hold(g_openLock);
        auto it = g_open.find(processId);
        if (it != g_open.end())
            for (auto list = it->second.rbegin(); list != it->second.rend(); ++list)
                if (auto heaps = list->lock())
                    return heaps;
    }
    auto heaps = std::make_shared<HeapList>();
    DWORD error = 0;
    if (!CurrentProcessSource().ListHeaps(processId, *heaps, error)) {
        SetLastError(error);
        return nullptr;
    }
    return heaps;
}

BOOL YieldHeap(HANDLE snapshot, LPHEAPLIST32 lphl, bool restart)
{
    auto *s = LookupWalk<HeapListSnapshot>(snapshot, ObjectKind::HeapSnapshot, lphl);
    if (s == nullptr)
        return FALSE;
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
    std::shared_ptr<const HeapList> heaps = HeapsToWalk(processId);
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
    RememberOpen(processId, heaps);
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
    if (!vdplat::EntryHolds(lphe))
        return FALSE;
    return vdplat::YieldBlock(lphe, th32ProcessID, th32HeapID, 0);
}

BOOL WINAPI Heap32Next(LPHEAPENTRY32 lphe)
{
    if (!vdplat::EntryHolds(lphe))
        return FALSE;
    return vdplat::YieldBlock(lphe, lphe->th32ProcessID, lphe->th32HeapID,
                              static_cast<size_t>(lphe->dwResvd) + 1);
}
