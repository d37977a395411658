/*
 * Builds a version-information block in memory as a tree of nodes, each a 12-byte header, then a
 * NUL-terminated key padded to 4 bytes, then its value and child nodes. BeginNode opens a node and
 * returns its offset, children are appended after it, and EndNode must run for each node only
 * after all its children are written, since it stores the node's total length then. Text values go
 * through ValidUtf8 first.
 */
#include "platform/version/package_block.h"

#include "platform/version/le_bytes.h"

#include <cstdio>

namespace version {

namespace {

// Texts longer than this are cut, so that the whole block stays well inside
// the 8192 bytes callers read it into.
const std::size_t kMaxTextBytes = 1024;

// The length of the well-formed UTF-8 character at s[0], or 0.
std::size_t CharacterLength(std::string_view s)
{
    // Needs a non-empty view. A NUL byte counts as malformed, so it is replaced rather than kept
    // in a text value.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 != 0 && b0 < 0x80)
        return 1;
    std::size_t length;
    std::uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    // Keeps the lead byte's payload bits: for C3 A9, length 2 masks with 0x1F to give 0x03, then
    // (0x03 << 6) | 0x29 gives 0xE9.
    std::uint32_t code = b0 & (0x7F >> length);
    for (std::size_t i = 1; i < length; i++) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past 0x10FFFF and surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void PadTo4(std::vector<std::uint8_t> *block)
{
    while (block->size() % 4 != 0)
        block->push_back(0);
}

// Writes a node's header and key; its value and children follow. Answers
// where the node begins, for EndNode.
std::size_t BeginNode(std::vector<std::uint8_t> *block, std::string_view key, bool text)
{
    // Header: the total length at +0 and the value length at +4 stay 0 until set, the type is at
    // +8 (1 for text), and the key length with its NUL is at +10.
    const std::size_t at = block->size();
    block->resize(at + 12, 0);
    WriteU16(block->data() + at + 8, text ? 1 : 0);
    WriteU16(block->data() + at + 10, static_cast<std::uint16_t>(key.size() + 1));
    block->insert(block->end(), key.begin(), key.end());
    block->push_back(0);
    PadTo4(block);
    return at;
}

void SetValueLength(std::vector<std::uint8_t> *block, std::size_t node, std::size_t length)
{
    WriteU32(block->data() + node + 4, static_cast<std::uint32_t>(length));
}

void EndNode(std::vector<std::uint8_t> *block, std::size_t node)
{
    // Measures from the node's start to the current end, so every child and all padding written so
    // far are included.
    WriteU32(block->data() + node, static_cast<std::uint32_t>(block->size() - node));
}

void AddText(std::vector<std::uint8_t> *block, std::string_view key, std::string_view value)
{
    const std::size_t node = BeginNode(block, key, true);
    const std::string text = ValidUtf8(value, kMaxTextBytes);
    block->insert(block->end(), text.begin(), text.end());
    block->push_back(0);
    // Counts the text and its NUL, but not the padding after it.
    SetValueLength(block, node, text.size() + 1);
    PadTo4(block);
    EndNode(block, node);
}

}  // namespace

std::string ValidUtf8(std::string_view bytes, std::size_t maxBytes)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    while (!bytes.empty()) {
        const std::size_t length = CharacterLength(bytes);
        // A malformed byte becomes the 3-byte replacement character and only that one byte is
        // skipped. The loop stops before any piece that would pass maxBytes, so no character is
        // ever cut in half.
        const std::string_view piece = length != 0 ? bytes.substr(0, length) : std::string_view(kReplacement, 3);
        if (out.size() + piece.size() > maxBytes)
            break;
        out.append(piece);
        bytes.remove_prefix(length != 0 ? length : 1);
    }
    return out;
}

void BuildPackageBlock(std::string_view description, std::string_view version, std::vector<std::uint8_t> *block)
{
    block->clear();
    const std::size_t root = BeginNode(block, "VS_VERSION_INFO", false);

    const std::size_t strings = BeginNode(block, "StringFileInfo", true);
    char tableKey[9];
    // Language, then code page, in hex with four digits each; snprintf keeps the key inside the 9
    // bytes.
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", kPackageLanguage, kPackageCodePage);
    const std::size_t table = BeginNode(block, tableKey, true);
    AddText(block, "FileDescription", description);
    AddText(block, "FileVersion", version);
    EndNode(block, table);
    EndNode(block, strings);

    const std::size_t vars = BeginNode(block, "VarFileInfo", true);
    const std::size_t translation = BeginNode(block, "Translation", false);
    std::uint8_t pair[4];
    WriteU16(pair, kPackageLanguage);
    WriteU16(pair + 2, kPackageCodePage);
    block->insert(block->end(), pair, pair + 4);
    SetValueLength(block, translation, 4);
    EndNode(block, translation);
    EndNode(block, vars);

    EndNode(block, root);
}

}  // namespace version
