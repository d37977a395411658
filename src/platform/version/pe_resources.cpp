#include "platform/version/pe_resources.h"

#include "platform/version/le_bytes.h"

namespace version {

namespace {

const std::uint32_t kVersionType = 16;
const std::uint32_t kVersionName = 1;
const std::uint32_t kHighBit = 0x80000000u;
const std::size_t kDirectoryBytes = 16;
const std::size_t kEntryBytes = 8;
const std::size_t kMaxVersionBytes = 0xFFFF;

struct Entry {
    std::uint32_t name;  // an id, or with the high bit a name's offset
    std::uint32_t target;  // with the high bit a subdirectory, else a data entry
};

// The entries of the directory at `offset` from the start of the resources.
bool ReadDirectory(const ByteSource &source, const PeImage &image, std::uint32_t offset, std::vector<Entry> *entries)
{
    std::uint8_t header[kDirectoryBytes];
    const std::uint64_t at = static_cast<std::uint64_t>(image.resourceRva) + offset;
    if (!ReadRva(source, image, at, header, sizeof header))
        return false;
    const std::size_t count = static_cast<std::size_t>(ReadU16(header + 12)) + ReadU16(header + 14);
    std::vector<std::uint8_t> raw(count * kEntryBytes);
    if (!ReadRva(source, image, at + kDirectoryBytes, raw.data(), raw.size()))
        return false;
    entries->clear();
    for (std::size_t i = 0; i < count; i++)
        entries->push_back({ReadU32(raw.data() + i * kEntryBytes), ReadU32(raw.data() + i * kEntryBytes + 4)});
    return true;
}

bool IsSubdirectory(const Entry &entry)
{
    return (entry.target & kHighBit) != 0;
}

std::uint32_t SubdirectoryOffset(const Entry &entry)
{
    return entry.target & ~kHighBit;
}

}  // namespace

bool FindVersionResource(const ByteSource &source, const PeImage &image, std::vector<std::uint8_t> *data)
{
    std::vector<Entry> entries;

    // Level 1: the resource type.
    if (!ReadDirectory(source, image, 0, &entries))
        return false;
    bool found = false;
    std::uint32_t typeDirectory = 0;
    for (const Entry &entry : entries)
        if (entry.name == kVersionType && IsSubdirectory(entry)) {
            typeDirectory = SubdirectoryOffset(entry);
            found = true;
            break;
        }
    if (!found)
        return false;

    // Level 2: the resource's name; 1 is the version resource proper.
    if (!ReadDirectory(source, image, typeDirectory, &entries) || entries.empty())
        return false;
    Entry name = entries.front();
    for (const Entry &entry : entries)
        if (entry.name == kVersionName) {
            name = entry;
            break;
        }
    if (!IsSubdirectory(name))
        return false;

    // Level 3: the language; the first one is taken.
    if (!ReadDirectory(source, image, SubdirectoryOffset(name), &entries) || entries.empty())
        return false;
    const Entry language = entries.front();
    if (IsSubdirectory(language))
        return false;

    // The data entry: an image address (not a resource offset) and a size.
    std::uint8_t dataEntry[16];
    if (!ReadRva(source, image, static_cast<std::uint64_t>(image.resourceRva) + language.target, dataEntry,
                 sizeof dataEntry))
        return false;
    // A size reaching past the section's file data keeps what the file holds;
    // the tree's own lengths then say what is missing.
    const std::uint32_t dataRva = ReadU32(dataEntry);
    std::uint64_t size = ReadU32(dataEntry + 4);
    if (size > kMaxVersionBytes)
        size = kMaxVersionBytes;
    std::uint64_t offset = 0;
    const std::uint64_t available = BytesAtRva(image, source.Size(), dataRva, &offset);
    if (size > available)
        size = available;
    if (size == 0)
        return false;
    data->assign(static_cast<std::size_t>(size), 0);
    return source.Read(offset, data->data(), data->size());
}

}  // namespace version
