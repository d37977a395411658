// Where a snapshot's walk stands: First restarts it, Next goes on from the
// entry after the last one yielded, until FALSE with ERROR_NO_MORE_FILES; a
// walk the source said fails part-way fails there with that error.
#ifndef VINDREL_PLATFORM_KERNEL_TOOLHELP_WALK_H
#define VINDREL_PLATFORM_KERNEL_TOOLHELP_WALK_H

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

}  // namespace vdplat

#endif
