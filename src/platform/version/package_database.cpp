#include "platform/version/package_database.h"

#include "platform/version/package_diversions.h"
#include "platform/version/package_file_read.h"
#include "platform/version/package_status.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace version {

namespace {

// No file on Linux has a longer path.
const std::size_t kMaxPathBytes = 4095;

const std::string_view kDeletedSuffix = " (deleted)";

// The kernel names an executable that was deleted (or replaced by an
// upgrade) with this suffix; whatever is now at the old path is another file.
bool IsAskable(std::string_view path)
{
    return !path.empty() && path.front() == '/' && path.size() <= kMaxPathBytes &&
           !(path.size() >= kDeletedSuffix.size() && path.ends_with(kDeletedSuffix));
}

// How many lines of a list are indexed between two asks whether to go on.
const std::size_t kLinesBetweenAsks = 4096;

// Names as the database writes them into file names: a package name is
// lowercase letters, digits and + - . beginning with a letter or digit; an
// architecture lowercase letters, digits and '-'. Anything else could climb
// out of the info folder, and is no package the database installed.
bool IsPackageName(std::string_view name)
{
    if (name.size() < 2 || name.size() > 200)
        return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.')))
            return false;
    }
    return true;
}

bool IsArchitecture(std::string_view arch)
{
    if (arch.empty() || arch.size() > 50)
        return false;
    for (char c : arch)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Closes a folder it was given at the end of the scope.
class Folder {
public:
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

PackageDatabase::PackageDatabase(std::string root, PackageIndexLimits limits)
    : m_root(std::move(root)), m_limits(limits), m_index(limits.sameHashForAll)
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    m_admin = (m_root == "/" ? "" : m_root) + "/var/lib/dpkg";
}

PackageDatabase::Stamps PackageDatabase::ReadStamps() const
{
    auto stampOf = [](const std::string &path) {
        FileStamp stamp;
        struct stat info;
        // The entry itself: a link put in a file's place is a change too.
        if (lstat(path.c_str(), &info) == 0) {
            stamp.exists = true;
            stamp.device = info.st_dev;
            stamp.inode = info.st_ino;
            stamp.size = static_cast<std::uint64_t>(info.st_size);
            stamp.seconds = info.st_mtim.tv_sec;
            stamp.nanoseconds = info.st_mtim.tv_nsec;
        }
        return stamp;
    };
    // A list file added, removed or replaced changes the info folder.
    return Stamps{stampOf(m_admin + "/status"), stampOf(m_admin + "/info"), stampOf(m_admin + "/diversions")};
}

bool PackageDatabase::KeepGoing()
{
    if (!m_stopped && m_keepGoing != nullptr && !(*m_keepGoing)())
        m_stopped = true;
    return !m_stopped;
}

bool PackageDatabase::IndexList(std::uint32_t package, std::string_view text, std::size_t *listed)
{
    std::size_t at = 0, sinceAsked = 0;
    while (at < text.size()) {
        if (++sinceAsked == kLinesBetweenAsks) {
            sinceAsked = 0;
            if (!KeepGoing())
                return false;
        }
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            break;  // a last line without its end was cut short: it may name another file
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.front() != '/' || line.size() > kMaxPathBytes)
            continue;
        if (++*listed > m_limits.listedPaths)
            return false;
        UsrForm(line, m_aliases, &m_form);
        m_index.Add(m_form, package);
    }
    return true;
}

bool PackageDatabase::ReadDiversions(int admin)
{
    DatabaseFile file;
    switch (file.Read(admin, "diversions", m_limits.diversionsBytes)) {
    case DatabaseFile::Outcome::TooLarge:
        return false;
    case DatabaseFile::Outcome::Failed:
        return true;  // none, or none that can be read
    case DatabaseFile::Outcome::Read:
        break;
    }
    std::vector<Diversion> diversions = ParseDiversionsText(file.Text());
    file.Release();
    if (diversions.size() > m_limits.diversions)
        return false;
    m_diversions.reserve(diversions.size());
    for (Diversion &d : diversions) {
        DivertedPath path;
        UsrForm(d.from, m_aliases, &path.from);
        UsrForm(d.to, m_aliases, &path.to);
        path.package = std::move(d.package);
        path.fromPath = m_index.Find(path.from);
        m_diversions.push_back(std::move(path));
    }
    // Sorted by path, then file order, so the first of equal paths is the
    // one the file names first.
    m_byTo.resize(m_diversions.size());
    for (std::uint32_t i = 0; i < m_byTo.size(); i++)
        m_byTo[i] = i;
    m_byFrom = m_byTo;
    std::stable_sort(m_byTo.begin(), m_byTo.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return m_diversions[a].to < m_diversions[b].to; });
    std::stable_sort(m_byFrom.begin(), m_byFrom.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return m_diversions[a].from < m_diversions[b].from; });
    return true;
}

bool PackageDatabase::ReadDatabase()
{
    Folder admin(OpenDatabaseFolder(AT_FDCWD, m_admin.c_str(), true));
    if (admin.fd() < 0)
        return true;
    DatabaseFile file;
    switch (file.Read(admin.fd(), "status", m_limits.statusBytes)) {
    case DatabaseFile::Outcome::TooLarge:
        return false;
    case DatabaseFile::Outcome::Failed:
        return true;  // no database
    case DatabaseFile::Outcome::Read:
        break;
    }
    if (!KeepGoing())
        return false;
    // The packages with their files on disk, in status order.
    std::vector<Package> packages;
    std::vector<std::string> lists;
    const bool withinLimits = ForEachStatusEntry(file.Text(), [&](StatusEntry &entry) {
        if (!KeepGoing())
            return false;
        if (!StateHasFilesOnDisk(entry.state) || !IsPackageName(entry.name))
            return true;
        std::string list = entry.name;
        if (entry.multiArchSame) {
            if (!IsArchitecture(entry.architecture))
                return true;
            list += ":" + entry.architecture;
        }
        list += ".list";
        if (packages.size() == m_limits.packages)
            return false;
        lists.push_back(std::move(list));
        packages.push_back(Package{std::move(entry.name), std::move(entry.synopsis), std::move(entry.version)});
        return true;
    });
    if (!withinLimits)
        return false;
    m_aliases.Load(m_root);

    Folder info(OpenDatabaseFolder(admin.fd(), "info", false));
    std::size_t listBytes = 0, listed = 0;
    for (std::size_t i = 0; i < lists.size() && info.fd() >= 0; i++) {
        struct stat list;
        if (fstatat(info.fd(), lists[i].c_str(), &list, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(list.st_mode))
            listBytes += static_cast<std::size_t>(list.st_size);
    }
    if (listBytes > m_limits.listBytes)
        return false;
    m_index.Reserve(listBytes);
    listBytes = 0;
    for (std::size_t i = 0; i < packages.size() && info.fd() >= 0; i++) {
        if (!KeepGoing())
            return false;
        const std::size_t room = m_limits.listBytes - listBytes;
        // A list that cannot be read (gone while a package is removed, or
        // damaged) gives that package no files.
        const DatabaseFile::Outcome outcome = file.Read(info.fd(), lists[i].c_str(), room);
        if (outcome == DatabaseFile::Outcome::TooLarge)
            return false;
        if (outcome != DatabaseFile::Outcome::Read)
            continue;
        listBytes += file.Text().size();
        const auto index = static_cast<std::uint32_t>(m_packages.size());
        m_packages.push_back(std::move(packages[i]));
        if (!IndexList(index, file.Text(), &listed))
            return false;
    }
    file.Release();
    m_index.Finish();
    m_packages.shrink_to_fit();
    return ReadDiversions(admin.fd());
}

void PackageDatabase::Rebuild(const std::function<bool()> &keepGoing)
{
    m_packages.clear();
    m_index.Clear();
    m_diversions.clear();
    m_byTo.clear();
    m_byFrom.clear();
    m_loaded = true;
    m_refused = false;
    m_stopped = false;
    // Taken before reading: a change made while we read is seen next time.
    m_stamps = ReadStamps();
    if (!m_stamps.status.exists)
        return;
    m_keepGoing = keepGoing ? &keepGoing : nullptr;
    const bool read = ReadDatabase();
    m_keepGoing = nullptr;
    if (read)
        return;
    // Stopped, or over the limits: nothing is answered from what was read.
    m_loaded = !m_stopped;
    m_refused = !m_stopped;
    m_packages = {};
    m_index.Clear();
    m_index.Finish();
    m_diversions = {};
    m_byTo = {};
    m_byFrom = {};
    m_aliases.Set({});
    if (m_refused && !m_toldRefused) {
        m_toldRefused = true;
        std::fprintf(stderr,
                     "vindrel: the package database in %s is larger than any this program reads; "
                     "no file is described from it\n",
                     m_admin.c_str());
    }
}

const PackageDatabase::DivertedPath *PackageDatabase::DiversionTo(std::string_view form) const
{
    const auto at = std::lower_bound(m_byTo.begin(), m_byTo.end(), form,
                                     [this](std::uint32_t d, std::string_view f) { return m_diversions[d].to < f; });
    return at != m_byTo.end() && m_diversions[*at].to == form ? &m_diversions[*at] : nullptr;
}

const PackageDatabase::DivertedPath *PackageDatabase::DiversionFrom(std::string_view form) const
{
    const auto at = std::lower_bound(m_byFrom.begin(), m_byFrom.end(), form,
                                     [this](std::uint32_t d, std::string_view f) { return m_diversions[d].from < f; });
    return at != m_byFrom.end() && m_diversions[*at].from == form ? &m_diversions[*at] : nullptr;
}

long PackageDatabase::OwnerOf(std::uint32_t path, const std::string *only, const std::string *except) const
{
    for (std::uint32_t package : m_index.Owners(path)) {
        const std::string &name = m_packages[package].name;
        if ((only == nullptr || name == *only) && (except == nullptr || name != *except))
            return static_cast<long>(package);
    }
    return -1;
}

bool PackageDatabase::Find(std::string_view path, PackageAnswer *answer)
{
    if (IsAskable(path) && !Current())
        Rebuild();
    return Answer(path, answer);
}

bool PackageDatabase::Answer(std::string_view path, PackageAnswer *answer)
{
    if (!IsAskable(path) || m_packages.empty())
        return false;

    UsrForm(path, m_aliases, &m_form);
    long owner = -1;
    const DivertedPath *to = DiversionTo(m_form);
    const DivertedPath *from = DiversionFrom(m_form);
    if (to != nullptr && (from == nullptr || to <= from)) {
        // What sits here is the copy of d.from that any other package
        // (every package, for a local diversion) ships.
        owner = OwnerOf(to->fromPath, nullptr, to->package.empty() ? nullptr : &to->package);
    } else if (from != nullptr) {
        // Only the diverting package's own copy stays at its path.
        owner = from->package.empty() ? -1 : OwnerOf(m_index.Find(m_form), &from->package, nullptr);
    } else {
        owner = OwnerOf(m_index.Find(m_form), nullptr, nullptr);
    }
    if (owner < 0)
        return false;
    const Package &package = m_packages[static_cast<std::size_t>(owner)];
    if (package.description.empty() || package.version.empty())
        return false;
    answer->name = package.name;
    answer->description = package.description;
    answer->version = package.version;
    return true;
}

}  // namespace version
