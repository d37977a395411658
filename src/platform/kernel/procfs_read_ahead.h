// Module listings read ahead, on every core, for a walk over the listed
// processes.
//
// The sharing counts and the private size take one module snapshot of each
// listed process in turn, in the order of the listing, and each costs one
// read of that process's maps. Once two snapshots in a row ask for two
// processes that follow one another in the latest listing, a small pool of
// threads reads the rest of that listing's maps, each thread into buffers of
// its own, and the snapshots that follow take what was read instead of
// reading it again. The answers and their order are what reading each one
// at its snapshot would give: a read-ahead listing is taken only while it is
// fresh (read less than two seconds before), at most once, and only for
// the process it was read for; anything else is read when it is asked for.
// A kernel thread has no map: it lists no module and is not read.
#ifndef VINDREL_PLATFORM_KERNEL_PROCFS_READ_AHEAD_H
#define VINDREL_PLATFORM_KERNEL_PROCFS_READ_AHEAD_H

#include "platform/kernel/source.h"

#include <string>
#include <vector>

namespace vdplat {

// The modules one process of the /proc tree at `root` has now, read from
// its maps; FALSE with the Win32 error when they cannot be read.
BOOL ReadProcessModules(const std::string &root, DWORD processId, std::vector<ModuleInfo> &out, DWORD &error);

// The order of the latest listing of `root`, and which entries are kernel
// threads.
void NoteListing(const std::string &root, const std::vector<ProcessInfo> &processes);

// The modules of `processId` for a module snapshot: from a read ahead when
// one is fresh, else read now. May start a read ahead of the processes that
// follow it in the latest listing.
BOOL ListModulesReadingAhead(const std::string &root, DWORD processId, std::vector<ModuleInfo> &out, DWORD &error);

// How many listings were taken from a read ahead since the program started
// (for tests and benchmarks).
unsigned long long ReadAheadTaken();

}  // namespace vdplat

#endif
