// What the /proc reader keeps about each listed process from one snapshot to
// the next. Of the machine's own /proc, each process is held by a pidfd in
// one epoll set: a pidfd turns readable once its process has exited (a
// zombie, or reaped; a process whose main thread exited while others run is
// not), so one epoll_wait says which of the listed processes ended, without
// reading anything of theirs. Its stat file is kept open too (a read from
// offset 0 gives the state of that moment, and fails once that process has
// been reaped, so a reused id can never read as the old process).
//
// A snapshot reads each process's stat line and executable link (the link is
// read every time: an exec may keep every figure of the stat line, the
// addresses too where address randomisation is off) unless the caller allows
// the last read's figures for a while: the main window's tick does, counting
// twice a second (see SnapshotRound). New processes are always read.
#ifndef VINDREL_PLATFORM_KERNEL_PROCFS_KNOWN_H
#define VINDREL_PLATFORM_KERNEL_PROCFS_KNOWN_H

#include "platform/kernel/source.h"
#include "platform/win32.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vdplat {

struct KnownProcess {
    int pidfd = -1;   // in the store's epoll set; -1 when none is kept
    unsigned long long pidfdToken = 0;  // what the set reports it by
    int statFd = -1;  // kept open; -1 when none is kept
    bool exited = false;  // its pidfd said so: it is a zombie or reaped
    bool seen = false;
    unsigned long long listing = 0;  // the last listing that visited it
    long slot = -1;  // where that listing put it; -1: not listed
    // What the last read found: its link is not worth reading first (a
    // kernel thread has none; another user's cannot be read).
    bool linkUnread = false;
    // What the last read gave, and when (milliseconds of the monotonic
    // clock; 0: never read).
    unsigned long long readAt = 0;
    ProcessInfo last;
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
    void KeepStatDescriptor(KnownProcess &process, int fd);
    void DropStatDescriptor(KnownProcess &process);
    // Keeps `pidfd` for `processId` and adds it to the epoll set; false (the
    // pidfd closed) when the set refuses it.
    bool KeepPidfd(KnownProcess &process, DWORD processId, int pidfd);
    void DropPidfd(KnownProcess &process);
    // Forgets everything known of a process, its descriptors closed: its id
    // may name another process now.
    void Forget(KnownProcess &process);
    // Marks `exited` every kept process whose pidfd turned readable, and
    // answers the ids of those that were not marked yet.
    const std::vector<DWORD> &CollectExited();
    // Starts a listing: the budget is measured once per listing.
    void BeginListing();
    // Forgets (and closes the descriptors of) every process not visited
    // since the last call.
    void ForgetUnseen();
    std::size_t Size() const { return m_entries.size(); }
    // Whether the listing under way has visited `process`.
    bool VisitedNow(const KnownProcess &process) const { return process.listing == m_listing; }
    KnownProcess *Find(DWORD processId);

    std::mutex lock;  // held for a whole listing

private:
    bool OpenEpoll();

    std::unordered_map<DWORD, KnownProcess> m_entries;
    std::size_t m_budget = 0;
    int m_epoll = -1;
    bool m_epollFailed = false;
    unsigned long long m_serial = 0;
    unsigned long long m_listing = 0;
    std::vector<DWORD> m_exited;
};

// One store per /proc root: what it holds is true of that tree.
KnownProcesses &KnownProcessesOf(const std::string &procRoot);
// Descriptors kept open by every store together.
std::size_t KeptDescriptorCount();

// Raises the open-files soft limit to the hard limit, once per run: the
// reader keeps descriptors per process where the limit allows.
void RaiseOpenFilesLimit();

// Milliseconds of the monotonic clock.
unsigned long long MonotonicMilliseconds();

// While one lives (the main window's tick opens one around its work), a
// process snapshot may give, for a process held by a pidfd, the figures and
// path of a read at most `reuseMilliseconds` old, its liveness read now. With
// none open, every snapshot reads every process. Rounds nest: the outermost
// one decides.
class SnapshotRound {
public:
    explicit SnapshotRound(unsigned reuseMilliseconds);
    ~SnapshotRound();
    SnapshotRound(const SnapshotRound &) = delete;
    SnapshotRound &operator=(const SnapshotRound &) = delete;
};

// How old a read the snapshots of this moment may give; 0 outside a round.
unsigned AllowedReadAge();

// How old a read the main window's tick allows: a tick comes every second,
// so every process is read at every other tick, and a rebuild the tick makes
// shows figures at most that old.
constexpr unsigned kTickReadAge = 1500;

}  // namespace vdplat

#endif
