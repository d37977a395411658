#include "platform/version/byte_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace version {

namespace {

// The paths asked about come from the kernel (executables, mapped files),
// which gives them with every symlink resolved; they may still name what
// another user placed there (a "NAME (deleted)" path made a link to a
// device, a path from another mount namespace, a process that names itself
// "/dev/..."). So the walk follows no symlink, and uses O_PATH descriptors,
// whose open reaches no driver and no FIFO: nothing is opened for real
// until the file is known to be a regular one.
int OpenPathWithoutSymlinks(const char *path, int *out)
{
    if (path == nullptr || path[0] != '/')
        return ENOENT;
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const char *at = path;
    for (;;) {
        while (*at == '/')
            ++at;
        if (*at == '\0') {
            // The path ends in '/' (or is "/"): it names a folder.
            *out = dir;
            return 0;
        }
        const char *end = std::strchr(at, '/');
        std::string name = end != nullptr ? std::string(at, static_cast<std::size_t>(end - at)) : std::string(at);
        int next = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        int error = next < 0 ? errno : 0;
        close(dir);
        if (next < 0)
            return error;
        struct stat info;
        if (fstat(next, &info) != 0) {
            error = errno;
            close(next);
            return error;
        }
        if (S_ISLNK(info.st_mode)) {
            close(next);
            return ELOOP;
        }
        if (end == nullptr) {
            *out = next;
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) {
            close(next);
            return ENOTDIR;
        }
        dir = next;
        at = end;
    }
}

}  // namespace

FileSource::~FileSource()
{
    if (fd_ >= 0)
        close(fd_);
}

int FileSource::Open(const char *path)
{
    int handle = -1;
    if (int error = OpenPathWithoutSymlinks(path, &handle); error != 0)
        return error;
    struct stat checked;
    if (fstat(handle, &checked) != 0) {
        int error = errno;
        close(handle);
        return error;
    }
    if (!S_ISREG(checked.st_mode) || checked.st_size < 0) {
        close(handle);
        return EINVAL;
    }
    // Reopened through the descriptor, so it is the very file just checked,
    // whatever has been renamed over its path since.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    int fd = open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    int error = fd < 0 ? errno : 0;
    close(handle);
    if (fd < 0)
        return error;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = errno;
        close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_dev != checked.st_dev ||
        info.st_ino != checked.st_ino) {
        close(fd);
        return EINVAL;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
    return 0;
}

bool FileSource::Read(std::uint64_t offset, void *out, std::size_t count) const
{
    if (fd_ < 0 || offset > size_ || count > size_ - offset)
        return false;
    auto *to = static_cast<unsigned char *>(out);
    while (count > 0) {
        ssize_t got = pread(fd_, to, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // shrunk under us, or unreadable
        to += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace version
