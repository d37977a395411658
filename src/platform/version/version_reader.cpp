/*
 * Turns an image file's bytes into a version block in three steps: parse the PE headers, find the
 * version resource, then convert its tree. The block is cleared first, so every failure leaves it
 * empty.
 */
#include "platform/version/version_reader.h"

#include "platform/version/pe_image.h"
#include "platform/version/pe_resources.h"
#include "platform/version/version_block.h"

namespace version {

ReadOutcome ReadVersionBlock(const ByteSource &source, std::vector<std::uint8_t> *block)
{
    block->clear();
    PeImage image;
    if (!ParsePeImage(source, &image))
        return ReadOutcome::NotAnImage;
    std::vector<std::uint8_t> raw;
    if (!FindVersionResource(source, image, &raw) || !CookVersionTree(raw.data(), raw.size(), block))
        return ReadOutcome::NoVersion;
    return ReadOutcome::Found;
}

}  // namespace version
