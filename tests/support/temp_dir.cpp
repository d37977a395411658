/*
 * Makes a uniquely named folder under TMPDIR, or /tmp when that is unset or empty, and removes it
 * with everything in it on destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace vdtest {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vindrel-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    std::error_code error;
    // When the path cannot be resolved, the name mkdtemp filled in is kept as it is.
    m_path = std::filesystem::canonical(pattern, error).string();
    if (error)
        m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace vdtest
