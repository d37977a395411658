/*
 * Keeps executable paths between snapshots and sweeps out vanished processes: Find and Remember
 * mark an entry seen, and ForgetUnseen erases unmarked entries and clears the mark on the rest.
 */
#include "platform/kernel/procfs_exe_cache.h"

#include <map>
#include <memory>

namespace vdplat {

const std::string *ExePathCache::Find(DWORD processId, unsigned long long startTime,
                                      const std::string &statName)
{
    auto it = m_entries.find(processId);
    // A changed start time or name means another process; that entry stays until Remember
    // overwrites it or the sweep drops it.
    if (it == m_entries.end() || it->second.startTime != startTime || it->second.statName != statName)
        return nullptr;
    it->second.seen = true;
    return &it->second.exePath;
}

void ExePathCache::Remember(DWORD processId, unsigned long long startTime, const std::string &statName,
                            const std::string &exePath)
{
    m_entries[processId] = Entry{startTime, statName, exePath, true};
}

void ExePathCache::ForgetUnseen()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.seen) {
            it = m_entries.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
}

ExePathCache &ExePathCacheFor(const std::string &procRoot)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<ExePathCache>> caches;
    std::lock_guard<std::mutex> hold(lock);
    // Entries are never erased and each cache has its own allocation, so the returned reference
    // stays valid; this mutex guards only the map.
    std::unique_ptr<ExePathCache> &cache = caches[procRoot];
    if (!cache)
        cache = std::make_unique<ExePathCache>();
    return *cache;
}

}  // namespace vdplat
