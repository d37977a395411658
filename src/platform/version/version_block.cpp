#include "platform/version/version_block.h"

#include "platform/version/le_bytes.h"

#include <cstring>
#include <string>

namespace version {

namespace {

const std::size_t kRawHeaderBytes = 6;
const std::size_t kBlockHeaderBytes = 12;
// Real trees are four levels deep; anything much deeper is not a version tree.
const int kMaxDepth = 16;

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8
// ---------------------------------------------------------------------------

void AppendUtf8(std::string *out, std::uint32_t code)
{
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The UTF-16 text in [at, end) up to its first NUL; a lone surrogate becomes
// U+FFFD. *terminated says whether a NUL was found, *after points past it.
std::string Utf16ToUtf8(const std::uint8_t *raw, std::size_t at, std::size_t end, bool *terminated, std::size_t *after)
{
    std::string out;
    *terminated = false;
    while (at + 2 <= end) {
        std::uint32_t unit = ReadU16(raw + at);
        at += 2;
        if (unit == 0) {
            *terminated = true;
            break;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 <= end) {
            std::uint32_t low = ReadU16(raw + at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 2;
                AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        AppendUtf8(&out, unit);
    }
    *after = at;
    return out;
}

// ---------------------------------------------------------------------------
// Resource tree to block
// ---------------------------------------------------------------------------

void PadTo4(std::vector<std::uint8_t> *block)
{
    while (block->size() % 4 != 0)
        block->push_back(0);
}

// Converts the node at `at`, which may reach no further than `limit`.
// False when no node can be read there (the caller then stops its list).
bool CookNode(const std::uint8_t *raw, std::size_t at, std::size_t limit, int depth, std::vector<std::uint8_t> *block)
{
    if (depth > kMaxDepth || at > limit || limit - at < kRawHeaderBytes)
        return false;
    const std::size_t length = ReadU16(raw + at);
    const std::size_t declaredValue = ReadU16(raw + at + 2);
    const std::uint16_t type = ReadU16(raw + at + 4);
    if (length < kRawHeaderBytes)
        return false;
    // A node claiming more than its parent holds is kept to its parent.
    const std::size_t end = length < limit - at ? at + length : limit;

    bool terminated;
    std::size_t afterKey;
    std::string key = Utf16ToUtf8(raw, at + kRawHeaderBytes, end, &terminated, &afterKey);
    if (!terminated || key.size() + 1 > 0xFFFF)
        return false;

    // A text value's length counts UTF-16 units, a binary one's bytes.
    std::size_t valueAt = AlignUp4(afterKey);
    if (valueAt > end)
        valueAt = end;
    const std::size_t valueBytes = type == 1 ? declaredValue * 2 : declaredValue;
    const std::size_t valueEnd = valueBytes < end - valueAt ? valueAt + valueBytes : end;

    const std::size_t nodeAt = block->size();
    block->resize(nodeAt + kBlockHeaderBytes, 0);
    block->insert(block->end(), key.begin(), key.end());
    block->push_back(0);
    PadTo4(block);
    std::size_t cookedValueBytes;
    if (type == 1) {
        std::size_t ignored;
        std::string text = Utf16ToUtf8(raw, valueAt, valueEnd, &terminated, &ignored);
        block->insert(block->end(), text.begin(), text.end());
        block->push_back(0);
        cookedValueBytes = text.size() + 1;
    } else {
        block->insert(block->end(), raw + valueAt, raw + valueEnd);
        cookedValueBytes = valueEnd - valueAt;
    }
    PadTo4(block);

    std::size_t child = AlignUp4(valueAt + valueBytes);
    while (child < end && end - child >= kRawHeaderBytes) {
        const std::size_t childLength = ReadU16(raw + child);
        if (!CookNode(raw, child, end, depth + 1, block))
            break;
        child = AlignUp4(child + childLength);
    }

    std::uint8_t *header = block->data() + nodeAt;
    WriteU32(header, static_cast<std::uint32_t>(block->size() - nodeAt));
    WriteU32(header + 4, static_cast<std::uint32_t>(cookedValueBytes));
    WriteU16(header + 8, type == 1 ? 1 : 0);
    WriteU16(header + 10, static_cast<std::uint16_t>(key.size() + 1));
    return true;
}

// ---------------------------------------------------------------------------
// Queries on a block
// ---------------------------------------------------------------------------

struct BlockNode {
    std::size_t at;
    std::size_t end;  // within the block
    std::size_t keyAt;
    std::size_t keyBytes;  // without the terminator
    std::size_t valueAt;
    std::size_t valueBytes;
    std::size_t childrenAt;
    bool text;
};

// Reads the node at `at` that may reach no further than `limit` (its
// parent's end, itself within the block).
bool ReadBlockNode(const std::uint8_t *block, std::size_t at, std::size_t limit, BlockNode *node)
{
    if (at > limit || limit - at < kBlockHeaderBytes)
        return false;
    const std::size_t length = ReadU32(block + at);
    const std::size_t valueBytes = ReadU32(block + at + 4);
    const std::size_t keyLength = ReadU16(block + at + 10);
    if (length < kBlockHeaderBytes || keyLength == 0)
        return false;
    node->at = at;
    node->end = length < limit - at ? at + length : limit;  // cut short: what remains
    node->keyAt = at + kBlockHeaderBytes;
    if (keyLength > node->end - node->keyAt)
        return false;
    if (block[node->keyAt + keyLength - 1] != 0)
        return false;
    node->keyBytes = keyLength - 1;
    node->valueAt = AlignUp4(node->keyAt + keyLength);
    node->valueBytes = valueBytes;
    node->text = ReadU16(block + at + 8) == 1;
    if (node->valueAt > node->end)
        node->valueAt = node->end;
    node->childrenAt = valueBytes < node->end - node->valueAt ? AlignUp4(node->valueAt + valueBytes) : node->end;
    return true;
}

bool KeyMatches(const std::uint8_t *key, std::size_t keyBytes, const char *name, std::size_t nameBytes)
{
    if (keyBytes != nameBytes)
        return false;
    for (std::size_t i = 0; i < keyBytes; i++) {
        unsigned char a = key[i], b = static_cast<unsigned char>(name[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace

bool CookVersionTree(const std::uint8_t *raw, std::size_t rawBytes, std::vector<std::uint8_t> *block)
{
    block->clear();
    if (raw == nullptr)
        return false;
    return CookNode(raw, 0, rawBytes, 0, block);
}

bool QueryVersionBlock(const std::uint8_t *block, std::size_t blockBytes, const char *path,
                       const std::uint8_t **value, std::uint32_t *valueLength)
{
    if (block == nullptr || path == nullptr)
        return false;
    BlockNode node;
    if (!ReadBlockNode(block, 0, blockBytes, &node))
        return false;
    const char *p = path;
    for (;;) {
        while (*p == '\\')
            p++;
        if (*p == '\0')
            break;
        const char *nameEnd = p;
        while (*nameEnd != '\0' && *nameEnd != '\\')
            nameEnd++;
        const std::size_t nameBytes = static_cast<std::size_t>(nameEnd - p);
        // Each child takes at least a header's bytes, so the walk ends.
        BlockNode child;
        bool found = false;
        for (std::size_t at = node.childrenAt; ReadBlockNode(block, at, node.end, &child);
             at = AlignUp4(child.end)) {
            if (KeyMatches(block + child.keyAt, child.keyBytes, p, nameBytes)) {
                found = true;
                break;
            }
            if (child.end >= node.end)
                break;
        }
        if (!found)
            return false;
        node = child;
        p = nameEnd;
    }
    // Only a value that lies wholly in the block answers, and a text only with
    // its terminator, so that a caller reading up to it stays inside.
    if (node.valueBytes > node.end - node.valueAt)
        return false;
    if (node.text && (node.valueBytes == 0 || block[node.valueAt + node.valueBytes - 1] != 0))
        return false;
    *value = block + node.valueAt;
    *valueLength = static_cast<std::uint32_t>(node.valueBytes);
    return true;
}

}  // namespace version
