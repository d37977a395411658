// How the snapshot grows with the machine: the capture pass, the list's
// refresh (the program's own window, offscreen) and a quiet tick, at 1,000,
// 3,000 and 10,000 extra sleeping children started here (other sizes may be
// given as arguments), each beside a minimal /proc reader and ps at the
// same size, with the resident memory after each size's refreshes.
//   time per process, smallest to largest size   <= 1.3x (capture, refresh)
//   capture pass                                  <= 1.5x the minimal reader, <= 0.3x ps
//   resident memory at 10,000                     <= 100 MB
// The open-files and process limits are raised to their hard limits: the
// reader keeps a stat file open per process, and the children count against
// this user's processes. Every child is killed and reaped at the end.
//   bench_scale [--benchmark_...] [SIZE ...]
#include "medians.h"
#include "offscreen.h"
#include "peers.h"
#include "support/children.h"
#include "platform/ui/layer_start.h"
#include "vindrel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {


void RaiseToHardLimit(int resource)
{
    struct rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(resource, &limit);
    }
}

long ResidentKb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

void Capture(benchmark::State &state)
{
    vdbench::MeasureCapturePass(state);
}

void Refresh(benchmark::State &state)
{
    for (auto _ : state) {
        RefreshProcessList();
        QCoreApplication::processEvents();  // the view lays out and paints
    }
    if (SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0) != g_processTable.count)
        state.SkipWithError("the list does not hold the table");
    state.counters["processes"] = g_processTable.count;
}

// A tick that finds the count unchanged: two counts, nothing rebuilt. Back
// to back, as here, ticks give the figures of a read made a moment before
// and ask only which processes have exited and which are new.
void QuietTick(benchmark::State &state)
{
    SendMessageA(g_hMain, WM_TIMER, ID_REFRESH_TIMER, 0);
    for (auto _ : state)
        SendMessageA(g_hMain, WM_TIMER, ID_REFRESH_TIMER, 0);
}

// Quiet ticks a second apart, as the timer gives them: the mean of those
// that read every process and those that give an earlier read's figures.
void PacedTick(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        usleep(1000000);
        state.ResumeTiming();
        SendMessageA(g_hMain, WM_TIMER, ID_REFRESH_TIMER, 0);
    }
}

void MinimalReader(benchmark::State &state)
{
    int processes = 0;
    for (auto _ : state)
        processes = vdbench::ReadEveryProcess(true);
    state.counters["processes"] = processes;
}

void Ps(benchmark::State &state)
{
    for (auto _ : state)
        if (!vdbench::RunPs()) {
            state.SkipWithError("ps failed");
            return;
        }
}

struct SizeFigures {
    int children = 0;
    int processes = 0;
    double capture = 0, refresh = 0, tick = 0, pacedTick = 0, minimal = 0, ps = 0;  // ms
    double captureCpu = 0, tickCpu = 0, pacedTickCpu = 0, minimalCpu = 0;          // ms
    long residentKb = 0;
};

const char *Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char **argv)
{
    RaiseToHardLimit(RLIMIT_NOFILE);
    RaiseToHardLimit(RLIMIT_NPROC);
    vdtest::ChildGroup sleepers;
    const std::string configHome = vdbench::UseOffscreenFolders();
    if (configHome.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 3000, 10000};

    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    HWND main = vdbench::OpenMainWindowWithoutTicks();
    if (main == nullptr)
        return 1;

    std::vector<SizeFigures> figures;
    for (int size : sizes) {
        if (sleepers.Grow(size) != size) {
            std::fprintf(stderr, "only %d children could be started\n", sleepers.Count());
            break;
        }
        std::string tag = "/" + std::to_string(size);
        benchmark::ClearRegisteredBenchmarks();
        benchmark::RegisterBenchmark(("Capture" + tag).c_str(), Capture)
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("Refresh" + tag).c_str(), Refresh)
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("QuietTick" + tag).c_str(), QuietTick)
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("PacedTick" + tag).c_str(), PacedTick)
            ->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
        benchmark::RegisterBenchmark(("MinimalReader" + tag).c_str(), MinimalReader)
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("Ps" + tag).c_str(), Ps)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
        vdbench::MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        SizeFigures f;
        f.children = size;
        f.processes = g_processTable.count;
        f.capture = reporter.medians["Capture" + tag];
        f.refresh = reporter.medians["Refresh" + tag];
        f.tick = reporter.medians["QuietTick" + tag];
        f.pacedTick = reporter.medians["PacedTick" + tag];
        f.pacedTickCpu = reporter.cpuMedians["PacedTick" + tag];
        f.minimal = reporter.medians["MinimalReader" + tag];
        f.ps = reporter.medians["Ps" + tag];
        f.captureCpu = reporter.cpuMedians["Capture" + tag];
        f.tickCpu = reporter.cpuMedians["QuietTick" + tag];
        f.minimalCpu = reporter.cpuMedians["MinimalReader" + tag];
        f.residentKb = ResidentKb();
        figures.push_back(f);
    }

    std::printf("\n%8s %9s | %9s %7s | %9s %7s | %8s | %9s %8s | %6s %6s | %8s\n", "children", "processes",
                "capture", "us/proc", "refresh", "us/proc", "tick", "minimal", "ps", "c/min", "c/ps", "RSS MB");
    for (const SizeFigures &f : figures) {
        double n = f.processes > 0 ? f.processes : 1;
        std::printf("%8d %9d | %7.2fms %7.2f | %7.2fms %7.2f | %6.2fms | %7.2fms %6.1fms | %5.2fx %5.2fx | %8.1f\n",
                    f.children, f.processes, f.capture, 1000 * f.capture / n, f.refresh, 1000 * f.refresh / n, f.tick,
                    f.minimal, f.ps, f.capture / f.minimal, f.capture / f.ps, f.residentKb / 1024.0);
    }
    std::printf("\nCPU time of this process (the machine is shared; wall time above):\n");
    for (const SizeFigures &f : figures)
        std::printf("%8d children: capture %.2f ms, quiet tick %.2f ms (a second apart %.2f ms), minimal reader %.2f ms "
                    "(capture %.2fx)\n",
                    f.children, f.captureCpu, f.tickCpu, f.pacedTickCpu, f.minimalCpu, f.captureCpu / f.minimalCpu);
    if (figures.size() >= 2) {
        const SizeFigures &small = figures.front();
        const SizeFigures &large = figures.back();
        double perSmall = small.capture / small.processes, perLarge = large.capture / large.processes;
        double refreshSmall = small.refresh / small.processes, refreshLarge = large.refresh / large.processes;
        std::printf("\ntime per process, %d to %d children: capture %.2fx, refresh %.2fx (target <= 1.3x: %s, %s)\n",
                    small.children, large.children, perLarge / perSmall, refreshLarge / refreshSmall,
                    Verdict(perLarge / perSmall <= 1.3), Verdict(refreshLarge / refreshSmall <= 1.3));
        std::printf("resident memory per listed process: %.2f kB (%.1f MB at %d, %.1f MB at %d)\n",
                    double(large.residentKb - small.residentKb) / (large.processes - small.processes),
                    small.residentKb / 1024.0, small.children, large.residentKb / 1024.0, large.children);
    }
    for (const SizeFigures &f : figures)
        std::printf("at %d: capture %.2fx minimal (<= 1.5x: %s), %.2fx ps (<= 0.3x: %s)%s\n", f.children,
                    f.capture / f.minimal, Verdict(f.capture / f.minimal <= 1.5), f.capture / f.ps,
                    Verdict(f.capture / f.ps <= 0.3),
                    f.children >= 10000 ? (f.residentKb <= 100 * 1024 ? "; memory <= 100 MB: met"
                                                                       : "; memory <= 100 MB: MISSED")
                                        : "");
    benchmark::Shutdown();
    DestroyWindow(main);
    std::filesystem::remove_all(configHome);
    return 0;
}
