// A capture pass, CountProcesses, a minimal /proc reader and ps, over the
// same processes: the machine's own plus 1,000 sleeping children started
// here (and reaped at the end).
//   capture pass      <= 1.5x the minimal reader, <= 0.3x ps
//   CountProcesses    <= 0.8x the minimal reader
#include "medians.h"
#include "peers.h"
#include "support/children.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const int kChildren = 1000;

void BM_CapturePass(benchmark::State &state)
{
    vdbench::MeasureCapturePass(state);
}

void BM_CountProcesses(benchmark::State &state)
{
    INT count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = CountProcesses());
    state.counters["processes"] = count;
}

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

void BM_Ps(benchmark::State &state)
{
    for (auto _ : state) {
        if (!vdbench::RunPs()) {
            state.SkipWithError("ps failed");
            return;
        }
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
    vdtest::ChildGroup sleepers;
    if (sleepers.Grow(kChildren) != kChildren) {
        std::fprintf(stderr, "only %d children could be started\n", sleepers.Count());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
