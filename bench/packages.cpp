// Descriptions and versions from this machine's package database. The first
// question reads the database (status file, every file list, diversions) and
// must be answered within 100 ms, growing the resident memory by at most
// 10 MB; every later one, for any file, within 1 ms. Side by side: what one
// question costs as a command (dpkg-query -S), which the layer never runs.
//
// Run on a Debian machine; elsewhere the first benchmark says there is no
// database.
//
// Beside them, databases no package tool writes, made in a temporary folder:
// what building the index from them costs (time, resident growth kept, peak),
// and what a later question costs then. Run each alone for its whole-process
// peak, as in
//   /usr/bin/time -v build-test/bench/bench_packages --benchmark_filter='HostileDatabase/0'
#include "platform/version/package_database.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// The highest resident size of this process since the last ResetPeak.
long PeakKiB()
{
    long peak = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
    }
    return peak;
}

void ResetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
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

// A file of `total` bytes made of `unit` repeated, written in large pieces.
void WriteRepeated(const std::string &path, const std::string &head, const std::string &unit, std::size_t total)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(head.data(), 1, head.size(), f);
    if (unit.empty()) {
        std::fclose(f);
        return;
    }
    std::string piece;
    while (piece.size() < (1u << 20))
        piece += unit;
    std::size_t written = head.size();
    while (written + piece.size() <= total) {
        std::fwrite(piece.data(), 1, piece.size(), f);
        written += piece.size();
    }
    while (written + unit.size() <= total) {
        std::fwrite(unit.data(), 1, unit.size(), f);
        written += unit.size();
    }
    std::fclose(f);
}

// 0: one package's list of 64 MiB of "/" lines (33.5 million one-byte
// paths); 1: a status file of 250 MB of small installed packages; 2: a
// diversions file of 16 MiB beside one small package; 3: 19,000 diversions;
// 4: a list of 999,000 paths, just within what is indexed.
void HostileDatabase(benchmark::State &state)
{
    char folder[] = "/tmp/vindrel-hostile-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = folder, admin = root + "/var/lib/dpkg";
    std::filesystem::create_directories(admin + "/info");
    const std::string tool = "Package: tool\nStatus: install ok installed\nArchitecture: amd64\n"
                             "Version: 1.0\nDescription: a tool\n\n";
    {
        std::FILE *list = std::fopen((admin + "/info/tool.list").c_str(), "wb");
        std::fputs("/usr\n/usr/bin\n/usr/bin/tool\n", list);
        std::fclose(list);
    }
    switch (state.range(0)) {
    case 0:
        WriteRepeated(admin + "/status", tool + "Package: flood\nStatus: install ok installed\nVersion: 1\n"
                                                "Description: many paths\n\n", "", 0);
        WriteRepeated(admin + "/info/flood.list", "", "/\n", 64u << 20);
        break;
    case 1:
        WriteRepeated(admin + "/status", tool,
                      "Package: pkg\nStatus: install ok installed\nVersion: 1\nDescription: x\n\n", 250000000);
        break;
    case 2:
        WriteRepeated(admin + "/status", tool, "", 0);
        WriteRepeated(admin + "/diversions", "", "/usr/bin/diverted\n/usr/bin/diverted.distrib\nwrapper\n",
                      16u << 20);
        break;
    case 4: {
        WriteRepeated(admin + "/status", tool + "Package: wide\nStatus: install ok installed\nVersion: 1\n"
                                                "Description: many paths\n\n", "", 0);
        std::string list;
        for (int i = 0; i < 999000; i++)
            list += "/usr/share/wide/" + std::to_string(i % 1000) + "/file-" + std::to_string(i) + "\n";
        WriteRepeated(admin + "/info/wide.list", list, "", 0);
        break;
    }
    default: {
        WriteRepeated(admin + "/status", tool, "", 0);
        std::string diversions;
        for (int i = 0; i < 19000; i++)
            diversions += "/usr/bin/d" + std::to_string(i) + "\n/usr/bin/d" + std::to_string(i) + ".distrib\nwrapper\n";
        WriteRepeated(admin + "/diversions", diversions, "", 0);
        break;
    }
    }

    long before = 0, kept = 0, peak = 0;
    std::size_t paths = 0;
    bool found = false;
    double lookupMicroseconds = 0;
    for (auto _ : state) {
        before = ResidentKiB();
        ResetPeak();
        version::PackageDatabase database(root);
        version::PackageAnswer answer;
        found = database.Find("/usr/bin/tool", &answer);
        state.PauseTiming();
        kept = ResidentKiB() - before;
        peak = PeakKiB();
        paths = database.IndexedPaths();
        const int rounds = 1000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; i++)
            benchmark::DoNotOptimize(database.Find(i % 2 ? "/usr/bin/tool" : "/usr/bin/other", &answer));
        lookupMicroseconds =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
        state.ResumeTiming();
    }
    state.counters["rss_kept_MiB"] = static_cast<double>(kept) / 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["lookup_us"] = lookupMicroseconds;
    state.counters["listed_paths"] = static_cast<double>(paths);
    state.SetLabel(found ? "tool described" : "nothing described");
    std::filesystem::remove_all(root);
}
BENCHMARK(HostileDatabase)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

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
