#include "platform/version/package_file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace version {

int OpenDatabaseFolder(int at, const char *name, bool followLink)
{
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

DatabaseFile::Outcome DatabaseFile::Read(int folder, const char *name, std::size_t maxBytes)
{
    m_size = 0;
    // A link is not followed, whatever it points at. Non-blocking, so that
    // a FIFO put in a file's place cannot hold the open; it is then refused
    // as not regular.
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return Outcome::Failed;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return Outcome::Failed;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        close(fd);
        return Outcome::TooLarge;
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
        return Outcome::Failed;
    m_size = filled;
    return Outcome::Read;
}

void DatabaseFile::Release()
{
    m_data.reset();
    m_capacity = 0;
    m_size = 0;
}

}  // namespace version
