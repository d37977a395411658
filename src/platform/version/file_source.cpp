#include "platform/version/byte_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace version {

FileSource::~FileSource()
{
    if (fd_ >= 0)
        close(fd_);
}

int FileSource::Open(const char *path)
{
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return EINVAL;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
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
