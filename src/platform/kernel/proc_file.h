// Reading a /proc file whole. The kernel tells no size, so the text is read
// until the end (or a limit); every reader of /proc goes through here.
#ifndef VINDREL_PLATFORM_KERNEL_PROC_FILE_H
#define VINDREL_PLATFORM_KERNEL_PROC_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vdplat {

// Reads `path` (relative to the directory `dirFd`) into `out`, at most
// `limit` bytes; 0 or the errno. `out` keeps its capacity from one call to
// the next. With `oneLine`, a read that comes back short and ends a line ends
// the text: a stat line is then settled in one read, without the read that
// would see the end. Never for files of many lines (maps), which the kernel
// hands out a page of whole lines at a time.
int ReadProcFile(int dirFd, const char *path, std::string &out, std::size_t limit, bool oneLine);

// The same from an open descriptor, read from offset 0 whatever was read
// before: a /proc file kept open answers afresh each time, and fails (ESRCH)
// once its process has exited and been reaped.
int ReadProcDescriptor(int fd, std::string &out, std::size_t limit, bool oneLine);

// Reads `path` up to the first `end` byte (included) or the end of the file,
// at most `limit` bytes, a small chunk at a time: the first argument of a
// command line, say, without the kernel copying out the rest of it.
int ReadProcFileFirstField(int dirFd, const char *path, std::string &out, std::size_t limit, char end);
// The same from an open descriptor, from offset 0.
int ReadProcDescriptorFirstField(int fd, std::string &out, std::size_t limit, char end);

// Reads `path` line by line, handing each line (without its newline) to
// `onLine` as it comes, so a text of tens of megabytes (the smaps of a
// process of many mappings) is never held whole: only a chunk and a line
// cut at its end. `empty` tells whether the file gave no byte at all.
int ReadProcFileLines(int dirFd, const char *path, const std::function<void(std::string_view)> &onLine,
                      bool &empty);

}  // namespace vdplat

#endif
