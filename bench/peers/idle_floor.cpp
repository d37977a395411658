// The least work the main window's tick can cost when it counts exactly:
// once a second, two counts back to back. No window, no table, no paths.
// The idle benchmark runs each way beside the program and top.
//   peer_idle_floor            each count lists /proc and reads every
//                              process's stat line (through a descriptor kept
//                              open from the first time) to leave the zombies
//                              out
//   peer_idle_floor pidfd      each count lists /proc and asks one epoll set
//                              of a pidfd per process which have exited (a
//                              pidfd turns readable once its process is a
//                              zombie or reaped); nothing is read
//   peer_idle_floor pidfd-stat the same, and the first count of each second
//                              reads every process's stat line too, as a
//                              snapshot that gives thread counts and parents
//                              must
// Runs until killed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace {

struct Kept {
    int fd = -1;     // stat
    int pidfd = -1;  // in the epoll set
    bool exited = false;
    bool counted = false;
    unsigned seenAt = 0;
};

std::unordered_map<long, Kept> g_kept;
int g_epoll = -1;

void Forget(Kept &kept)
{
    if (kept.fd >= 0)
        close(kept.fd);
    if (kept.pidfd >= 0)
        close(kept.pidfd);
    kept = Kept{};
}

void EraseUnseen(unsigned pass)
{
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        if (it->second.seenAt != pass) {
            Forget(it->second);
            it = g_kept.erase(it);
        } else {
            ++it;
        }
    }
}

bool ReadStat(DIR *proc, long pid, Kept &kept, char (&line)[4096])
{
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
        return false;
    line[length] = '\0';
    return true;
}

// Lists /proc once: each process's Kept, marked seen at `pass`, is handed to
// `visit` with /proc open to read through; answers how many of them `visit`
// counted (returned true for), or -1 when /proc does not open.
template <typename Visit>
int CountListed(unsigned pass, Visit visit)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    int count = 0;
    while (struct dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        Kept &kept = g_kept[pid];
        kept.seenAt = pass;
        if (visit(proc, pid, kept))
            count++;
    }
    closedir(proc);
    return count;
}

int CountByStat(unsigned pass)
{
    char line[4096];
    int count = CountListed(pass, [&line](DIR *proc, long pid, Kept &kept) {
        if (!ReadStat(proc, pid, kept, line))
            return false;
        const char *close = std::strrchr(line, ')');
        return close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
    });
    if (count < 0)
        return -1;
    EraseUnseen(pass);
    return count;
}

// Marks exited every process whose pidfd turned readable; answers how many
// of them this count had counted.
int CollectExited()
{
    int uncounted = 0;
    struct epoll_event events[256];
    int ready;
    while ((ready = epoll_wait(g_epoll, events, 256, 0)) > 0) {
        for (int i = 0; i < ready; i++) {
            auto found = g_kept.find(static_cast<long>(events[i].data.u64));
            if (found == g_kept.end() || found->second.pidfd < 0)
                continue;
            close(found->second.pidfd);
            found->second.pidfd = -1;
            found->second.exited = true;
            if (found->second.counted)
                uncounted++;
        }
        if (ready < 256)
            break;
    }
    return uncounted;
}

int CountByPidfd(unsigned pass, bool readStats)
{
    char line[4096];
    int count = CountListed(pass, [readStats, pass, &line](DIR *proc, long pid, Kept &kept) {
        kept.counted = false;
        if (kept.exited)
            Forget(kept);  // (a zombie is opened again: rare)
        if (kept.pidfd < 0) {
            kept.seenAt = pass;
            kept.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (kept.pidfd < 0)
                return false;
            struct epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = static_cast<unsigned long long>(pid);
            epoll_ctl(g_epoll, EPOLL_CTL_ADD, kept.pidfd, &event);
        }
        if (readStats)
            ReadStat(proc, pid, kept, line);
        kept.counted = true;
        return true;
    });
    if (count < 0)
        return -1;
    count -= CollectExited();
    EraseUnseen(pass);
    return count;
}

}  // namespace

int main(int argc, char **argv)
{
    struct rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const char *mode = argc > 1 ? argv[1] : "stat";
    bool pidfds = std::strncmp(mode, "pidfd", 5) == 0;
    bool stats = std::strcmp(mode, "pidfd-stat") == 0;
    if (pidfds && (g_epoll = epoll_create1(EPOLL_CLOEXEC)) < 0) {
        std::perror("epoll_create1");
        return 1;
    }
    volatile int sink = 0;
    for (unsigned pass = 1;; pass += 2) {
        if (pidfds)
            sink = CountByPidfd(pass, stats) + CountByPidfd(pass + 1, false);
        else
            sink = CountByStat(pass) + CountByStat(pass + 1);
        sleep(1);
    }
    (void)sink;
}
