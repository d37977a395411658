// The version layer's one package database, for files without a version
// resource of their own.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H

#include <cstdint>
#include <string>
#include <vector>

namespace version {

// The root whose var/lib/dpkg is read ("/" unless a test names a fixture
// tree); the index is built again from there at the next question.
void SetPackageRoot(const std::string &root);

// The block for the file at `path` made from its owning package's short
// description and version; false when no package answers for it.
bool LoadPackageBlock(const char *path, std::vector<std::uint8_t> *block);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H
