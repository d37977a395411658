// Which installed package owns a file, from the package database's own files
// under ROOT/var/lib/dpkg: the status file (each package's state, version and
// short description), each package's file list (info/NAME.list, or
// info/NAME:ARCH.list for a package installed once per architecture) and the
// diversions. Read whole on first use into a small index of path hashes;
// read again when any of them changed, so that a package installed while the
// program runs is seen at the next question.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H

#include "platform/version/package_diversions.h"
#include "platform/version/package_paths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace version {

struct PackageAnswer {
    std::string name;
    std::string description;  // the short description
    std::string version;
};

class PackageDatabase {
public:
    explicit PackageDatabase(std::string root = "/");

    // The package that owns the file at `path`, an absolute path as the
    // kernel reports it. False when there is no database, no package with
    // its files on disk lists the path, the owner has no short description
    // or no version, or the path names a deleted file.
    bool Find(std::string_view path, PackageAnswer *answer);

    // How many listed paths the index holds (after a Find).
    std::size_t IndexedPaths() const { return m_pathCount; }

private:
    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileStamp &) const = default;
    };
    struct Stamps {
        FileStamp status, info, diversions;
        bool operator==(const Stamps &) const = default;
    };
    struct Package {
        std::string name, description, version;
    };
    struct PathEntry {
        std::uint64_t key;
        std::uint32_t package;
    };
    struct DivertedPath {
        std::uint64_t fromKey, toKey;
        std::string package;  // empty: every package's copy is diverted
    };

    Stamps ReadStamps() const;
    void Rebuild();
    void IndexList(std::uint32_t package, std::string_view text, std::vector<std::vector<PathEntry>> *chunks);
    void PlaceSorted(const std::vector<std::vector<PathEntry>> &chunks);
    // The first package (in status order) that lists `key`, is named `only`
    // when that is given, and is not named `except` when that is given; -1
    // for none.
    long OwnerOf(std::uint64_t key, const std::string *only, const std::string *except) const;

    std::string m_admin;  // ROOT/var/lib/dpkg
    std::string m_root;
    bool m_loaded = false;
    Stamps m_stamps;
    UsrAliases m_aliases;
    std::vector<Package> m_packages;
    std::unique_ptr<PathEntry[]> m_paths;  // sorted by key, then package
    std::size_t m_pathCount = 0;
    std::vector<DivertedPath> m_diversions;
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H
