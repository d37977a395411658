// A capture pass, CountProcesses, a minimal /proc reader and ps, over the
// same processes: the machine's own plus 1,000 sleeping children started
// here (and reaped at the end).
//   capture pass      <= 1.5x the minimal reader, <= 0.3x ps
//   CountProcesses    <= 0.8x the minimal reader
#include "children.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kChildren = 1000;

void BM_CapturePass(benchmark::State &state)
{
    for (auto _ : state) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        CaptureProcessTable(snapshot);
        CloseHandle(snapshot);
    }
    state.counters["processes"] = g_processTable.count;
}

void BM_CountProcesses(benchmark::State &state)
{
    INT count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = CountProcesses());
    state.counters["processes"] = count;
}

// Lists /proc and reads each process's stat, and with `readLinks` its
// executable link too; answers how many processes it read.
int ReadEveryProcess(bool readLinks)
{
    int processes = 0;
    DIR *proc = opendir("/proc");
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

// The floor a fresh snapshot pays: list /proc, read each stat, read each
// executable link.
void BM_MinimalReader(benchmark::State &state)
{
    int processes = 0;
    for (auto _ : state)
        processes = ReadEveryProcess(true);
    state.counters["processes"] = processes;
}

// For comparison: the stat reads alone, what any snapshot that leaves out
// zombies pays at least.
void BM_StatReadsOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadEveryProcess(false));
}
BENCHMARK(BM_StatReadsOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Ps(benchmark::State &state)
{
    for (auto _ : state) {
        FILE *pipe = popen("ps -e -o pid,ppid,nlwp,ni,comm", "r");
        if (pipe == nullptr) {
            state.SkipWithError("ps cannot be started");
            return;
        }
        char buffer[65536];
        std::size_t total = 0;
        std::size_t length;
        while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            total += length;
        if (pclose(pipe) != 0) {
            state.SkipWithError("ps failed");
            return;
        }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_CapturePass)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CountProcesses)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MinimalReader)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ps)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vdbench::Sleepers sleepers(kChildren);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
