// Classifying whole process tables, and reading a version string from a PE
// file. Classification must grow linearly with the table: each record is
// judged against ids the capture found, never by rescanning.
//
// The PE files are the unit tests' images (build/test-pe/); run the unit
// tests once first, or name a file in VINDREL_BENCH_PE.
#include "support/source_scope.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// A scripted table of `count` processes, installed as the process source.
void ScriptTable(vdplat::ScriptedSource &source, int count)
{
    source.processes.clear();
    for (int i = 0; i < count; i++) {
        const DWORD processId = static_cast<DWORD>(100 + i * 4);
        // Parents spread over earlier records, as a real tree of processes.
        const DWORD parentId =
            i < 2 ? 0 : static_cast<DWORD>(100 + ((i * 7919u + 13u) % static_cast<unsigned>(i)) * 4);
        std::string title;
        switch (i % 50) {
        case 0:
            title = i == 0 ? "System" : "kworker/0:1";
            break;
        case 1:
            title = "kthreadd";
            break;
        case 2:
            title = "explorer.exe";
            break;
        default:
            title = "process-" + std::to_string(i) + ".exe";
        }
        // Kernel threads are known by their bare name, programs by a path.
        source.Add(processId, parentId, 1, i % 50 <= 1 ? title : "/usr/bin/" + title);
    }
}

void CaptureTable()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    CaptureProcessTable(snapshot);
    CloseHandle(snapshot);
}

// What the refresh does per record after the capture: the parent rule's ids
// were gathered by the capture itself.
void ClassifyTable(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    vdtest::ScriptedScope scripted;
    ScriptTable(scripted.source, count);
    CaptureTable();
    for (auto _ : state) {
        for (INT i = 0; i < g_processTable.count; i++)
            g_processTable.records[i].kind = ClassifyProcess(&g_processTable.records[i]);
        benchmark::DoNotOptimize(g_processTable.records.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ClassifyTable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

std::string FindTestImage(const char *name)
{
    if (const char *path = std::getenv("VINDREL_BENCH_PE"))
        return path;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    exe[n] = '\0';
    std::string buildDir = exe;
    buildDir = buildDir.substr(0, buildDir.rfind('/'));      // .../build/bench
    buildDir = buildDir.substr(0, buildDir.rfind('/'));      // .../build
    const std::string root = buildDir + "/test-pe";
    std::string found;
    if (DIR *d = opendir(root.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string candidate = root + "/" + e->d_name + "/" + name;
            if (e->d_name[0] != '.' && access(candidate.c_str(), R_OK) == 0)
                found = candidate;
        }
        closedir(d);
    }
    return found;
}

void QueryVersion(benchmark::State &state, const char *image, VersionField field)
{
    const std::string path = FindTestImage(image);
    if (path.empty()) {
        state.SkipWithError("no test image: run the unit tests first, or set VINDREL_BENCH_PE");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryVersionString(path.c_str(), field));
    state.SetLabel(QueryVersionString(path.c_str(), field));
}
BENCHMARK_CAPTURE(QueryVersion, description_pe32, "full-32.dll", VERSION_DESCRIPTION)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryVersion, fileversion_pe32plus, "full-64.dll", VERSION_FILEVERSION)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryVersion, description_over_8192_bytes, "bigfront-64.dll", VERSION_DESCRIPTION)
    ->Unit(benchmark::kMicrosecond);

void QueryVersionOfElfProgram(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryVersionString("/bin/true", VERSION_DESCRIPTION));
}
BENCHMARK(QueryVersionOfElfProgram)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
