// Copies of a small shared library, which tests load into their children
// under names of their own.
#ifndef VINDREL_TESTS_SUPPORT_LIBRARY_COPIES_H
#define VINDREL_TESTS_SUPPORT_LIBRARY_COPIES_H

#include <string>

namespace vdtest {

// The resolved path of a small shared library every machine here has.
std::string SmallLibraryPath();
// Copies a file, replacing any at `to`; false on failure.
bool CopyFile(const std::string &from, const std::string &to);

}  // namespace vdtest

#endif
