#include "platform/version/block_registry.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace version {

namespace {

// Enough for every buffer a caller keeps at once; an older block is then
// refused rather than read without a known end.
const std::size_t kMaxBlocks = 64;

struct Block {
    std::uintptr_t start;
    std::size_t length;
};

std::mutex g_mutex;
std::vector<Block> &Blocks()
{
    static std::vector<Block> blocks;  // oldest first
    return blocks;
}

}  // namespace

void RememberBlock(const void *block, std::size_t length)
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Block> &blocks = Blocks();
    std::erase_if(blocks, [&](const Block &b) {
        return b.start == start || (b.start < start + length && start < b.start + b.length);
    });
    if (blocks.size() >= kMaxBlocks)
        blocks.erase(blocks.begin());
    blocks.push_back({start, length});
}

bool LookUpBlock(const void *block, std::size_t *length)
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Block &b : Blocks())
        if (b.start == start) {
            *length = b.length;
            return true;
        }
    return false;
}

}  // namespace version
