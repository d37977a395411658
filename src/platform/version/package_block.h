// The version block given for a file a package owns, shaped as a version
// resource's (see version_block.h):
//   VS_VERSION_INFO                      no fixed file information
//     StringFileInfo
//       0409FDE9                         US English, UTF-8
//         FileDescription                the package's short description
//         FileVersion                    the package's version
//     VarFileInfo
//       Translation                      0x0409, 65001
// The texts are UTF-8 as the database keeps them, so the translation names
// the UTF-8 code page; bytes that are not UTF-8 become U+FFFD.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_BLOCK_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_BLOCK_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace version {

const std::uint16_t kPackageLanguage = 0x0409;
const std::uint16_t kPackageCodePage = 65001;

// The bytes as valid UTF-8: every byte that does not begin a well-formed
// character, and NUL, becomes U+FFFD; cut to at most maxBytes on a
// character boundary.
std::string ValidUtf8(std::string_view bytes, std::size_t maxBytes);

void BuildPackageBlock(std::string_view description, std::string_view version, std::vector<std::uint8_t> *block);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_BLOCK_H
