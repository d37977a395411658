#include "platform/kernel/proc_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vdplat {

namespace {

// With `fromStart`, each read names its offset (pread), so a kept descriptor
// is read from the beginning; else reads go on from the file position, which
// for a long file of many lines is the cheaper road. The text ends early at
// the end of a line that a short read ends with (`oneLine`), or at the first
// `fieldEnd` byte (0 to 255; -1: none), which is then looked for a small
// chunk at a time, so the kernel copies out little more than that field.
int ReadWhole(int fd, std::string &out, std::size_t limit, bool oneLine, bool fromStart, int fieldEnd = -1)
{
    out.clear();
    char chunk[16 * 1024];
    const std::size_t chunkSize = fieldEnd >= 0 ? 1024 : sizeof chunk;
    while (out.size() < limit) {
        std::size_t want = chunkSize < limit - out.size() ? chunkSize : limit - out.size();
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
        if (fieldEnd >= 0 && std::memchr(chunk, fieldEnd, static_cast<std::size_t>(got)) != nullptr)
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
    int result = ReadWhole(fd, out, limit, false, false, static_cast<unsigned char>(end));
    close(fd);
    return result;
}

int ReadProcDescriptorFirstField(int fd, std::string &out, std::size_t limit, char end)
{
    return ReadWhole(fd, out, limit, false, true, static_cast<unsigned char>(end));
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
