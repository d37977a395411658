#include "platform/version/package_database.h"

#include "platform/version/package_file_read.h"
#include "platform/version/package_status.h"

#include <algorithm>
#include <sys/stat.h>

namespace version {

namespace {

// Far beyond what any real database holds; a bigger file is refused whole.
const std::size_t kMaxStatusBytes = 256u << 20;
const std::size_t kMaxListBytes = 64u << 20;
const std::size_t kMaxDiversionsBytes = 16u << 20;
// No file on Linux has a longer path.
const std::size_t kMaxPathBytes = 4095;
// Paths are gathered in chunks of this many before they are sorted.
const std::size_t kChunkEntries = 16384;

const std::string_view kDeletedSuffix = " (deleted)";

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

}  // namespace

// Into one array sorted by key, keeping the order of equal keys (the
// packages' status order). Keys are hashes, so the top 16 bits spread them
// evenly: one counting pass places every entry in its bucket, and each bucket
// of a few entries is then sorted on its own. Collected in chunks and placed
// once, the hundred thousand and more paths of a real database are neither
// copied on growth nor cleared before use.
void PackageDatabase::PlaceSorted(const std::vector<std::vector<PathEntry>> &chunks)
{
    std::size_t total = 0;
    for (const auto &chunk : chunks)
        total += chunk.size();
    std::vector<std::uint32_t> starts((1u << 16) + 1, 0);
    for (const auto &chunk : chunks)
        for (const PathEntry &e : chunk)
            starts[(e.key >> 48) + 1]++;
    for (std::size_t i = 1; i < starts.size(); i++)
        starts[i] += starts[i - 1];
    m_paths.reset(total != 0 ? new PathEntry[total] : nullptr);
    m_pathCount = total;
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const auto &chunk : chunks)
        for (const PathEntry &e : chunk)
            m_paths[next[e.key >> 48]++] = e;
    const auto byKey = [](const PathEntry &a, const PathEntry &b) { return a.key < b.key; };
    for (std::size_t bucket = 0; bucket + 1 < starts.size(); bucket++) {
        PathEntry *first = m_paths.get() + starts[bucket], *last = m_paths.get() + starts[bucket + 1];
        if (last - first > 32) {
            std::stable_sort(first, last, byKey);
            continue;
        }
        for (PathEntry *i = first + 1; i < last; i++)
            for (PathEntry *j = i; j > first && byKey(*j, j[-1]); j--)
                std::swap(*j, j[-1]);
    }
}

PackageDatabase::PackageDatabase(std::string root) : m_root(std::move(root))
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
        if (stat(path.c_str(), &info) == 0) {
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

void PackageDatabase::IndexList(std::uint32_t package, std::string_view text,
                                std::vector<std::vector<PathEntry>> *chunks)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            break;  // a last line without its end was cut short: it may name another file
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.front() != '/' || line.size() > kMaxPathBytes)
            continue;
        if (chunks->empty() || chunks->back().size() == chunks->back().capacity()) {
            chunks->emplace_back();
            chunks->back().reserve(kChunkEntries);
        }
        chunks->back().push_back(PathEntry{PathKey(line, m_aliases), package});
    }
}

void PackageDatabase::Rebuild()
{
    m_packages.clear();
    m_paths.reset();
    m_pathCount = 0;
    m_diversions.clear();
    m_loaded = true;
    // Taken before reading: a change made while we read is seen next time.
    m_stamps = ReadStamps();

    DatabaseFile file;
    if (!m_stamps.status.exists || !file.Read(m_admin + "/status", kMaxStatusBytes)) {
        m_packages.shrink_to_fit();
        return;
    }
    std::vector<StatusEntry> entries = ParseStatusText(file.Text());
    m_aliases.Load(m_root);

    std::vector<std::vector<PathEntry>> chunks;
    for (StatusEntry &entry : entries) {
        if (!StateHasFilesOnDisk(entry.state) || !IsPackageName(entry.name))
            continue;
        std::string list = m_admin + "/info/" + entry.name;
        if (entry.multiArchSame) {
            if (!IsArchitecture(entry.architecture))
                continue;
            list += ":" + entry.architecture;
        }
        list += ".list";
        // A list that cannot be read (gone while a package is removed, or
        // damaged) gives that package no files.
        if (!file.Read(list, kMaxListBytes))
            continue;
        const auto index = static_cast<std::uint32_t>(m_packages.size());
        m_packages.push_back(Package{std::move(entry.name), std::move(entry.synopsis), std::move(entry.version)});
        IndexList(index, file.Text(), &chunks);
    }
    PlaceSorted(chunks);
    m_packages.shrink_to_fit();

    if (m_stamps.diversions.exists && file.Read(m_admin + "/diversions", kMaxDiversionsBytes)) {
        for (Diversion &d : ParseDiversionsText(file.Text()))
            m_diversions.push_back(
                DivertedPath{PathKey(d.from, m_aliases), PathKey(d.to, m_aliases), std::move(d.package)});
    }
}

long PackageDatabase::OwnerOf(std::uint64_t key, const std::string *only, const std::string *except) const
{
    const PathEntry *end = m_paths.get() + m_pathCount;
    const PathEntry *at =
        std::lower_bound(static_cast<const PathEntry *>(m_paths.get()), end, key, [](const PathEntry &e, std::uint64_t k) { return e.key < k; });
    for (; at != end && at->key == key; ++at) {
        const std::string &name = m_packages[at->package].name;
        if ((only == nullptr || name == *only) && (except == nullptr || name != *except))
            return static_cast<long>(at->package);
    }
    return -1;
}

bool PackageDatabase::Find(std::string_view path, PackageAnswer *answer)
{
    // The kernel names an executable that was deleted (or replaced by an
    // upgrade) with this suffix; whatever is now at the old path is another
    // file.
    if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes ||
        (path.size() >= kDeletedSuffix.size() && path.ends_with(kDeletedSuffix)))
        return false;
    if (!m_loaded || ReadStamps() != m_stamps)
        Rebuild();
    if (m_pathCount == 0)
        return false;

    const std::uint64_t key = PathKey(path, m_aliases);
    long owner = -1;
    bool diverted = false;
    for (const DivertedPath &d : m_diversions) {
        if (d.toKey == key) {
            // What sits here is the copy of d.from that any other package
            // (every package, for a local diversion) ships.
            owner = OwnerOf(d.fromKey, nullptr, d.package.empty() ? nullptr : &d.package);
            diverted = true;
            break;
        }
        if (d.fromKey == key) {
            // Only the diverting package's own copy stays at its path.
            owner = d.package.empty() ? -1 : OwnerOf(key, &d.package, nullptr);
            diverted = true;
            break;
        }
    }
    if (!diverted)
        owner = OwnerOf(key, nullptr, nullptr);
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
