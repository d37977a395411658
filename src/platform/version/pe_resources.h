// The walk of a PE image's resource directory down to its version resource.
#ifndef VINDREL_PLATFORM_VERSION_PE_RESOURCES_H
#define VINDREL_PLATFORM_VERSION_PE_RESOURCES_H

#include "platform/version/byte_source.h"
#include "platform/version/pe_image.h"

#include <cstdint>
#include <vector>

namespace version {

// The bytes of the version resource (type 16, preferably name 1, the first
// language), at most 65535 of them: a version tree's length is a 16-bit
// field, so nothing beyond can belong to it. False when there is none or the
// directory is malformed. The walk has three fixed levels, so a directory
// that points back at itself cannot make it loop.
bool FindVersionResource(const ByteSource &source, const PeImage &image, std::vector<std::uint8_t> *data);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PE_RESOURCES_H
