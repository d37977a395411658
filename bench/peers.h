// What the benchmarks measure the program's snapshot beside: a minimal
// /proc reader (list /proc, read each stat, and optionally each executable
// link) and `ps` listing the same fields.
#ifndef VINDREL_BENCH_PEERS_H
#define VINDREL_BENCH_PEERS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vdbench {

// Answers how many processes it read.
inline int ReadEveryProcess(bool readLinks)
{
    int processes = 0;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    int procFd = dirfd(proc);
    char path[300];
    char stat[4096];
    char link[4096];
    while (struct dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
        int fd = openat(procFd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t length = read(fd, stat, sizeof stat);
        close(fd);
        benchmark::DoNotOptimize(length);
        if (readLinks) {
            std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
            ssize_t linkLength = readlinkat(procFd, path, link, sizeof link);
            benchmark::DoNotOptimize(linkLength);
        }
        processes++;
    }
    closedir(proc);
    return processes;
}

// One run of ps over every process; false when it could not run.
inline bool RunPs()
{
    FILE *pipe = popen("ps -e -o pid,ppid,nlwp,ni,comm", "r");
    if (pipe == nullptr)
        return false;
    char buffer[65536];
    std::size_t total = 0;
    std::size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        total += length;
    benchmark::DoNotOptimize(total);
    return pclose(pipe) == 0;
}

}  // namespace vdbench

#endif
