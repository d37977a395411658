// What never changes while a process lives, kept from one snapshot to the
// next: its executable path, keyed by id, start time and stat name (an exec
// changes the name; a reused id has another start time). A snapshot of a
// steady machine then costs about one stat read per process.
#ifndef VINDREL_PLATFORM_KERNEL_PROCFS_EXE_CACHE_H
#define VINDREL_PLATFORM_KERNEL_PROCFS_EXE_CACHE_H

#include "platform/win32.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace vdplat {

class ExePathCache {
public:
    // The remembered path of that very process, or null.
    const std::string *Find(DWORD processId, unsigned long long startTime, const std::string &statName);
    void Remember(DWORD processId, unsigned long long startTime, const std::string &statName,
                  const std::string &exePath);
    // Forgets every process not found or remembered since the last call.
    void ForgetUnseen();
    std::size_t Size() const { return m_entries.size(); }

    std::mutex lock;  // held for a whole listing

private:
    struct Entry {
        unsigned long long startTime;
        std::string statName;
        std::string exePath;
        bool seen;
    };
    std::unordered_map<DWORD, Entry> m_entries;
};

// One cache per /proc root: what it holds is true of that tree.
ExePathCache &ExePathCacheFor(const std::string &procRoot);

}  // namespace vdplat

#endif
