/*
 * Turns smaps text into heap records. SmapsHeapReader keeps one pending mapping: each maps line
 * first closes the previous one through FinishHeap, if it was a heap, and the field lines after it
 * may set its resident anonymous size. The last pending heap is emitted only by Finish, so Finish
 * must follow the last line; HeapsFromSmaps splits a whole text on newlines and drives the reader.
 */
#include "platform/kernel/proc_smaps.h"

#include "platform/kernel/proc_maps.h"

namespace vdplat {

namespace {

bool IsHeapMapping(const MapsLine &m)
{
    // Writable, private and backed by no file (inode 0); a [stack] or any other bracketed name
    // then fails the tests below.
    if (m.perms[1] != 'w' || m.perms[3] != 'p' || m.inode != 0)
        return false;
    if (m.path.empty() || m.path == "[heap]")
        return true;
    // A region a program named with PR_SET_VMA_ANON_NAME is still anonymous.
    return m.path.substr(0, 6) == "[anon:";
}

// "Anonymous:      1234 kB" -> bytes; false when the line is not that field.
bool ParseAnonymousLine(std::string_view line, unsigned long long &bytes)
{
    constexpr std::string_view field = "Anonymous:";
    if (line.substr(0, field.size()) != field)
        return false;
    line.remove_prefix(field.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    unsigned long long kib = 0;
    size_t i = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        if (kib > (~0ull >> 10) / 10)
            return false;
        kib = kib * 10 + static_cast<unsigned>(line[i] - '0');
    }
    // The unit must follow as exactly " kB" with nothing after it, so "1234 kB" gives 1234 << 10 =
    // 1263616 bytes.
    if (i == 0 || line.substr(i) != " kB")
        return false;
    bytes = kib << 10;
    return true;
}

void FinishHeap(HeapInfo &heap, ULONG_PTR start, ULONG_PTR end, unsigned long long anonymous,
                std::vector<HeapInfo> &out)
{
    SIZE_T span = end - start;
    // The resident count is clamped to the mapping: a 12288-byte span with 4096 anonymous bytes
    // gives a fixed block of 4096 at start and a free one of 8192 after it.
    SIZE_T fixed = anonymous < span ? static_cast<SIZE_T>(anonymous) : span;
    if (fixed > 0)
        heap.blocks.push_back(HeapBlockInfo{start, fixed, LF32_FIXED});
    if (span > fixed)
        heap.blocks.push_back(HeapBlockInfo{start + fixed, span - fixed, LF32_FREE});
    out.push_back(std::move(heap));
}

}  // namespace

void SmapsHeapReader::TakeLine(std::string_view line)
{
    MapsLine m;
    if (ParseMapsLine(line, m)) {
        if (m_inHeap)
            FinishHeap(m_current, m_start, m_end, m_anonymous, m_heaps);
        m_inHeap = IsHeapMapping(m);
        m_current = HeapInfo{};
        m_current.heapId = m.start;
        m_start = m.start;
        m_end = m.end;
        m_anonymous = 0;
        return;
    }
    unsigned long long bytes;
    if (m_inHeap && ParseAnonymousLine(line, bytes))
        m_anonymous = bytes;
}

std::vector<HeapInfo> SmapsHeapReader::Finish()
{
    if (m_inHeap)
        FinishHeap(m_current, m_start, m_end, m_anonymous, m_heaps);
    // Cleared so that a second Finish does not emit the last heap again.
    m_inHeap = false;
    return std::move(m_heaps);
}

std::vector<HeapInfo> HeapsFromSmaps(std::string_view text)
{
    SmapsHeapReader reader;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        reader.TakeLine(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
    return reader.Finish();
}

}  // namespace vdplat
