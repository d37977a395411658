#include "platform/kernel/mapped_files.h"

#include <ctime>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vdplat {

namespace {

// How long a sighting counts: longer than any dialog's routines take, and
// the list's records are seen again every tick while their process lives.
constexpr unsigned kKeptSeconds = 300;

// A path is kept by a 64-bit hash of its text, and a file by a 64-bit mix of
// its device and inode: two paths that share a hash only share their
// sightings, which can make a check answer Different, never Same.
struct Sighting {
    unsigned long long file;
    unsigned seen;       // when `file` was last seen at the path
    unsigned otherSeen;  // when another file was last seen at the path; 0: never
};

std::mutex g_lock;
std::unordered_map<unsigned long long, Sighting> g_paths;
std::size_t g_keptAfterPrune = 0;

unsigned Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<unsigned>(now.tv_sec) + 1;  // 0 stays "never"
}

unsigned long long FileKey(unsigned long long device, unsigned long long inode)
{
    unsigned long long x = device * 0x9E3779B97F4A7C15ull ^ inode;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return x;
}

bool IsRecent(unsigned when, unsigned now)
{
    return when != 0 && now - when <= kKeptSeconds;
}

// Drops what has not been seen lately, once the table has doubled since the
// last time. Called with the lock held.
void PruneIfGrown(unsigned now)
{
    if (g_paths.size() < 4096 || g_paths.size() < 2 * g_keptAfterPrune)
        return;
    std::erase_if(g_paths, [now](const auto &entry) {
        return !IsRecent(entry.second.seen, now) && !IsRecent(entry.second.otherSeen, now);
    });
    g_paths.rehash(0);
    g_keptAfterPrune = g_paths.size();
}

}  // namespace

MappedFileSightings::MappedFileSightings() : m_hold(g_lock), m_now(Now()) {}

void MappedFileSightings::Record(std::string_view path, const FileIdentity &identity)
{
    if (!identity.known || path.empty())
        return;
    const unsigned long long key = std::hash<std::string_view>()(path);
    const unsigned long long file = FileKey(identity.device, identity.inode);
    auto [it, added] = g_paths.try_emplace(key, Sighting{file, m_now, 0});
    if (added) {
        PruneIfGrown(m_now);
        return;
    }
    Sighting &s = it->second;
    if (s.file != file) {
        // The latest file is the one kept; the other stays a reason for doubt
        // while it was seen lately.
        if (IsRecent(s.seen, m_now))
            s.otherSeen = m_now;
        s.file = file;
    }
    s.seen = m_now;
}

void RecordMappedFile(std::string_view path, const FileIdentity &identity)
{
    MappedFileSightings().Record(path, identity);
}

MappedFileCheck CheckMappedFile(std::string_view path, unsigned long long device, unsigned long long inode)
{
    const unsigned long long key = std::hash<std::string_view>()(path);
    const unsigned now = Now();
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_paths.find(key);
    if (found == g_paths.end() || !IsRecent(found->second.seen, now))
        return MappedFileCheck::NotSeen;
    const Sighting &s = found->second;
    if (IsRecent(s.otherSeen, now) || s.file != FileKey(device, inode))
        return MappedFileCheck::Different;
    return MappedFileCheck::Same;
}

void ForgetMappedFiles()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_paths.clear();
    g_paths.rehash(0);
    g_keptAfterPrune = 0;
}

}  // namespace vdplat
