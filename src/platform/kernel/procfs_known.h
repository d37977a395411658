// What the /proc reader keeps about each listed process from one snapshot to
// the next. Of the machine's own /proc, each process is held by a pidfd in
// one epoll set: a pidfd turns readable once its process has exited (a
// zombie, or reaped; a process whose main thread exited while others run is
// not), so one epoll_wait says which of the listed processes ended, without
// reading anything of theirs. Its stat file is kept open too (a read from
// offset 0 gives the state of that moment, and fails once that process has
// been reaped, so a reused id can never read as the old process).
//
// Outside the main window's tick a snapshot reads each process's stat line
// and executable link (the link is read every time: an exec may keep every
// figure of the stat line, the addresses too where address randomisation is
// off). Within a tick (see SnapshotRound) a snapshot spares what it can:
// - The set of processes. The kernel counts every task it creates, in every
//   pid namespace (the "processes" line of /proc/stat). When that count has
//   not moved since the last whole listing and no pidfd of the set turned
//   readable, no process was created and none that was listed ended: the
//   last listing is still the set, and /proc is not listed at all. Only where
//   every listed process is held by a pidfd, and the count was seen to move
//   when this program made a thread (a count that stands still, as some
//   containers show it, is never trusted).
// - The figures. The tick rebuilds the list only when the count of processes
//   differs from the count it saw last, which is the count of the last
//   snapshot of a tick whose every process was read in that tick. So a
//   snapshot of that same count gives each process held by a pidfd as last
//   read, its liveness exact now; a snapshot of another count reads every
//   process not yet read in this tick, and becomes that last snapshot. New
//   processes are always read.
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
    // Its /proc folder, opened as a path only, for the reads of its
    // executable link without a lookup of the id; -1 when none is kept.
    int dirFd = -1;
    // Its command line, kept beside the folder where its link cannot be read
    // (another user's process), whose name is then read from it; -1: none.
    int cmdlineFd = -1;
    bool exited = false;  // its pidfd said so: it is a zombie or reaped
    bool seen = false;
    unsigned long long listing = 0;  // the last listing that visited it
    long slot = -1;  // where that listing put it; -1: not listed
    // What the last read found: its link is not worth reading first (a
    // kernel thread has none; another user's cannot be read).
    bool linkUnread = false;
    // What the last read gave, and when (milliseconds of the monotonic
    // clock; 0: never read), in which round (0: outside any).
    unsigned long long readAt = 0;
    unsigned long long readRound = 0;
    ProcessInfo last;
    // Of the same read's stat line: the priority class its policy and nice
    // value give (0 where the line shows no policy), and its times in clock
    // ticks, which a handle opened in the same round is given.
    DWORD priorityClass = 0;
    unsigned long long startTime = 0;
    unsigned long long userTime = 0;
    unsigned long long systemTime = 0;
};

// The last whole listing of a store: the ids in the listing's order, and
// what says whether it still holds.
struct WholeListing {
    bool valid = false;
    std::vector<DWORD> ids;
    // Every one of them held by a pidfd in the epoll set.
    bool allHeld = false;
    // The kernel's count of created tasks, read before the listing began.
    unsigned long long forks = 0;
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
    // A pidfd comes first (without one, every tick must list /proc), then a
    // stat file, then a folder: each of the latter only while room stays
    // for a pidfd of every process (as many as the last listing found or
    // /proc counts, and half as many again) and, for a folder, a stat file.
    bool MayKeepDescriptor();
    bool MayKeepStatDescriptor();
    bool MayKeepDirDescriptor();
    void KeepStatDescriptor(KnownProcess &process, int fd);
    void DropStatDescriptor(KnownProcess &process);
    void KeepDirDescriptor(KnownProcess &process, int fd);
    void DropDirDescriptor(KnownProcess &process);  // its command line's too
    // Kept under the folders' budget (MayKeepDirDescriptor).
    void KeepCmdlineDescriptor(KnownProcess &process, int fd);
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
    // Starts a listing: the budget is measured once per listing, and room
    // is kept for pidfds of as many processes as `expected` (at most how
    // many there are) or the last listing found, whichever is more; stat
    // and folder descriptors kept while there were fewer are let go where
    // that room is wanted now.
    void BeginListing(std::size_t expected);
    // Forgets (and closes the descriptors of) every process not visited
    // since the last call.
    void ForgetUnseen();
    std::size_t Size() const { return m_entries.size(); }
    // Whether the listing under way has visited `process`.
    bool VisitedNow(const KnownProcess &process) const { return process.listing == m_listing; }
    KnownProcess *Find(DWORD processId);
    // The kernel's count of created tasks, read now; false when it cannot
    // be read or is not to be trusted (it did not move when a thread of
    // ours was made, the first time it was read).
    bool ReadForkCount(const std::string &procRoot, unsigned long long &count);
    // Whether no process was created since the last whole listing (the
    // count `forks` read now equals the count read before it) and none of it
    // has exited: then it is the set of processes now.
    bool UnchangedSince(unsigned long long forks);

    std::mutex lock;  // held for a whole listing
    WholeListing whole;
    // The count of processes of the last snapshot made in a round whose
    // every process was read in that round; -1: none yet.
    long fullyReadCount = -1;
    // Snapshots given from the last whole listing without listing /proc, and
    // listings made (for tests and benchmarks).
    unsigned long long unchangedSnapshots = 0;
    unsigned long long listings = 0;

private:
    bool OpenEpoll();
    void DropCmdlineDescriptor(KnownProcess &process);
    std::size_t PidfdReserve() const;
    void ShedOptionalDescriptors();

    std::unordered_map<DWORD, KnownProcess> m_entries;
    std::size_t m_budget = 0;
    int m_epoll = -1;
    bool m_epollFailed = false;
    unsigned long long m_serial = 0;
    unsigned long long m_listing = 0;
    std::vector<DWORD> m_exited;
    std::size_t m_expected = 0;
    std::size_t m_pidfds = 0;
    std::size_t m_statFds = 0;
    std::size_t m_dirFds = 0;
    int m_forkFd = -1;
    bool m_forkCountChecked = false;
    bool m_forkCountTrusted = false;
    std::string m_forkText;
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

// While one lives (the main window's tick opens one around its work),
// snapshots may spare what has not changed, as said above; with none open,
// every snapshot reads every process. A round that reads everything (the
// main window's start opens one around its first capture) spares nothing
// and leaves the tick's state as it was: it only lets the handles its
// capture opens to ask take the figures its snapshot read. Rounds nest: the
// outermost one counts. Each outermost round has a number of its own.
enum class RoundKind { Tick, ReadEverything };

class SnapshotRound {
public:
    explicit SnapshotRound(RoundKind kind = RoundKind::Tick);
    ~SnapshotRound();
    SnapshotRound(const SnapshotRound &) = delete;
    SnapshotRound &operator=(const SnapshotRound &) = delete;
};

// The number of the round open now; 0 outside any.
unsigned long long CurrentRound();
// Whether the round open now is a tick's, which spares what has not changed.
bool CurrentRoundSparesReads();

}  // namespace vdplat

#endif
