// Version trees: the VS_VERSIONINFO resource as a PE file stores it (UTF-16
// keys and texts, 16-bit lengths), and the block the version functions hand
// to their caller, a tree of the same shape with keys and texts in UTF-8.
//
// The caller's block, node by node (little-endian, each node at a multiple
// of 4 from the block's start):
//   u32 length        the whole node with its children, a multiple of 4
//   u32 valueLength   bytes of the value; a text's includes its terminator
//   u16 type          1 for text, 0 for binary
//   u16 keyLength     bytes of the key with its terminator
//   key               UTF-8, terminated, padded to 4
//   value             padded to 4
//   children
// The first node is the root. A block cut short keeps answering for every
// node that lies wholly inside what remains.
#ifndef VINDREL_PLATFORM_VERSION_VERSION_BLOCK_H
#define VINDREL_PLATFORM_VERSION_VERSION_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace version {

// Converts a resource's version tree into a block. False when the bytes hold
// no readable root; malformed parts further down are left out.
bool CookVersionTree(const std::uint8_t *raw, std::size_t rawBytes, std::vector<std::uint8_t> *block);

// Finds `path` ("\\StringFileInfo\\040904B0\\FileDescription"; "\\" for the
// root's value; keys matched with A-Z folded) in the first `blockBytes`
// bytes of a block, reading nothing outside them whatever they hold.
bool QueryVersionBlock(const std::uint8_t *block, std::size_t blockBytes, const char *path,
                       const std::uint8_t **value, std::uint32_t *valueLength);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_VERSION_BLOCK_H
