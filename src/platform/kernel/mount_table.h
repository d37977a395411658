// Which files this program may read without waiting on a server. A file on
// a FUSE file system answers only when the process serving it does, and a
// network file system only when its host does; a request already taken by
// either is waited out in the kernel even through SIGKILL, so one read of a
// file there can hold the window, and the program's end, for good. Any
// desktop user can mount a FUSE file system and run a program from it.
//
// The program therefore opens no file that lies on such a file system, nor
// any path whose walk crosses one: the mount table (/proc/self/mountinfo,
// which the kernel answers from memory) says which file system each mount
// is before anything below it is touched. Such files are shown with the
// fallback texts, as a file that cannot be read.
#ifndef VINDREL_PLATFORM_KERNEL_MOUNT_TABLE_H
#define VINDREL_PLATFORM_KERNEL_MOUNT_TABLE_H

#include <string>
#include <string_view>
#include <vector>

namespace vdplat {

struct MountEntry {
    unsigned long long device = 0;  // as st_dev holds it
    std::string point;              // unescaped, as this program sees it
    std::string type;               // "ext4", "fuse.sshfs", ...
};

// True for the file systems whose requests a server outside this machine's
// kernel answers (FUSE, network and cluster file systems), and for autofs,
// whose walk may start a mount.
bool IsFileSystemThatMayNotAnswer(std::string_view type);

// The entries of a mountinfo text; a malformed line is skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// True when reaching `path` in this program's view of the file system walks
// through a mount that may not answer (any mount whose point is `path` or
// one of its folders), or when the mount table cannot be read. A path that
// is not absolute, or holds a "." or ".." component, is true as well: the
// kernel gives none such, and no walk of one is guessed at.
bool PathMayNotAnswer(std::string_view path);

// Reads the table from `path` instead of /proc/self/mountinfo; empty for the
// default (for tests).
void SetMountInfoPathForTests(const std::string &path);

}  // namespace vdplat

#endif
