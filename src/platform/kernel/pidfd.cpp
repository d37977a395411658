#include "platform/kernel/pidfd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace vdplat {

int PidfdOpen(pid_t pid)
{
    // The kernel makes every pidfd close-on-exec.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool PidfdExited(int pidfd)
{
    // A pidfd turns readable when its process exits.
    struct pollfd entry = {pidfd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

pid_t ParsePidfdInfoPid(std::string_view fdinfo)
{
    std::size_t at = 0;
    while (at < fdinfo.size()) {
        std::size_t end = fdinfo.find('\n', at);
        std::string_view line = fdinfo.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.substr(0, 4) == "Pid:") {
            line.remove_prefix(4);
            while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
                line.remove_prefix(1);
            bool negative = !line.empty() && line[0] == '-';
            if (negative)
                line.remove_prefix(1);
            long value = 0;
            if (line.empty())
                return 0;
            for (char c : line) {
                if (c < '0' || c > '9' || value > 0x7FFFFFFF / 10)
                    return 0;
                value = value * 10 + (c - '0');
            }
            return negative ? -1 : static_cast<pid_t>(value);
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return 0;
}

pid_t PidOfPidfd(int pidfd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    ssize_t length = read(fd, text, sizeof text);
    close(fd);
    if (length <= 0)
        return 0;
    return ParsePidfdInfoPid(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace vdplat
