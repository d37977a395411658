// The headers of a PE32 or PE32+ image file: where its resources are, and
// how an address relative to the image maps to bytes of the file.
#ifndef VINDREL_PLATFORM_VERSION_PE_IMAGE_H
#define VINDREL_PLATFORM_VERSION_PE_IMAGE_H

#include "platform/version/byte_source.h"

#include <cstdint>
#include <vector>

namespace version {

struct PeSection {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

struct PeImage {
    bool is64 = false;  // PE32+
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
    std::vector<PeSection> sections;
};

// Reads the DOS stub, the PE headers and the section table. False for
// anything that is not a well-formed PE32/PE32+ file with a resource table.
bool ParsePeImage(const ByteSource &source, PeImage *image);

// How many bytes from rva on the file holds in one section (0 for none), and
// at which file offset they begin.
std::uint64_t BytesAtRva(const PeImage &image, std::uint64_t fileSize, std::uint64_t rva, std::uint64_t *offset);

// Reads [rva, rva + count) of the image from the file; false unless that
// whole range lies in the file data of one section and inside the file.
bool ReadRva(const ByteSource &source, const PeImage &image, std::uint64_t rva, void *out, std::size_t count);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PE_IMAGE_H
