// The least work the main window's tick can cost when it counts exactly: once
// a second, two counts back to back, each listing /proc and reading every
// process's stat line (through a descriptor kept open from the first time, as
// the program's reader does) to leave the zombies out. No window, no table,
// no paths. The idle benchmark runs it beside the program and top.
//   peer_idle_floor       runs until killed
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct Kept {
    int fd = -1;
    unsigned seenAt = 0;
};

std::unordered_map<long, Kept> g_kept;

int CountOnce(unsigned pass)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    char line[4096];
    int count = 0;
    while (struct dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        Kept &kept = g_kept[pid];
        kept.seenAt = pass;
        ssize_t length = kept.fd >= 0 ? pread(kept.fd, line, sizeof line - 1, 0) : -1;
        if (length <= 0) {
            if (kept.fd >= 0)
                close(kept.fd);
            char path[64];
            std::snprintf(path, sizeof path, "%ld/stat", pid);
            kept.fd = openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC);
            length = kept.fd >= 0 ? pread(kept.fd, line, sizeof line - 1, 0) : -1;
        }
        if (length <= 0)
            continue;
        line[length] = '\0';
        const char *close = std::strrchr(line, ')');
        if (close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X')
            count++;
    }
    closedir(proc);
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        if (it->second.seenAt != pass) {
            if (it->second.fd >= 0)
                close(it->second.fd);
            it = g_kept.erase(it);
        } else {
            ++it;
        }
    }
    return count;
}

}  // namespace

int main()
{
    struct rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    volatile int sink = 0;
    for (unsigned pass = 1;; pass += 2) {
        sink = CountOnce(pass) + CountOnce(pass + 1);
        sleep(1);
    }
    (void)sink;
}
