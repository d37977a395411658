// Real PE files with version resources for the tests, made by the MinGW
// resource compiler and linker (resource-only DLLs, 32- and 64-bit). They
// are built once per build tree, under VINDREL_BINARY_DIR/test-pe/, and
// shared by every test process; a change to their sources builds them anew.
#ifndef VINDREL_TESTS_SUPPORT_PE_BUILDER_H
#define VINDREL_TESTS_SUPPORT_PE_BUILDER_H

#include <string>
#include <vector>

namespace pe_builder {

enum class Arch { X86, X64 };

struct Images {
    bool ready = false;
    std::string reason;  // why not, when not ready
    std::string dir;
};

// Builds the images on first use; later calls answer the same.
const Images &TestImages();

// The path of one image: names are those of ImageNames().
std::string ImagePath(const std::string &name, Arch arch);
std::vector<std::string> ImageNames();

// The FileDescription the "long" image carries (over 100 bytes of UTF-8).
std::string LongDescription();
// The FileDescription of the "unicode" image, as UTF-8.
std::string UnicodeDescription();

std::vector<unsigned char> ReadFileBytes(const std::string &path);
bool WriteFileBytes(const std::string &path, const std::vector<unsigned char> &bytes);

}  // namespace pe_builder

// Skips the current test, saying why, when the images cannot be made here.
#define REQUIRE_TEST_IMAGES()                                                  \
    do {                                                                       \
        if (!pe_builder::TestImages().ready)                                   \
            GTEST_SKIP() << pe_builder::TestImages().reason;                   \
    } while (0)

#endif  // VINDREL_TESTS_SUPPORT_PE_BUILDER_H
