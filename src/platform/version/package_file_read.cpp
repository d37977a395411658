#include "platform/version/package_file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace version {

bool DatabaseFile::Read(const std::string &path, std::size_t maxBytes)
{
    m_size = 0;
    // Non-blocking, so that a FIFO put in a list file's place cannot hold the
    // open; it is then refused as not regular.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        close(fd);
        return false;
    }
    // One byte more than the size says, to see a file that grew meanwhile.
    const std::size_t expected = static_cast<std::size_t>(info.st_size);
    if (m_capacity < expected + 1) {
        m_capacity = expected + 1 > 2 * m_capacity ? expected + 1 : 2 * m_capacity;
        m_data.reset(new char[m_capacity]);
    }
    std::size_t filled = 0;
    bool ok = true;
    while (filled < expected + 1) {
        const ssize_t n = read(fd, m_data.get() + filled, expected + 1 - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    close(fd);
    // A file that grew while being read is being rewritten in place: refused,
    // and read again at the next look at the database.
    if (!ok || filled > expected)
        return false;
    m_size = filled;
    return true;
}

void DatabaseFile::Release()
{
    m_data.reset();
    m_capacity = 0;
    m_size = 0;
}

}  // namespace version
