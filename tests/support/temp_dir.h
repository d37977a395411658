// A temporary folder, removed with everything in it at the end.
#ifndef VINDREL_TESTS_SUPPORT_TEMP_DIR_H
#define VINDREL_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace vdtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // With every symbolic link resolved, as /proc names what lies in it.
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace vdtest

#endif
