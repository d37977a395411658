#include "platform/kernel/proc_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vdplat {

int ReadProcFile(int dirFd, const char *path, std::string &out, std::size_t limit, bool oneLine)
{
    int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    out.clear();
    int result = 0;
    char chunk[16 * 1024];
    while (out.size() < limit) {
        std::size_t want = sizeof chunk < limit - out.size() ? sizeof chunk : limit - out.size();
        ssize_t got = read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        if (got == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(got));
        if (oneLine && static_cast<std::size_t>(got) < want && chunk[got - 1] == '\n')
            break;
    }
    close(fd);
    return result;
}

}  // namespace vdplat
