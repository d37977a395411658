// Where a snapshot's walk stands: First restarts it, Next goes on from the
// entry after the last one yielded, until FALSE with ERROR_NO_MORE_FILES; a
// walk the source said fails part-way fails there with that error.
#ifndef VINDREL_PLATFORM_KERNEL_TOOLHELP_WALK_H
#define VINDREL_PLATFORM_KERNEL_TOOLHELP_WALK_H

#include "platform/kernel/handles.h"
#include "platform/kernel/source.h"

#include <cstddef>

namespace vdplat {

struct WalkCursor {
    std::size_t next = 0;  // the entry the next Next yields
    WalkFault fault;

    // The index of the entry to yield now among `count`, the walk moved past
    // it; or false with the last error set.
    bool Step(bool restart, std::size_t count, std::size_t &index)
    {
        index = restart ? 0 : next;
        if (fault.atIndex >= 0 && index == static_cast<std::size_t>(fault.atIndex)) {
            SetLastError(fault.error);
            return false;
        }
        if (index >= count) {
            next = count;
            SetLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        next = index + 1;
        return true;
    }
};

// Whether the caller's entry can take what a walk writes: there, with its
// dwSize at least the structure's. Else false with the last error set:
// ERROR_INVALID_PARAMETER for no entry, ERROR_INSUFFICIENT_BUFFER for one too
// small.
template <class Entry>
bool EntryHolds(const Entry *entry)
{
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (entry->dwSize < sizeof(Entry)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

// The snapshot a walk call names, when the handle is one of that kind and the
// entry holds; else null with the last error set (ERROR_INVALID_HANDLE
// first, then as EntryHolds says).
template <class Snapshot, class Entry>
Snapshot *LookupWalk(HANDLE handle, ObjectKind kind, const Entry *entry)
{
    auto *snapshot = static_cast<Snapshot *>(LookupObject(handle, kind));
    if (snapshot == nullptr || !EntryHolds(entry))
        return nullptr;
    return snapshot;
}

}  // namespace vdplat

#endif
