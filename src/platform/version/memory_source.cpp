/*
 * Serves reads from a caller's buffer, copying only ranges wholly inside it; an empty read at or
 * before the end succeeds.
 */
#include "platform/version/byte_source.h"

#include <cstring>

namespace version {

bool MemorySource::Read(std::uint64_t offset, void *out, std::size_t count) const
{
    if (offset > size_ || count > size_ - offset)
        return false;
    if (count != 0)
        std::memcpy(out, data_ + offset, count);
    return true;
}

}  // namespace version
