// What module and heap-list snapshots cost: one of a process that has 100
// shared libraries mapped, beside one plain read of that process's maps, and
// the module snapshots of 1,000 processes one after another.
//
// The processes are the tests' child program: one answering commands, told
// to load the libraries, and 1,000 sleeping. All are killed and reaped at
// the end, and die with the benchmark if it ends first.
#include "platform/kernel/proc_maps.h"
#include "platform/win32.h"
#include "support/children.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pid of the child that loaded the 100 copies, -1 until StartProcesses gets that far; every
// benchmark on one process reads its maps or snapshots through it.
pid_t g_libraryProcess = -1;
// Pids of the sleeping children, copied once from the group so the timed loops walk a plain
// vector.
std::vector<pid_t> g_children;

// Loads libz only to learn the file it came from through the link map, resolves that path to a
// real file and unloads it again; empty when the library cannot be loaded, which StartProcesses
// takes as failure.
std::string SmallLibrary()
{
    void *handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    link_map *map = nullptr;
    std::string path;
    if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
        path = std::filesystem::canonical(map->l_name).string();
    if (handle != nullptr)
        dlclose(handle);
    return path;
}

// Has `library` load 100 copies of a small library from `folder` and
// `sleepers` run `children` children.
bool StartProcesses(vdtest::CommandChild &library, vdtest::ChildGroup &sleepers, const std::string &folder,
                    int children)
{
    std::string original = SmallLibrary();
    if (original.empty() || !library.Started())
        return false;
    // A separate file per copy, libcopy0.so to libcopy99.so in the temporary folder, so the child
    // is told to load 100 distinct paths rather than the same one again.
    for (int i = 0; i < 100; ++i) {
        std::string copy = folder + "/libcopy" + std::to_string(i) + ".so";
        std::error_code error;
        std::filesystem::copy_file(original, copy, error);
        // The child must answer exactly "ok" to each load; the first failed copy or load stops the
        // whole start.
        if (error || library.Command("dlopen " + copy) != "ok")
            return false;
    }
    g_libraryProcess = library.Pid();
    // Grow answers how many children run; anything short of `children` is a failure, and main then
    // runs no benchmark.
    if (sleepers.Grow(children) != children)
        return false;
    g_children = sleepers.Pids();
    return true;
}

// Counts the modules of one process's snapshot, or -1 when the snapshot cannot be taken. The entry
// is static, reused by every call.
int WalkModules(DWORD pid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    static MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Module32First(snap, &entry); ok; ok = Module32Next(snap, &entry))
        ++count;
    CloseHandle(snap);
    return count;
}

// The plain read a module snapshot cannot beat: open, read to the end, close.
void BM_ReadMapsOnce(benchmark::State &state)
{
    std::string path = "/proc/" + std::to_string(g_libraryProcess) + "/maps";
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        total = 0;
        // Stops at end of file, on a read error, or once the 1 MiB buffer is full, so the bytes
        // counter never exceeds 1,048,576.
        while ((n = read(fd, buffer.data() + total, buffer.size() - total)) > 0)
            total += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(BM_ReadMapsOnce);

// The share of a module snapshot that is ours: making modules of the text.
void BM_ModulesFromMapsText(benchmark::State &state)
{
    // The maps text is read once before the loop, so only ModulesFromMaps is timed.
    std::string path = "/proc/" + std::to_string(g_libraryProcess) + "/maps";
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    for (auto _ : state)
        benchmark::DoNotOptimize(vdplat::ModulesFromMaps(text));
}
BENCHMARK(BM_ModulesFromMapsText);

void BM_ModuleSnapshot100Libraries(benchmark::State &state)
{
    int modules = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(modules = WalkModules(g_libraryProcess));
    state.counters["modules"] = modules;
    // Checked after the timed loop: a child showing fewer than its 100 copies makes the figure
    // meaningless, so the run is marked failed.
    if (modules < 100)
        state.SkipWithError("the process does not show its 100 libraries");
}
BENCHMARK(BM_ModuleSnapshot100Libraries);

void BM_HeapListSnapshot100Libraries(benchmark::State &state)
{
    int heaps = 0;
    for (auto _ : state) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, g_libraryProcess);
        HEAPLIST32 list{};
        list.dwSize = sizeof list;
        heaps = 0;
        for (BOOL ok = Heap32ListFirst(snap, &list); ok; ok = Heap32ListNext(snap, &list)) {
            HEAPENTRY32 block{};
            block.dwSize = sizeof block;
            // Every block of every heap is walked, so the figure covers a full heap walk, while
            // `heaps` counts only the lists.
            for (BOOL more = Heap32First(&block, list.th32ProcessID, list.th32HeapID); more; more = Heap32Next(&block))
                benchmark::DoNotOptimize(block.dwBlockSize);
            ++heaps;
        }
        CloseHandle(snap);
    }
    state.counters["heaps"] = heaps;
}
BENCHMARK(BM_HeapListSnapshot100Libraries);

void BM_ModuleSnapshotsOf1000Children(benchmark::State &state)
{
    long modules = 0;
    for (auto _ : state) {
        modules = 0;
        // Each iteration snapshots all 1,000 children in turn; the counters keep the last
        // iteration's sum.
        for (pid_t pid : g_children)
            modules += WalkModules(pid);
    }
    state.counters["children"] = static_cast<double>(g_children.size());
    state.counters["modules"] = static_cast<double>(modules);
}
BENCHMARK(BM_ModuleSnapshotsOf1000Children)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/vdbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "bench_modules: no temporary folder\n");
        return 1;
    }
    int status = 0;
    {
        vdtest::CommandChild library;
        vdtest::ChildGroup sleepers;
        if (StartProcesses(library, sleepers, pattern, 1000)) {
            benchmark::RunSpecifiedBenchmarks();
        } else {
            std::fprintf(stderr, "bench_modules: could not start the processes it measures\n");
            status = 1;
        }
        benchmark::Shutdown();
    }  // every child killed and reaped
    // The error code keeps a failed removal from throwing; the exit status reflects only the start
    // of the processes.
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return status;
}
