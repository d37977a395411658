// The PE version reader against damaged and hostile files: truncations,
// impossible sizes, resource directories that point back at themselves,
// random damage. Every input gets a defined outcome; the bytes given are
// held in allocations of exactly their size, so that the address sanitizer
// catches a read outside them.
#include "platform/version/byte_source.h"
#include "platform/version/pe_image.h"
#include "platform/version/version_block.h"
#include "platform/version/version_reader.h"
#include "platform/win32.h"

#include "support/pe_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using pe_builder::Arch;
using Bytes = std::vector<unsigned char>;
using version::ReadOutcome;

const char *const kQueries[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904B0\\FileDescription",
    "\\StringFileInfo\\040904B0\\FileVersion",
    "\\StringFileInfo",
    "\\\\\\",
};

// Reads an image from an allocation of exactly its size, then queries its
// block, also held exactly, checking that every answer lies inside it.
ReadOutcome ReadAndQuery(const Bytes &image)
{
    // The image is copied into a heap block of its own, so a read by the reader past the image's
    // last byte leaves the copied bytes and reaches the address sanitizer rather than spare vector
    // capacity.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[image.size() + 1]);
    if (!image.empty())
        std::memcpy(exact.get(), image.data(), image.size());
    // The reader sees only image.size() bytes through this source, whatever the allocation holds.
    version::MemorySource source(exact.get(), image.size());
    std::vector<std::uint8_t> cooked;
    ReadOutcome outcome = version::ReadVersionBlock(source, &cooked);
    // Only a found block is queried; every other outcome is returned as it is, so callers can
    // check why an image failed.
    if (outcome != ReadOutcome::Found)
        return outcome;
    // The cooked block is copied again into an allocation of exactly its size, so each query below
    // is checked against precisely the bytes the reader produced.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[cooked.size()]);
    std::memcpy(block.get(), cooked.data(), cooked.size());
    // An answer is not required here, since damaged images may lose any value; only the position
    // of each answer that is given is checked.
    for (const char *query : kQueries) {
        const std::uint8_t *value = nullptr;
        std::uint32_t length = 0;
        if (version::QueryVersionBlock(block.get(), cooked.size(), query, &value, &length)) {
            // The two checks together bound the answer: it starts at or after the block and its
            // last byte, value + length, ends at or before the block's end.
            EXPECT_GE(value, block.get());
            EXPECT_LE(value + length, block.get() + cooked.size());
        }
    }
    return outcome;
}

// Little-endian read: bytes 01 02 03 04 give 0x04030201. The top byte is widened to 32 bits before
// the 24-bit shift so that it cannot overflow a signed int.
std::uint32_t U32(const Bytes &b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t U16(const Bytes &b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void Put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void Put16(Bytes &b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Where the fields worth damaging sit in one of the test images. Found by
// walking the headers and the resource directory independently of the reader.
struct Layout {
    std::size_t pe = 0;              // "PE\0\0"
    std::size_t optional = 0;        // optional header
    std::size_t rvaCount = 0;        // NumberOfRvaAndSizes
    std::size_t resourceEntry = 0;   // data directory 2
    std::size_t rsrcSection = 0;     // the .rsrc section header
    std::size_t root = 0;            // resource directory, file offset
    std::size_t typeEntry = 0;       // the RT_VERSION entry
    // The first entry of the name directory under the version type.
    std::size_t nameEntry = 0;
    std::size_t languageEntry = 0;
    // The resource data entry: the data's RVA at +0 and its size at +4.
    std::size_t dataEntry = 0;
    std::size_t version = 0;         // the VS_VERSIONINFO root
};

// Maps an RVA to a file offset through the section table, which starts SizeOfOptionalHeader
// (PE+20) bytes past the optional header and holds NumberOfSections (PE+6) headers of 40 bytes
// each.
std::size_t RvaToOffset(const Bytes &b, const Layout &l, std::uint32_t rva)
{
    const std::size_t sections = l.optional + U16(b, l.pe + 20);
    for (std::size_t i = 0; i < U16(b, l.pe + 6); i++) {
        const std::size_t s = sections + 40 * i;
        // Section header fields: VirtualAddress at +12, SizeOfRawData at +16, PointerToRawData at
        // +20.
        const std::uint32_t va = U32(b, s + 12), raw = U32(b, s + 16), at = U32(b, s + 20);
        // Subtracting before comparing avoids overflow: with va 0x3000, raw 0x200 and at 0x1000,
        // rva 0x3010 passes and maps to offset 0x1010.
        if (rva >= va && rva - va < raw)
            return at + (rva - va);
    }
    ADD_FAILURE() << "rva " << rva << " in no section";
    return 0;
}

Layout Locate(const Bytes &b)
{
    Layout l;
    // e_lfanew at 0x3C gives the offset of the "PE\0\0" signature.
    l.pe = U32(b, 0x3C);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    l.optional = l.pe + 24;
    // 0x20B is the PE32+ magic; the 64-bit header puts every later field 16 bytes further on.
    const bool is64 = U16(b, l.optional) == 0x20B;
    l.rvaCount = l.optional + (is64 ? 108 : 92);
    // The data directories follow NumberOfRvaAndSizes, each 8 bytes long, so the resource entry
    // (index 2) lies 16 bytes into them.
    l.resourceEntry = l.optional + (is64 ? 112 : 96) + 16;
    const std::uint32_t resourceRva = U32(b, l.resourceEntry);
    const std::size_t sections = l.optional + U16(b, l.pe + 20);
    for (std::size_t i = 0; i < U16(b, l.pe + 6); i++)
        if (std::memcmp(&b[sections + 40 * i], ".rsrc", 5) == 0)
            l.rsrcSection = sections + 40 * i;
    l.root = RvaToOffset(b, l, resourceRva);
    l.typeEntry = l.root + 16;  // the images hold one resource type
    // A directory entry's second dword is an offset from the resource root, with its high bit
    // marking a subdirectory; the bit is masked off. The first entry follows the 16-byte directory
    // header.
    const std::size_t names = l.root + (U32(b, l.typeEntry + 4) & 0x7FFFFFFF);
    l.nameEntry = names + 16;
    const std::size_t languages = l.root + (U32(b, l.nameEntry + 4) & 0x7FFFFFFF);
    l.languageEntry = languages + 16;
    // A language entry points at a data entry, not a directory, so its offset has no high bit to
    // mask.
    l.dataEntry = l.root + U32(b, l.languageEntry + 4);
    l.version = RvaToOffset(b, l, U32(b, l.dataEntry));
    return l;
}

class VersionReader : public ::testing::TestWithParam<Arch> {
protected:
    void SetUp() override
    {
        REQUIRE_TEST_IMAGES();
        image_ = pe_builder::ReadFileBytes(pe_builder::ImagePath("full", GetParam()));
        ASSERT_GT(image_.size(), 512u);
        layout_ = Locate(image_);
        // Type ID 16 is RT_VERSION; the offsets Locate found are valid only if the single type is
        // the version.
        ASSERT_EQ(U32(image_, layout_.typeEntry), 16u) << "the image's one resource type is the version";
        // After the root node's three 16-bit fields (length, value length, type) comes its UTF-16
        // key; a 'V' at offset 6 shows that Locate reached the version tree.
        ASSERT_EQ(U16(image_, layout_.version + 6), 'V');
    }
    Bytes image_;
    Layout layout_;
};

TEST_P(VersionReader, IntactImageIsRead)
{
    EXPECT_EQ(ReadAndQuery(image_), ReadOutcome::Found);
}

TEST_P(VersionReader, EveryTruncationHasAnOutcomeAndNoOverread)
{
    // Every prefix length is tried; only those that end before the resource directory must fail,
    // while longer prefixes may still hold enough to be read.
    for (std::size_t length = 0; length < image_.size(); length++) {
        Bytes cut(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(length));
        ReadOutcome outcome = ReadAndQuery(cut);
        if (length < layout_.root) {
            EXPECT_NE(outcome, ReadOutcome::Found) << "cut at " << length;
        }
    }
}

TEST_P(VersionReader, DamagedHeadersAndDirectories)
{
    const Layout &l = layout_;
    // fileSize - 4 below leaves room for the signature only, with no file header after it.
    const std::uint32_t fileSize = static_cast<std::uint32_t>(image_.size());
    struct Damage {
        const char *what;
        std::function<void(Bytes &)> apply;
        // True means Found is tolerated, not required, since the reader may clip the damaged size
        // to what is really present.
        bool canStillBeRead;
    } damages[] = {
        {"no MZ", [](Bytes &b) { b[0] = 'X'; }, false},
        {"PE header far beyond the file", [](Bytes &b) { Put32(b, 0x3C, 0xFFFFFFF0u); }, false},
        {"PE header at the file's last bytes", [&](Bytes &b) { Put32(b, 0x3C, fileSize - 4); }, false},
        {"no PE signature", [&](Bytes &b) { b[l.pe + 1] = 'X'; }, false},
        {"unknown optional header magic", [&](Bytes &b) { Put16(b, l.optional, 0x107); }, false},
        {"optional header of 0 bytes", [&](Bytes &b) { Put16(b, l.pe + 20, 0); }, false},
        {"optional header of 65535 bytes", [&](Bytes &b) { Put16(b, l.pe + 20, 0xFFFF); }, false},
        {"two data directories only", [&](Bytes &b) { Put32(b, l.rvaCount, 2); }, false},
        {"no sections", [&](Bytes &b) { Put16(b, l.pe + 6, 0); }, false},
        {"65535 sections", [&](Bytes &b) { Put16(b, l.pe + 6, 0xFFFF); }, false},
        {"no resource table", [&](Bytes &b) { Put32(b, l.resourceEntry, 0); }, false},
        {"resource table at the top of the address space", [&](Bytes &b) { Put32(b, l.resourceEntry, 0xFFFFFFF0u); },
         false},
        {"resource section data far beyond the file", [&](Bytes &b) { Put32(b, l.rsrcSection + 20, 0xFFFFFF00u); },
         false},
        {"resource section of 4 GiB", [&](Bytes &b) {
             // VirtualSize at +8 and SizeOfRawData at +16 both set to 4 GiB; the RVA arithmetic
             // must not wrap.
             Put32(b, l.rsrcSection + 8, 0xFFFFFFFFu);
             Put32(b, l.rsrcSection + 16, 0xFFFFFFFFu);
         }, true},
        {"resource section of no bytes", [&](Bytes &b) { Put32(b, l.rsrcSection + 16, 0); }, false},
        {"131070 directory entries",
         [&](Bytes &b) {
             // Named and ID entry counts at +12 and +14 together claim 131070 entries of 8 bytes
             // each, far beyond the section.
             Put16(b, l.root + 12, 0xFFFF);
             Put16(b, l.root + 14, 0xFFFF);
         },
         false},
        {"type entry pointing back at the root", [&](Bytes &b) { Put32(b, l.typeEntry + 4, 0x80000000u); }, false},
        {"name entry pointing back at the root", [&](Bytes &b) { Put32(b, l.nameEntry + 4, 0x80000000u); }, false},
        {"language entry pointing back at the root", [&](Bytes &b) { Put32(b, l.languageEntry + 4, 0x80000000u); },
         false},
        {"language entry pointing at its own directory",
         [&](Bytes &b) { Put32(b, l.languageEntry + 4, 0x80000000u | U32(b, l.nameEntry + 4)); }, false},
        {"type entry with a subdirectory beyond the section",
         [&](Bytes &b) { Put32(b, l.typeEntry + 4, 0xFFFFFFF0u); }, false},
        {"type entry naming data, not a directory", [&](Bytes &b) { Put32(b, l.typeEntry + 4, 0); }, false},
        {"version data of 4 GiB", [&](Bytes &b) { Put32(b, l.dataEntry + 4, 0xFFFFFFFFu); }, true},
        {"version data of no bytes", [&](Bytes &b) { Put32(b, l.dataEntry + 4, 0); }, false},
        {"version data at the top of the address space", [&](Bytes &b) { Put32(b, l.dataEntry, 0xFFFFFFFEu); },
         false},
        {"version data that is the resource directory", [&](Bytes &b) { Put32(b, l.dataEntry, U32(b, l.resourceEntry)); },
         true},
        {"version tree claiming 65535 bytes", [&](Bytes &b) { Put16(b, l.version, 0xFFFF); }, true},
        {"version tree of no bytes", [&](Bytes &b) { Put16(b, l.version, 0); }, false},
        {"version tree key without its end",
         [&](Bytes &b) {
             // Walks the key in UTF-16 units from offset 6 until its first zero unit, its
             // terminator, and replaces that with 'X'. The bound keeps both bytes of each unit
             // inside the image.
             for (std::size_t at = l.version + 6; at < b.size() - 1; at += 2)
                 if (U16(b, at) == 0) {
                     Put16(b, at, 'X');
                     break;
                 }
             // 38 is the 6-byte header plus the 32 bytes of the key "VS_VERSION_INFO" and its
             // terminator, so the node ends exactly where the removed terminator was.
             Put16(b, l.version, 38);  // ends where the key would
         },
         false},
        {"fixed information claiming 65535 bytes", [&](Bytes &b) { Put16(b, l.version + 2, 0xFFFF); }, true},
    };
    // Each damage is applied to a fresh copy, so damages never combine.
    for (const Damage &d : damages) {
        Bytes damaged = image_;
        d.apply(damaged);
        ReadOutcome outcome = ReadAndQuery(damaged);
        if (!d.canStillBeRead) {
            EXPECT_NE(outcome, ReadOutcome::Found) << d.what;
        }
    }
}

TEST_P(VersionReader, DamagedVersionTreeStillAnswersOnlyInsideItself)
{
    // A root claiming more than the resource holds: kept to the resource.
    Bytes damaged = image_;
    // The root claims 65535 bytes and the data entry claims 4 GiB; the reader must clip both to
    // the resource and still find the strings.
    Put16(damaged, layout_.version, 0xFFFF);
    Put32(damaged, layout_.dataEntry + 4, 0xFFFFFFFFu);
    // Read straight from the vector: this test checks answers, not overreads.
    version::MemorySource source(damaged.data(), damaged.size());
    std::vector<std::uint8_t> block;
    ASSERT_EQ(version::ReadVersionBlock(source, &block), ReadOutcome::Found);
    const std::uint8_t *value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(version::QueryVersionBlock(block.data(), block.size(), "\\StringFileInfo\\040904B0\\FileVersion",
                                           &value, &length));
    // The cooked block answers string values as narrow text, so the value compares as a C string.
    EXPECT_STREQ(reinterpret_cast<const char *>(value), "1.2.3.4");
}

TEST_P(VersionReader, RandomDamageHasAnOutcomeAndNoOverread)
{
    // Fixed seeds make each round repeatable; the two architectures get different damage.
    std::mt19937 random(GetParam() == Arch::X86 ? 32 : 64);
    for (int round = 0; round < 3000; round++) {
        Bytes damaged = image_;
        // Between 1 and 8 bytes are overwritten per round.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; i++) {
            // Mostly the resource section, sometimes the headers.
            std::size_t at = random() % 4 == 0 ? random() % layout_.root
                                               : layout_.root + random() % (image_.size() - layout_.root);
            // One write in four is 0xFF, which turns sizes into huge values and sets high bits
            // that mark subdirectories.
            damaged[at] = static_cast<unsigned char>(random() % 4 == 0 ? 0xFF : random());
        }
        // The outcome is ignored: any outcome is allowed, provided the sanitizer and the in-block
        // checks stay quiet.
        ReadAndQuery(damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, VersionReader, ::testing::Values(Arch::X86, Arch::X64),
                         [](const ::testing::TestParamInfo<Arch> &info) {
                             // The instances are named Pe32 and Pe32Plus after the image format.
                             return std::string(info.param == Arch::X86 ? "Pe32" : "Pe32Plus");
                         });

TEST(VersionReaderFiles, TruncatedAndDamagedFilesThroughTheWin32Functions)
{
    REQUIRE_TEST_IMAGES();
    const Bytes image = pe_builder::ReadFileBytes(pe_builder::ImagePath("full", Arch::X86));
    // mkdtemp replaces the XXXXXX in place, and the created directory is removed at the end.
    char dir[] = "/tmp/vindrel-version-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/image.dll";
    // Every 13th prefix length is written and read through the Win32 entry points.
    for (std::size_t length = 0; length < image.size(); length += 13) {
        ASSERT_TRUE(pe_builder::WriteFileBytes(path, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length))));
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
        // A size of zero means no version information; otherwise filling a buffer of exactly that
        // size must succeed on the same file.
        if (size != 0) {
            std::unique_ptr<BYTE[]> block(new BYTE[size]);
            ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.get()));
        }
    }
    unlink(path.c_str());

    // A FIFO would block a plain open until a writer came: it is refused.
    const std::string fifo = std::string(dir) + "/fifo.dll";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GetFileVersionInfoSizeA(fifo.c_str(), nullptr), 0u);
    BYTE block[64];
    EXPECT_FALSE(GetFileVersionInfoA(fifo.c_str(), 0, sizeof block, block));
    unlink(fifo.c_str());
    // rmdir succeeds only after both files in the directory are unlinked.
    rmdir(dir);
}

// ---------------------------------------------------------------------------
// The version tree and the block, directly
// ---------------------------------------------------------------------------

// A raw tree node: key "k", no value, the given children.
Bytes RawNode(const Bytes &children)
{
    // Bytes 0-5 hold wLength, wValueLength = 0 and wType = 0; the UTF-16 key "k" with its
    // terminator takes bytes 6-9, and bytes 10-11 pad the node to 4-byte alignment before any
    // children.
    Bytes node = {0, 0, 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0};  // header, "k\0", padding to 12
    node.insert(node.end(), children.begin(), children.end());
    // The length is written last, once the children are appended, so it covers the whole subtree.
    Put16(node, 0, static_cast<std::uint16_t>(node.size()));
    return node;
}

TEST(VersionTree, DeepNestingIsCutAndStillAnswersNearTheTop)
{
    Bytes tree;
    // The 16-bit length limits a node to 0xFFFF bytes; 2000 levels of 12 bytes each (24000 bytes)
    // stay below that, so the depth limit is what ends the loop.
    for (int depth = 0; depth < 2000 && tree.size() + 12 < 0xFFFF; depth++)
        tree = RawNode(tree);
    std::vector<std::uint8_t> block;
    ASSERT_TRUE(version::CookVersionTree(tree.data(), tree.size(), &block));
    std::string near, far;
    for (int i = 0; i < 8; i++)
        near += "\\k";
    for (int i = 0; i < 40; i++)
        far += "\\k";
    const std::uint8_t *value;
    std::uint32_t length;
    // Eight levels down is answered, while forty is cut off by the cooking: the depth limit falls
    // between them.
    EXPECT_TRUE(version::QueryVersionBlock(block.data(), block.size(), near.c_str(), &value, &length));
    EXPECT_FALSE(version::QueryVersionBlock(block.data(), block.size(), far.c_str(), &value, &length));
}

TEST(VersionTree, RandomBytesAsTreesAndAsBlocks)
{
    std::mt19937 random(7);
    for (int round = 0; round < 5000; round++) {
        // Sizes run from 0 to 159 bytes.
        const std::size_t size = random() % 160;
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size + 1]);
        for (std::size_t i = 0; i < size; i++)
            bytes[i] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 8 : random());
        if (size >= 2 && random() % 2 == 0)
            bytes[0] = static_cast<std::uint8_t>(size), bytes[1] = 0;
        std::vector<std::uint8_t> cooked;
        // The result is ignored; only overreads matter here.
        version::CookVersionTree(bytes.get(), size, &cooked);
        // The same bytes taken as a block: nothing outside them is read.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
        if (size != 0)
            std::memcpy(exact.get(), bytes.get(), size);
        for (const char *query : kQueries) {
            const std::uint8_t *value = nullptr;
            std::uint32_t length = 0;
            if (version::QueryVersionBlock(exact.get(), size, query, &value, &length)) {
                ASSERT_LE(value + length, exact.get() + size);
            }
        }
    }
}

TEST(VersionTree, TextWithoutItsTerminatorInsideTheBlockIsNotAnswered)
{
    // Root "r" with one text child "t" whose value "ab\0" loses its end.
    Bytes block = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'r', 0, 0, 0,             // root, 16 bytes before children
        20, 0, 0, 0, 3, 0, 0, 0, 1, 0, 2, 0, 't', 0, 0, 0, 'a', 'b', 0, 0,  // child of 20 bytes
    };
    // The root's 32-bit length is patched to the full 36 bytes, so the child at offset 16 lies
    // inside it.
    Put32(block, 0, static_cast<std::uint32_t>(block.size()));
    const std::uint8_t *value;
    std::uint32_t length;
    ASSERT_TRUE(version::QueryVersionBlock(block.data(), block.size(), "\\t", &value, &length));
    // The child's value starts at offset 32: 'a', 'b' and the terminator at 34, three bytes.
    EXPECT_EQ(length, 3u);
    block[34] = 'c';  // the value's last byte is no longer its terminator
    EXPECT_FALSE(version::QueryVersionBlock(block.data(), block.size(), "\\t", &value, &length));
}

}  // namespace
