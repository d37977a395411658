// Descriptions and versions from this machine's package database. The first
// question reads the database (status file, every file list, diversions) and
// must be answered within 100 ms, growing the resident memory by at most
// 10 MB; every later one, for any file, within 1 ms. Side by side: what one
// question costs as a command (dpkg-query -S), which the layer never runs.
//
// Run on a Debian machine; elsewhere the first benchmark says there is no
// database.
//
// WindowHold: the first description as the window asks it, through the
// version layer's one database, on this machine's database (0) and on one
// just inside the limits (1: 16,085 packages, a status of 46.7 MB, 999,000
// listed paths in 67 MB of lists, 1 MB of diversions). The index is read on
// a thread of its own; the window asks again every 50 ms (a user clicking
// on) until it is described. Targets: no question holds the window more
// than 300 ms (hold_max_ms); once read, the index keeps at most 60 bytes of
// resident memory a listed path (kept_bytes_per_path, the growth from before
// the first question). Also given: the peak, and how soon the description
// came. Run each alone for its own peak:
//   build-test/bench/bench_packages --benchmark_filter='WindowHold/1'
//
// Beside them, databases no package tool writes, made in a temporary folder:
// what building the index from them costs (time, resident growth kept, peak),
// and what a later question costs then. Run each alone for its whole-process
// peak, as in
//   /usr/bin/time -v build-test/bench/bench_packages --benchmark_filter='HostileDatabase/0'
#include "platform/version/package_database.h"
#include "platform/version/package_lookup.h"
#include "vindrel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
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

// A database just inside the limits, as a large real installation's: 16,085
// packages with paragraphs of 2.9 kB (46.7 MB of status), each listing
// folders shared with the others and its own files, 999,000 lines in all
// over 67 MB of lists, and 1 MB of diversions. Answers a path it lists;
// *bytes: how many bytes the files hold in all.
std::string WriteLargestDatabase(const std::string &root, std::size_t *bytes)
{
    const std::string admin = root + "/var/lib/dpkg";
    std::filesystem::create_directories(admin + "/info");
    const int packages = 16085;
    const int lines = 999000;
    const char *const languages[] = {"de", "fr", "es", "it", "pt_BR", "ru", "ja", "zh_CN", "pl", "nl",
                                     "sv", "cs", "fi", "da", "hu", "tr", "uk", "ko", "el", "ca"};
    std::FILE *status = std::fopen((admin + "/status").c_str(), "wb");
    std::string asked;
    for (int p = 0; p < packages; p++) {
        const std::string name = "libexample-component" + std::to_string(p);
        const bool same = p % 3 == 0;
        std::string paragraph = "Package: " + name + "\nStatus: install ok installed\nPriority: optional\n"
                                "Section: libs\nInstalled-Size: 1234\n"
                                "Maintainer: Example Maintainers <maintainers@example.org>\n"
                                "Architecture: amd64\n" + std::string(same ? "Multi-Arch: same\n" : "") +
                                "Version: 1:2." + std::to_string(p % 97) + ".3-4+deb12u1\n"
                                "Depends: libc6 (>= 2.34), libexample-base1 (>= 1.0), libexample-data (= 2.0)\n"
                                "Description: example component " + std::to_string(p) +
                                " of a large installation\n";
        while (paragraph.size() < 2870)
            paragraph += " This long description line tells what the component does, at length.\n";
        paragraph += "\n";
        std::fwrite(paragraph.data(), 1, paragraph.size(), status);
        *bytes += paragraph.size();

        // 62 or 63 lines each, 999,000 in all, 67 bytes a line on average.
        const int count = lines / packages + (p < lines % packages ? 1 : 0);
        const std::string lib = "/usr/lib/x86_64-linux-gnu/" + name;
        std::string list = "/.\n/usr\n/usr/lib\n/usr/lib/x86_64-linux-gnu\n" + lib + "\n/usr/share\n"
                           "/usr/share/doc\n/usr/share/doc/" + name + "\n/usr/share/doc/" + name +
                           "/changelog.Debian.gz\n/usr/share/doc/" + name + "/copyright\n";
        for (int k = 10; k < count; k++) {
            if (k % 4 == 0)
                list += "/usr/share/locale/" + std::string(languages[k / 4 % 20]) + "/LC_MESSAGES/" + name + ".mo\n";
            else
                list += lib + "/shared-plugin-module-" + std::to_string(k) + ".so\n";
        }
        std::FILE *f = std::fopen((admin + "/info/" + name + (same ? ":amd64" : "") + ".list").c_str(), "wb");
        std::fwrite(list.data(), 1, list.size(), f);
        std::fclose(f);
        *bytes += list.size();
        if (p == packages / 2)
            asked = lib + "/shared-plugin-module-11.so";
    }
    std::fclose(status);
    std::string diversions;
    for (int i = 0; diversions.size() < 1000000; i++)
        diversions += "/usr/bin/example-tool" + std::to_string(i) + "\n/usr/bin/example-tool" + std::to_string(i) +
                      ".distrib\nlibexample-component" + std::to_string(i) + "\n";
    WriteRepeated(admin + "/diversions", diversions, "", 0);
    *bytes += diversions.size();
    return asked;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

void WindowHold(benchmark::State &state)
{
    std::string root = "/", asked = "/usr/bin/bash";
    std::size_t bytes = 0;
    char folder[] = "/tmp/vindrel-largest-XXXXXX";
    if (state.range(0) == 1) {
        if (mkdtemp(folder) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        root = folder;
        asked = WriteLargestDatabase(root, &bytes);
    } else if (access("/var/lib/dpkg/status", R_OK) != 0) {
        state.SkipWithError("no package database on this machine");
        return;
    }
    double firstHold = 0, maxHold = 0, described = -1, cpu = 0;
    long before = 0, kept = 0, peak = 0;
    int questions = 0;
    for (auto _ : state) {
        version::SetPackageRoot(root);
        before = ResidentKiB();
        ResetPeak();
        const double cpuBefore = CpuMilliseconds();
        std::vector<std::uint8_t> block;
        const auto start = std::chrono::steady_clock::now();
        for (questions = 1;; questions++) {
            const auto asking = std::chrono::steady_clock::now();
            const bool found = version::LoadPackageBlock(asked.c_str(), &block);
            const double hold = Milliseconds(std::chrono::steady_clock::now() - asking);
            if (questions == 1)
                firstHold = hold;
            maxHold = std::max(maxHold, hold);
            if (found) {
                described = Milliseconds(std::chrono::steady_clock::now() - start);
                break;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        version::WaitForPackageIndex();
        cpu = CpuMilliseconds() - cpuBefore;
        kept = ResidentKiB() - before;
        peak = PeakKiB() - before;
    }
    // The listed paths, counted by an index of its own once the figures are taken.
    std::size_t paths = 0;
    {
        version::PackageDatabase database(root);
        version::PackageAnswer answer;
        database.Find(asked, &answer);
        paths = database.IndexedPaths();
    }
    state.counters["hold_first_ms"] = firstHold;
    state.counters["hold_max_ms"] = maxHold;
    state.counters["questions"] = questions;
    state.counters["described_after_ms"] = described;
    state.counters["read_cpu_ms"] = cpu;
    state.counters["listed_paths"] = static_cast<double>(paths);
    if (bytes != 0)
        state.counters["database_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["kept_MiB"] = static_cast<double>(kept) / 1024.0;
    state.counters["peak_growth_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["kept_bytes_per_path"] = paths != 0 ? static_cast<double>(kept) * 1024.0 / paths : 0;
    state.SetLabel(described >= 0 ? "described" : "never described");
    version::SetPackageRoot("/");
    if (root != "/")
        std::filesystem::remove_all(root);
}
BENCHMARK(WindowHold)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
