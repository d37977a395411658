// What module and heap-list snapshots cost: one of a process that has 100
// shared libraries mapped, beside one plain read of that process's maps, and
// the module snapshots of 1,000 processes one after another.
//
// The processes are children forked here; each blocks on a pipe and ends
// when the benchmark closes it (or ends).
#include "platform/kernel/proc_maps.h"
#include "platform/win32.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int g_lifeline[2] = {-1, -1};  // children block reading [0] until [1] closes
pid_t g_libraryProcess = -1;
std::vector<pid_t> g_children;
std::string g_dir;

void BlockUntilReleased()
{
    close(g_lifeline[1]);
    char c;
    while (read(g_lifeline[0], &c, 1) > 0) {
    }
    _exit(0);
}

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

bool StartProcesses(int children)
{
    if (pipe2(g_lifeline, O_CLOEXEC) != 0)
        return false;
    char pattern[] = "/tmp/vdbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    g_dir = pattern;
    std::string library = SmallLibrary();
    if (library.empty())
        return false;
    std::vector<std::string> copies;
    for (int i = 0; i < 100; ++i) {
        copies.push_back(g_dir + "/libcopy" + std::to_string(i) + ".so");
        std::filesystem::copy_file(library, copies.back());
    }
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    g_libraryProcess = fork();
    if (g_libraryProcess == 0) {
        close(ready[0]);
        for (const std::string &copy : copies)
            if (dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                _exit(1);
        char ok = 'k';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        close(ready[1]);
        BlockUntilReleased();
    }
    close(ready[1]);
    char ok = 0;
    bool loaded = read(ready[0], &ok, 1) == 1 && ok == 'k';
    close(ready[0]);
    for (int i = 0; i < children && loaded; ++i) {
        pid_t pid = fork();
        if (pid == 0)
            BlockUntilReleased();
        if (pid < 0)
            break;
        g_children.push_back(pid);
    }
    return loaded;
}

void StopProcesses()
{
    close(g_lifeline[1]);
    close(g_lifeline[0]);
    if (g_libraryProcess > 0)
        waitpid(g_libraryProcess, nullptr, 0);
    for (pid_t pid : g_children)
        waitpid(pid, nullptr, 0);
    std::error_code ignored;
    if (!g_dir.empty())
        std::filesystem::remove_all(g_dir, ignored);
}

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

void BM_ReadMapsOnce(benchmark::State &state)
{
    std::string path = "/proc/" + std::to_string(g_libraryProcess) + "/maps";
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        total = 0;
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
    if (!StartProcesses(1000)) {
        std::fprintf(stderr, "bench_modules: could not start the processes it measures\n");
        StopProcesses();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopProcesses();
    return 0;
}
