// A small package database made in a temporary folder: ROOT/var/lib/dpkg
// with a status file, file lists and diversions, and, when asked, the
// merged-/usr links at ROOT/bin, ROOT/lib and so on. Also what this machine's
// own database says of a package, asked of its query tool.
#ifndef VINDREL_TESTS_SUPPORT_FIXTURE_DPKG_H
#define VINDREL_TESTS_SUPPORT_FIXTURE_DPKG_H

#include "support/temp_dir.h"

#include <optional>
#include <string>
#include <vector>

namespace vdtest {

struct FixturePackage {
    std::string name;
    std::string version = "1.0-1";
    std::string description = "A fixture package";
    std::string state = "installed";
    std::string architecture = "amd64";
    bool multiArchSame = false;
};

class FixtureDpkg {
public:
    const std::string &Root() const { return m_dir.Path(); }
    std::string Admin() const { return Root() + "/var/lib/dpkg"; }
    // ROOT/NAME -> usr/NAME for each name.
    void MergeUsr(const std::vector<std::string> &names);
    // The paragraph of a package as the status file holds it.
    static std::string Paragraph(const FixturePackage &package);
    // Replaces the status file (through a new file renamed over it, as the
    // database's own tool writes it).
    void WriteStatus(const std::string &text);
    // info/FILE with the given bytes (FILE as "bash.list").
    void WriteInfoFile(const std::string &file, const std::string &bytes);
    // The paragraphs of `packages` as the status file, and for each the list
    // of `paths` (one a line) under the name the database gives it.
    void Install(const std::vector<std::pair<FixturePackage, std::vector<std::string>>> &packages);
    void WriteDiversions(const std::string &text);

private:
    TempDir m_dir;
};

struct InstalledPackage {
    std::string summary;
    std::string version;
};

// The short description and version this machine's database records for
// `package` (as "libc6:amd64"), asked of dpkg-query; nothing when there is
// no such tool or package.
std::optional<InstalledPackage> QueryInstalledPackage(const std::string &package);

// This machine's own architecture name, as its package tool says it.
std::string NativeArchitecture();

}  // namespace vdtest

#endif
