// What the /proc reader keeps about each listed process from one snapshot to
// the next: its stat file, kept open (a read from offset 0 gives the state of
// that moment, and fails once that process has exited, so a reused id can
// never read as the old process), and its executable path with what tells the
// same program apart (id, start time, stat name, code and stack addresses: an
// exec places a program anew). A snapshot of a steady machine then costs a
// directory listing and one read per process.
#ifndef VINDREL_PLATFORM_KERNEL_PROCFS_KNOWN_H
#define VINDREL_PLATFORM_KERNEL_PROCFS_KNOWN_H

#include "platform/kernel/proc_stat.h"
#include "platform/kernel/source.h"
#include "platform/win32.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace vdplat {

struct KnownProcess {
    int statFd = -1;  // kept open; -1 when none is kept
    bool pathKnown = false;
    unsigned long long startTime = 0;
    unsigned long long codeStart = 0;
    unsigned long long codeEnd = 0;
    unsigned long long stackStart = 0;
    std::string statName;
    std::string exePath;
    FileIdentity exeIdentity;  // the file exePath named when it was read
    bool seen = false;

    // The remembered path still names what `stat` runs.
    bool PathHolds(const ProcStat &stat) const;
    void RememberPath(const ProcStat &stat, const std::string &path);
};

class KnownProcesses {
public:
    KnownProcesses() = default;
    ~KnownProcesses();
    KnownProcesses(const KnownProcesses &) = delete;
    KnownProcesses &operator=(const KnownProcesses &) = delete;

    // The entry of `processId`, made empty when new; marked seen.
    KnownProcess &Visit(DWORD processId);
    // Whether one more descriptor may be kept open: below the budget the
    // open-files limit leaves once room for everything else is set aside.
    bool MayKeepDescriptor();
    void KeepDescriptor(KnownProcess &process, int fd);
    void DropDescriptor(KnownProcess &process);
    // Starts a listing: the budget is measured once per listing.
    void BeginListing();
    // Forgets (and closes the descriptors of) every process not visited
    // since the last call.
    void ForgetUnseen();
    std::size_t Size() const { return m_entries.size(); }

    std::mutex lock;  // held for a whole listing

private:
    std::unordered_map<DWORD, KnownProcess> m_entries;
    std::size_t m_budget = 0;
};

// One store per /proc root: what it holds is true of that tree.
KnownProcesses &KnownProcessesOf(const std::string &procRoot);
// Descriptors kept open by every store together.
std::size_t KeptDescriptorCount();

// Raises the open-files soft limit to the hard limit, once per run: the
// reader keeps a descriptor per process where the limit allows.
void RaiseOpenFilesLimit();

}  // namespace vdplat

#endif
