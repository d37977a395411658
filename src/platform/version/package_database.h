// Which installed package owns a file, from the package database's own files
// under ROOT/var/lib/dpkg: the status file (each package's state, version and
// short description), each package's file list (info/NAME.list, or
// info/NAME:ARCH.list for a package installed once per architecture) and the
// diversions. Read whole on first use into an index of every listed path;
// read again when any of them changed, so that a package installed while the
// program runs is seen at the next question. Reading a large database takes
// seconds: Rebuild can be run away from the window (package_lookup.cpp does)
// and told to stop early, and Answer then asks the index alone, so that a
// question never waits for the files to be read. The files are outside input:
// links are not followed, only regular files are read, and a database
// larger than the limits below is refused whole (one line on standard
// error), so that no file is described from it.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H

#include "platform/version/package_index.h"
#include "platform/version/package_paths.h"

#include <cstdint>
#include <functional>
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

// How much of a database is indexed, each several times what a large real
// system holds (a desktop system: 900 packages, 170,000 listed paths, 10 MB
// of lists, a status file of 0.8 MB, a dozen diversions).
struct PackageIndexLimits {
    std::size_t statusBytes = 64u << 20;
    std::size_t packages = 20000;         // packages with their files on disk
    std::size_t listedPaths = 1000000;    // lines naming a path, over every list
    std::size_t listBytes = 64u << 20;    // over every list
    std::size_t diversions = 20000;
    std::size_t diversionsBytes = 4u << 20;
    bool sameHashForAll = false;          // every path name hashed alike, for tests
};

class PackageDatabase {
public:
    explicit PackageDatabase(std::string root = "/", PackageIndexLimits limits = {});

    // The package that owns the file at `path`, an absolute path as the
    // kernel reports it. False when there is no database, no package with
    // its files on disk lists the path, the owner has no short description
    // or no version, or the path names a deleted file.
    bool Find(std::string_view path, PackageAnswer *answer);

    // Reads the database again, as it stands now, into the index. keepGoing,
    // when given, is asked now and then while reading (first once the status
    // file is in memory); when it answers false the reading stops and the
    // index is left empty and not current.
    void Rebuild(const std::function<bool()> &keepGoing = {});
    // Whether the index was read from the database as it stands now: no file
    // of it changed since.
    bool Current() const { return m_loaded && ReadStamps() == m_stamps; }
    // Find from the index as it is, without looking at the database.
    bool Answer(std::string_view path, PackageAnswer *answer);

    // How many (path, package) pairs the index holds (after a Find).
    std::size_t IndexedPaths() const { return m_index.Pairs(); }
    // Whether the database was found over the limits at the last reading.
    bool Refused() const { return m_refused; }
    // Whether standard error was told so; an index read in place of another
    // of the same database takes this over, so it is said once.
    bool ToldRefused() const { return m_toldRefused; }
    void SetToldRefused(bool told) { m_toldRefused = told; }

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
    struct DivertedPath {
        std::string from, to;  // in the /usr form
        std::string package;   // empty: every package's copy is diverted
        std::uint32_t fromPath = PathIndex::kNone;
    };

    Stamps ReadStamps() const;
    // False when the database is over the limits, or the reading was stopped.
    bool ReadDatabase();
    bool IndexList(std::uint32_t package, std::string_view text, std::size_t *listed);
    // Asks keepGoing; false once it said stop.
    bool KeepGoing();
    bool ReadDiversions(int admin);
    // The first diversion (in file order) whose `to` (or `from`) is `form`.
    const DivertedPath *DiversionTo(std::string_view form) const;
    const DivertedPath *DiversionFrom(std::string_view form) const;
    // The first package (in status order) that lists `path`, is named `only`
    // when that is given, and is not named `except` when that is given; -1
    // for none.
    long OwnerOf(std::uint32_t path, const std::string *only, const std::string *except) const;

    std::string m_admin;  // ROOT/var/lib/dpkg
    std::string m_root;
    PackageIndexLimits m_limits;
    bool m_loaded = false;
    bool m_refused = false;
    bool m_toldRefused = false;
    bool m_stopped = false;
    const std::function<bool()> *m_keepGoing = nullptr;  // during Rebuild
    Stamps m_stamps;
    UsrAliases m_aliases;
    std::vector<Package> m_packages;
    PathIndex m_index;
    std::vector<DivertedPath> m_diversions;  // in file order
    std::vector<std::uint32_t> m_byTo, m_byFrom;  // diversion numbers sorted by to, by from
    std::string m_form;  // a path in its /usr form, made again for each path
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_DATABASE_H
