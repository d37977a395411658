// The lengths of the blocks GetFileVersionInfoA filled, by address.
// VerQueryValueA has no size argument; this is how it knows where a block
// ends without trusting any byte inside it.
#ifndef VINDREL_PLATFORM_VERSION_BLOCK_REGISTRY_H
#define VINDREL_PLATFORM_VERSION_BLOCK_REGISTRY_H

#include <cstddef>

namespace version {

// Records a freshly filled block; forgets every earlier block it overlaps
// (that memory now holds this one), and the oldest when too many are kept.
void RememberBlock(const void *block, std::size_t length);

// The length of the block that starts at `block`; false for an address no
// fill started at.
bool LookUpBlock(const void *block, std::size_t *length);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_BLOCK_REGISTRY_H
