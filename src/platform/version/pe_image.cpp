/*
 * Reads a PE file's headers through a ByteSource to learn where the resource directory is and what
 * the section table holds. It then maps image addresses to file offsets through the section whose
 * stored bytes cover them. ParsePeImage must fill the PeImage before BytesAtRva or ReadRva can map
 * anything.
 */
#include "platform/version/pe_image.h"

#include "platform/version/le_bytes.h"

namespace version {

namespace {

const std::uint16_t kPe32Magic = 0x10B;
const std::uint16_t kPe32PlusMagic = 0x20B;
const std::uint32_t kResourceDirectoryIndex = 2;
const std::size_t kSectionHeaderBytes = 40;
const std::size_t kFileHeaderBytes = 24;  // "PE\0\0" and the COFF header

}  // namespace

bool ParsePeImage(const ByteSource &source, PeImage *image)
{
    std::uint8_t dos[64];
    if (!source.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    // The signature's offset is taken as it stands; one beyond the file makes the next read fail.
    const std::uint64_t peOffset = ReadU32(dos + 0x3C);

    std::uint8_t header[kFileHeaderBytes];
    if (!source.Read(peOffset, header, sizeof header))
        return false;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return false;
    // Within these 24 bytes, after the 4-byte signature: the section count is at 6 and the
    // optional header's size at 20.
    const std::uint32_t sectionCount = ReadU16(header + 6);
    const std::uint32_t optionalBytes = ReadU16(header + 20);

    // The optional header: magic, then (at a place that depends on the
    // format) the count of data directories and the directories themselves.
    std::uint8_t optional[256] = {};
    // At most 256 bytes are read, and the rest stays zero; the size check below keeps every offset
    // used within the declared header.
    const std::uint32_t optionalRead = optionalBytes < sizeof optional ? optionalBytes : sizeof optional;
    if (optionalRead < 2 || !source.Read(peOffset + kFileHeaderBytes, optional, optionalRead))
        return false;
    const std::uint16_t magic = ReadU16(optional);
    std::uint32_t countAt, directoriesAt;
    if (magic == kPe32Magic) {
        // PE32+ has an 8-byte image base and no base-of-data field, so the count and the
        // directories sit 16 bytes later.
        countAt = 92;
        directoriesAt = 96;
    } else if (magic == kPe32PlusMagic) {
        countAt = 108;
        directoriesAt = 112;
    } else {
        return false;
    }
    // Each directory entry is 8 bytes (address, size), and resources are index 2: for PE32, 96 +
    // 16 = 112.
    const std::uint32_t resourceAt = directoriesAt + 8 * kResourceDirectoryIndex;
    if (optionalBytes < resourceAt + 8 || ReadU32(optional + countAt) <= kResourceDirectoryIndex)
        return false;
    image->is64 = magic == kPe32PlusMagic;
    image->resourceRva = ReadU32(optional + resourceAt);
    image->resourceSize = ReadU32(optional + resourceAt + 4);
    if (image->resourceRva == 0)
        return false;

    // The section table; its length is bounded by the file, since a read
    // past the end fails before anything is allocated for it.
    const std::uint64_t sectionsAt = peOffset + kFileHeaderBytes + optionalBytes;
    const std::uint64_t tableBytes = static_cast<std::uint64_t>(sectionCount) * kSectionHeaderBytes;
    // Written as a subtraction so that sectionsAt + tableBytes is never formed; 65535 sections of
    // 40 bytes fit easily in 64 bits.
    if (sectionCount == 0 || sectionsAt > source.Size() || tableBytes > source.Size() - sectionsAt)
        return false;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(tableBytes));
    if (!source.Read(sectionsAt, table.data(), table.size()))
        return false;
    image->sections.clear();
    image->sections.reserve(sectionCount);
    for (std::uint32_t i = 0; i < sectionCount; i++) {
        const std::uint8_t *s = table.data() + i * kSectionHeaderBytes;
        // The fields are listed in PeSection's order: virtual address at 12, virtual size at 8,
        // raw size at 16 and raw offset at 20.
        image->sections.push_back({ReadU32(s + 12), ReadU32(s + 8), ReadU32(s + 16), ReadU32(s + 20)});
    }
    return true;
}

std::uint64_t BytesAtRva(const PeImage &image, std::uint64_t fileSize, std::uint64_t rva, std::uint64_t *offset)
{
    for (const PeSection &section : image.sections) {
        // Only bytes the file holds: the part of a section beyond its raw
        // data is zero-filled by a loader, not stored.
        std::uint64_t extent = section.rawSize;
        // A virtual size of 0 leaves the raw size as the bound. With raw 0x200 and virtual 0x150,
        // the extent is 0x150.
        if (section.virtualSize != 0 && section.virtualSize < extent)
            extent = section.virtualSize;
        // Compared by subtraction, so virtualAddress + extent never overflows.
        if (rva < section.virtualAddress || rva - section.virtualAddress >= extent)
            continue;
        const std::uint64_t into = rva - section.virtualAddress;
        const std::uint64_t at = static_cast<std::uint64_t>(section.rawOffset) + into;
        // Raw data starting at or past the file's end ends the search with 0; later sections are
        // not tried.
        if (at >= fileSize)
            return 0;
        std::uint64_t available = extent - into;
        // With extent 0x150 and into 0x100, 0x50 bytes remain, cut further when the file ends
        // sooner.
        if (available > fileSize - at)
            available = fileSize - at;
        *offset = at;
        return available;
    }
    return 0;
}

bool ReadRva(const ByteSource &source, const PeImage &image, std::uint64_t rva, void *out, std::size_t count)
{
    std::uint64_t offset = 0;
    const std::uint64_t available = BytesAtRva(image, source.Size(), rva, &offset);
    // The whole count must lie in one section's stored bytes; a range running into the next
    // section is refused.
    return available != 0 && count <= available && source.Read(offset, out, count);
}

}  // namespace version
