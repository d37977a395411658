#include "platform/kernel/proc_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vdplat {

namespace {

// With `fromStart`, each read names its offset (pread), so a kept descriptor
// is read from the beginning; else reads go on from the file position, which
// for a long file of many lines is the cheaper road.
int ReadWhole(int fd, std::string &out, std::size_t limit, bool oneLine, bool fromStart)
{
    out.clear();
    char chunk[16 * 1024];
    while (out.size() < limit) {
        std::size_t want = sizeof chunk < limit - out.size() ? sizeof chunk : limit - out.size();
        ssize_t got = fromStart ? pread(fd, chunk, want, static_cast<off_t>(out.size())) : read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(got));
        if (oneLine && static_cast<std::size_t>(got) < want && chunk[got - 1] == '\n')
            break;
    }
    return 0;
}

// Up to the first `end` byte, a small chunk at a time.
int ReadFirstField(int fd, std::string &out, std::size_t limit, char end, bool fromStart)
{
    out.clear();
    char chunk[1024];
    while (out.size() < limit) {
        std::size_t want = sizeof chunk < limit - out.size() ? sizeof chunk : limit - out.size();
        ssize_t got = fromStart ? pread(fd, chunk, want, static_cast<off_t>(out.size())) : read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(got));
        if (std::memchr(chunk, end, static_cast<std::size_t>(got)) != nullptr)
            break;
    }
    return 0;
}

}  // namespace

int ReadProcDescriptor(int fd, std::string &out, std::size_t limit, bool oneLine)
{
    return ReadWhole(fd, out, limit, oneLine, true);
}

int ReadProcFile(int dirFd, const char *path, std::string &out, std::size_t limit, bool oneLine)
{
    int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int result = ReadWhole(fd, out, limit, oneLine, false);
    close(fd);
    return result;
}

int ReadProcFileFirstField(int dirFd, const char *path, std::string &out, std::size_t limit, char end)
{
    out.clear();
    int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int result = ReadFirstField(fd, out, limit, end, false);
    close(fd);
    return result;
}

int ReadProcDescriptorFirstField(int fd, std::string &out, std::size_t limit, char end)
{
    return ReadFirstField(fd, out, limit, end, true);
}

int ReadProcFileLines(int dirFd, const char *path, const std::function<void(std::string_view)> &onLine,
                      bool &empty)
{
    empty = true;
    int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    char chunk[64 * 1024];
    std::string cut;  // the start of a line the last chunk ended inside
    int result = 0;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        if (got == 0)
            break;
        empty = false;
        std::string_view data(chunk, static_cast<std::size_t>(got));
        std::size_t eol = data.find('\n');
        if (!cut.empty()) {
            if (eol == std::string_view::npos) {
                cut.append(data);
                continue;
            }
            cut.append(data.substr(0, eol));
            onLine(cut);
            cut.clear();
            data.remove_prefix(eol + 1);
            eol = data.find('\n');
        }
        while (eol != std::string_view::npos) {
            onLine(data.substr(0, eol));
            data.remove_prefix(eol + 1);
            eol = data.find('\n');
        }
        cut.assign(data);
    }
    if (result == 0 && !cut.empty())
        onLine(cut);
    close(fd);
    return result;
}

}  // namespace vdplat
