// A process snapshot, the capture pass, CountProcesses, a minimal /proc
// reader and ps, over the same processes: the machine's own plus 1,000
// sleeping children started here (and reaped at the end).
//   process snapshot  <= 1.5x the minimal reader (it reads what the reader
//                     reads, and tells every exec apart)
//   capture pass      <= 0.3x ps (beside the snapshot it opens each process
//                     for its priority class and creation time)
//   CountProcesses    <= 0.8x the minimal reader
#include "medians.h"
#include "peers.h"
#include "support/children.h"
#include "support/process_table.h"
#include "platform/kernel/procfs_known.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const int kChildren = 1000;

void BM_CapturePass(benchmark::State &state)
{
    vdbench::MeasureCapturePass(state);
}

// A process snapshot taken and walked to its end, as the capture takes it.
void BM_ProcessSnapshot(benchmark::State &state)
{
    auto entry = std::make_unique<PROCESSENTRY32>();
    int processes = 0;
    for (auto _ : state) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        processes = 0;
        entry->dwSize = sizeof(PROCESSENTRY32);
        for (BOOL ok = Process32First(snapshot, entry.get()); ok; ok = Process32Next(snapshot, entry.get()))
            processes++;
        CloseHandle(snapshot);
    }
    state.counters["processes"] = processes;
}

void BM_CountProcesses(benchmark::State &state)
{
    INT count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = CountProcesses());
    state.counters["processes"] = count;
}

// CountProcesses as the tick makes it when an earlier read of this tick (or
// the last) may be given: the listing, and which processes have exited.
void BM_CountProcessesInTick(benchmark::State &state)
{
    vdplat::SnapshotRound tick;
    INT count = CountProcesses();
    for (auto _ : state)
        benchmark::DoNotOptimize(count = CountProcesses());
    state.counters["processes"] = count;
}
BENCHMARK(BM_CountProcessesInTick)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One tick of the main window, part by part, each in a round of its own:
//   0 the count while nothing changed: no listing, nothing read
//   1 the count after a task was created: /proc listed, nothing read
//   2 the count that differs from the last: listed, every process read
//   3 that and the rebuild's capture (its handles take the tick's reads)
// The differences give what one rebuild costs per process, part by part.
enum TickPart { kUnchanged, kListed, kListedAndRead, kRebuilt };

void BM_TickParts(benchmark::State &state)
{
    vdplat::KnownProcesses &known = vdplat::KnownProcessesOf("/proc");
    { vdplat::SnapshotRound warm; CountProcesses(); CountProcesses(); }
    INT count = 0;
    for (auto _ : state) {
        vdplat::SnapshotRound tick;
        if (state.range(0) >= kListed) {
            std::lock_guard<std::mutex> hold(known.lock);
            known.whole.valid = false;  // as if the count of created tasks moved
            if (state.range(0) >= kListedAndRead)
                known.fullyReadCount = -1;  // as if the count of processes changed
        }
        if (state.range(0) == kRebuilt) {
            vdtest::CaptureTableNow();
            count = g_processTable.count;
        } else {
            count = CountProcesses();
        }
    }
    state.counters["processes"] = count;
}
BENCHMARK(BM_TickParts)
    ->ArgName("unchanged0_listed1_read2_rebuilt3")
    ->Arg(kUnchanged)
    ->Arg(kListed)
    ->Arg(kListedAndRead)
    ->Arg(kRebuilt)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// The floor a fresh snapshot pays: list /proc, read each stat, read each
// executable link.
void BM_MinimalReader(benchmark::State &state)
{
    int processes = 0;
    for (auto _ : state)
        processes = vdbench::ReadEveryProcess(true);
    state.counters["processes"] = processes;
}

// For comparison: the stat reads alone, what any snapshot that leaves out
// zombies pays at least.
void BM_StatReadsOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vdbench::ReadEveryProcess(false));
}
BENCHMARK(BM_StatReadsOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);

// What telling an exec apart costs a snapshot, per way: the executable link
// read (exact: the path shown is the one read), or the executable's device
// and inode (a stat of the link's target: an exec of another name of the
// same file, a hard link, goes unseen). Each over every process, through
// descriptors of the processes' stat files kept open as the reader keeps
// them, with the stat reads alone beside. The identity three ways: a stat
// that may ask the file's file system, the cached attributes that never do
// (what the reader takes), and the first page of the process's maps, which
// names the executable's device and inode without asking either.
enum ExecCheck { kStatOnly, kStatAndLink, kStatAndIdentity, kStatAndCachedIdentity, kStatAndMapsPage };

void BM_ExecCheck(benchmark::State &state)
{
    std::vector<std::pair<std::string, int>> kept;  // "PID/exe", stat descriptor
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        state.SkipWithError("no /proc");
        return;
    }
    while (struct dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        int fd = openat(dirfd(proc), (std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            kept.emplace_back(std::string(entry->d_name) + "/exe", fd);
    }
    char buffer[4096];
    struct stat identity{};
    struct statx cached{};
    for (auto _ : state)
        for (const auto &[exe, fd] : kept) {
            benchmark::DoNotOptimize(pread(fd, buffer, sizeof buffer, 0));
            if (state.range(0) == kStatAndLink)
                benchmark::DoNotOptimize(readlinkat(dirfd(proc), exe.c_str(), buffer, sizeof buffer));
            else if (state.range(0) == kStatAndIdentity)
                benchmark::DoNotOptimize(fstatat(dirfd(proc), exe.c_str(), &identity, 0));
            else if (state.range(0) == kStatAndCachedIdentity)
                benchmark::DoNotOptimize(statx(dirfd(proc), exe.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &cached));
            else if (state.range(0) == kStatAndMapsPage) {
                std::string maps = exe.substr(0, exe.size() - 3) + "maps";
                int mapsFd = openat(dirfd(proc), maps.c_str(), O_RDONLY | O_CLOEXEC);
                if (mapsFd >= 0) {
                    benchmark::DoNotOptimize(read(mapsFd, buffer, sizeof buffer));
                    close(mapsFd);
                }
            }
        }
    for (const auto &[exe, fd] : kept)
        close(fd);
    closedir(proc);
    state.counters["processes"] = static_cast<double>(kept.size());
}
BENCHMARK(BM_ExecCheck)
    ->ArgName("stat0_link1_identity2_cached3_maps4")
    ->Arg(kStatOnly)
    ->Arg(kStatAndLink)
    ->Arg(kStatAndIdentity)
    ->Arg(kStatAndCachedIdentity)
    ->Arg(kStatAndMapsPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

void BM_Ps(benchmark::State &state)
{
    for (auto _ : state) {
        if (!vdbench::RunPs()) {
            state.SkipWithError("ps failed");
            return;
        }
    }
}

BENCHMARK(BM_ProcessSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(5);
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
    vdtest::ChildGroup sleepers;
    if (sleepers.Grow(kChildren) != kChildren) {
        std::fprintf(stderr, "only %d children could be started\n", sleepers.Count());
        return 1;
    }
    vdbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians beside the minimal reader and ps:\n");
    vdbench::PrintRatio(reporter, "BM_ProcessSnapshot", "BM_MinimalReader", 1.5);
    vdbench::PrintRatio(reporter, "BM_CapturePass", "BM_MinimalReader", 0);
    vdbench::PrintRatio(reporter, "BM_CapturePass", "BM_Ps", 0.3);
    vdbench::PrintRatio(reporter, "BM_CountProcesses", "BM_MinimalReader", 0.8);
    benchmark::Shutdown();
    return 0;
}
