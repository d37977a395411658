// Descriptions and versions from this machine's package database. The first
// question reads the database (status file, every file list, diversions) and
// must be answered within 100 ms, growing the resident memory by at most
// 10 MB; every later one, for any file, within 1 ms. Side by side: what one
// question costs as a command (dpkg-query -S), which the layer never runs.
//
// Run on a Debian machine; elsewhere the first benchmark says there is no
// database.
#include "platform/version/package_database.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The first description the program asks for, through the version layer as
// the status bar asks; runs once, before anything else read the database.
void FirstDescriptionAndMemory(benchmark::State &state)
{
    if (access("/var/lib/dpkg/status", R_OK) != 0) {
        state.SkipWithError("no package database on this machine");
        return;
    }
    long before = 0, after = 0;
    std::string text;
    for (auto _ : state) {
        before = ResidentKiB();
        text = QueryVersionString("/usr/bin/bash", VERSION_DESCRIPTION);
        after = ResidentKiB();
    }
    state.counters["rss_growth_MiB"] = static_cast<double>(after - before) / 1024.0;
    state.SetLabel(text);
}
BENCHMARK(FirstDescriptionAndMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reading the whole database again, as after a package was installed.
void RebuildIndex(benchmark::State &state)
{
    std::size_t paths = 0;
    for (auto _ : state) {
        version::PackageDatabase database("/");
        version::PackageAnswer answer;
        benchmark::DoNotOptimize(database.Find("/usr/bin/bash", &answer));
        paths = database.IndexedPaths();
    }
    state.counters["listed_paths"] = static_cast<double>(paths);
}
BENCHMARK(RebuildIndex)->Unit(benchmark::kMillisecond);

// Later questions, each of another file: packaged program, C library, a
// file no package lists, one without the file at all.
void LaterDescriptions(benchmark::State &state)
{
    const char *const paths[] = {"/usr/bin/bash", "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/ls",
                                 "/etc/hostname", "/usr/bin/not-installed-here"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryVersionString(paths[i % 5], VERSION_DESCRIPTION));
        benchmark::DoNotOptimize(QueryVersionString(paths[i % 5], VERSION_FILEVERSION));
        i++;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(LaterDescriptions)->Unit(benchmark::kMicrosecond);

// The same question as a command, for comparison.
void DpkgQueryCommand(benchmark::State &state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "dpkg-query", option[] = "-S", path[] = "/bin/bash";
    char *argv[] = {program, option, path, nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("dpkg-query cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(DpkgQueryCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
