// Feeds arbitrary bytes to the version reader three ways: as an image file,
// as a resource's version tree, and as a block handed to a caller. Built by
// scripts/checks/fuzz_version.sh with clang's libFuzzer, without Qt.
#include "platform/version/byte_source.h"
#include "platform/version/version_block.h"
#include "platform/version/version_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char *const kQueries[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904B0\\FileDescription",
    "\\StringFileInfo\\040904B0\\FileVersion",
    "\\StringFileInfo\\040904b0\\PrivateBuild",
    "\\StringFileInfo",
};

// Queries a block held in an allocation of exactly `length` bytes.
void QueryExactly(const std::uint8_t *bytes, std::size_t length)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length]);
    if (length != 0)
        std::memcpy(block.get(), bytes, length);
    for (const char *query : kQueries) {
        const std::uint8_t *value = nullptr;
        std::uint32_t valueLength = 0;
        if (version::QueryVersionBlock(block.get(), length, query, &value, &valueLength)) {
            if (value < block.get() || value + valueLength > block.get() + length)
                __builtin_trap();
            volatile std::uint8_t sink = 0;
            for (std::uint32_t i = 0; i < valueLength; i++)
                sink = sink ^ value[i];
        }
    }
}

void QueryWholeAndCut(const std::vector<std::uint8_t> &block)
{
    QueryExactly(block.data(), block.size());
    for (std::size_t cut : {block.size() / 2, block.size() / 3, std::size_t{8192}, std::size_t{13}})
        if (cut < block.size())
            QueryExactly(block.data(), cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> block;
    version::MemorySource source(data, size);
    if (version::ReadVersionBlock(source, &block) == version::ReadOutcome::Found)
        QueryWholeAndCut(block);
    if (version::CookVersionTree(data, size, &block))
        QueryWholeAndCut(block);
    QueryExactly(data, size);
    return 0;
}
