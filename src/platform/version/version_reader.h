// From an image file's bytes to the block the version functions hand out.
#ifndef VINDREL_PLATFORM_VERSION_VERSION_READER_H
#define VINDREL_PLATFORM_VERSION_VERSION_READER_H

#include "platform/version/byte_source.h"

#include <cstdint>
#include <vector>

namespace version {

enum class ReadOutcome {
    Found,
    NotAnImage,  // not a PE32/PE32+ file, or its headers are damaged
    NoVersion,   // an image without a readable version resource
};

ReadOutcome ReadVersionBlock(const ByteSource &source, std::vector<std::uint8_t> *block);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_VERSION_READER_H
