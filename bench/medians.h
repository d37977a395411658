// What the benchmarks that print a summary share: the console report with
// each benchmark's median kept (wall and CPU time, in the unit it reports
// in), and the program's capture pass they measure and compare with.
#ifndef VINDREL_BENCH_MEDIANS_H
#define VINDREL_BENCH_MEDIANS_H

#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vdbench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(reports);
    }
    // The wall-time median of `name`, or -1 when it did not run.
    double Median(const std::string &name) const
    {
        auto found = medians.find(name);
        return found != medians.end() ? found->second : -1;
    }
    std::map<std::string, double> medians;     // wall time
    std::map<std::string, double> cpuMedians;  // this process's CPU time
};

// One line: `name`'s median wall time and its ratio to `base`'s, against
// `target` when it is above 0. Nothing when either did not run.
inline void PrintRatio(const MedianReporter &reporter, const char *name, const char *base, double target)
{
    auto measured = reporter.medians.find(name);
    auto against = reporter.medians.find(base);
    if (measured == reporter.medians.end() || against == reporter.medians.end() || against->second <= 0)
        return;
    double ratio = measured->second / against->second;
    if (target > 0)
        std::printf("%-24s %8.2f ms = %.2fx %s (target <= %.1fx: %s)\n", name, measured->second, ratio, base,
                    target, ratio <= target ? "met" : "MISSED");
    else
        std::printf("%-24s %8.2f ms = %.2fx %s\n", name, measured->second, ratio, base);
}

// A capture pass as the list's refresh makes it: a snapshot, the table
// filled from it, the snapshot closed. A pass that needs more slots than the
// last moves every record, so where the program's window is open its list is
// emptied first, as the refresh empties it, and rebuilt by the refresh after
// the measurement: no item is left pointing at a record that moved.
inline void MeasureCapturePass(benchmark::State &state)
{
    const bool listOpen = g_hList != nullptr && IsWindow(g_hList);
    if (listOpen)
        SendMessageA(g_hList, LVM_DELETEALLITEMS, 0, 0);
    for (auto _ : state) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        CaptureProcessTable(snapshot);
        CloseHandle(snapshot);
    }
    state.counters["processes"] = g_processTable.count;
    if (listOpen)
        RefreshProcessList();
}

}  // namespace vdbench

#endif
