// /proc/PID/smaps: each mapping's maps line followed by "Field:  value kB"
// lines. A heap here is a private, anonymous, writable mapping: the [heap],
// malloc's arenas and large blocks (not the stack, nor file mappings).
#ifndef VINDREL_PLATFORM_KERNEL_PROC_SMAPS_H
#define VINDREL_PLATFORM_KERNEL_PROC_SMAPS_H

#include "platform/kernel/source.h"

#include <string_view>
#include <vector>

namespace vdplat {

// The heaps a smaps text shows, in address order, each identified by its
// start address. Its blocks: one fixed block (LF32_FIXED) of the resident
// anonymous bytes ("Anonymous:"), then one free block (LF32_FREE) of the rest
// of the mapping; a block of no bytes is left out. Malformed lines are
// skipped; a missing or unreadable "Anonymous:" counts as none.
std::vector<HeapInfo> HeapsFromSmaps(std::string_view text);

// The same, one line at a time, for a text read as it comes.
class SmapsHeapReader {
public:
    void TakeLine(std::string_view line);
    std::vector<HeapInfo> Finish();

private:
    std::vector<HeapInfo> m_heaps;
    bool m_inHeap = false;
    HeapInfo m_current;
    ULONG_PTR m_start = 0;
    ULONG_PTR m_end = 0;
    unsigned long long m_anonymous = 0;
};

}  // namespace vdplat

#endif
