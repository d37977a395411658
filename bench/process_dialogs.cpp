// What the details and modules dialogs cost over the machine's own
// processes plus 1,000 sleeping children started here (and reaped at the
// end). The inspected process is this one, which loads a library of its own
// under a name no other process has, so it has a private module.
//   the private-size figure               >= 20x faster than module by module
//   the details dialog, opened and filled <= 150 ms
//   a pick in the modules dialog          <= 150 ms
// and, for what is left, the parts: one module walk of every listed process,
// the heap total, one sharing count, one version string.
#include "medians.h"
#include "offscreen.h"
#include "support/children.h"
#include "support/process_rows.h"
#include "platform/ui/layer_start.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_testing.h"
#include "support/literal_private_sum.h"
#include "vindrel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

const int kChildren = 1000;
const char kPrivateLibrary[] = "libvindrel-bench-own.so";

namespace vt = vdplat::ui::testing;

DWORD g_inspected = 0;
HWND g_modules = nullptr;
int g_privatePosition = -1;  // the private library's place in the modules list
std::string g_privatePath;

void BM_PrivateSizeModuleByModule(benchmark::State &state)
{
    ULONGLONG sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = vdtest::SumPrivateModuleSizesModuleByModule(g_inspected));
    state.counters["bytes"] = static_cast<double>(sum);
}

void BM_PrivateSize(benchmark::State &state)
{
    ULONGLONG sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = SumPrivateModuleSizes(g_inspected));
    state.counters["bytes"] = static_cast<double>(sum);
}

// The floor under the figure: one module walk of every listed process.
void BM_ModuleWalkOfEveryListedProcess(benchmark::State &state)
{
    auto entry = std::make_unique<MODULEENTRY32>();
    long modules = 0;
    for (auto _ : state) {
        modules = 0;
        for (INT i = 0; i < g_processTable.count; i++) {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, g_processTable.records[i].processId);
            if (snapshot == INVALID_HANDLE_VALUE)
                continue;
            entry->dwSize = sizeof(MODULEENTRY32);
            for (BOOL ok = Module32First(snapshot, entry.get()); ok; ok = Module32Next(snapshot, entry.get()))
                ++modules;
            CloseHandle(snapshot);
        }
    }
    state.counters["processes"] = g_processTable.count;
    state.counters["modules"] = static_cast<double>(modules);
}

void BM_HeapTotal(benchmark::State &state)
{
    ULONGLONG sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = SumProcessHeaps(g_inspected));
    state.counters["bytes"] = static_cast<double>(sum);
}

// What the user waits for after a double-click: the dialog made, filled
// and shown.
void BM_DetailsDialog(benchmark::State &state)
{
    for (auto _ : state) {
        HWND dialog = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_DETAILS), nullptr, g_hMain,
                                                DetailsDialogProc, 0);
        if (dialog == nullptr) {
            state.SkipWithError("the details dialog did not open");
            break;
        }
        DestroyWindow(dialog);
    }
}

// A pick of the private library, after a pick of the first module so that
// each is a change of selection.
void BM_ModulesPick(benchmark::State &state)
{
    HWND list = GetDlgItem(g_modules, IDC_MODULES_LIST);
    for (auto _ : state) {
        state.PauseTiming();
        vt::PickListItem(list, 0);
        state.ResumeTiming();
        vt::PickListItem(list, g_privatePosition);
    }
    char status[32] = "";
    GetWindowTextA(GetDlgItem(g_modules, IDC_MODULES_STATUS), status, sizeof status);
    if (std::string(status) != "Private")
        state.SkipWithError("the pick does not show the private library as private");
}

void BM_SharingCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CountSharingProcesses(kPrivateLibrary));
}

void BM_VersionString(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryVersionString(g_privatePath.c_str(), VERSION_DESCRIPTION));
}

BENCHMARK(BM_PrivateSizeModuleByModule)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PrivateSize)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ModuleWalkOfEveryListedProcess)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_HeapTotal)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DetailsDialog)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ModulesPick)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SharingCount)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_VersionString)->Unit(benchmark::kMillisecond)->Repetitions(5);

// A copy of a small library every machine here has, under a name no other
// process has loaded, loaded by this process alone.
bool LoadPrivateLibrary(const std::string &folder)
{
    void *handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    link_map *map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    g_privatePath = folder + "/" + kPrivateLibrary;
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::canonical(map->l_name), g_privatePath, error);
    return !error && dlopen(g_privatePath.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
}

int FindListPosition(HWND list, const char *name)
{
    INT count = static_cast<INT>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    char text[MAX_MODULE_NAME32 + 1];
    for (INT i = 0; i < count; ++i)
        if (SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text)) != LB_ERR && std::string(text) == name)
            return i;
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string folder = vdbench::UseOffscreenFolders();
    if (folder.empty())
        return 1;
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    int status = 1;
    vdtest::ChildGroup sleepers;
    if (sleepers.Grow(kChildren) != kChildren) {
        std::fprintf(stderr, "only %d children could be started\n", sleepers.Count());
        return 1;
    }
    g_inspected = static_cast<DWORD>(getpid());
    HWND main = nullptr;
    if (!LoadPrivateLibrary(folder)) {
        std::fprintf(stderr, "could not load a library of our own\n");
    } else if ((main = vdbench::OpenMainWindowWithoutTicks()) != nullptr) {
        // The table stays as captured: ticks would rebuild it mid-measurement.
        if (!vdtest::SelectProcess(g_inspected))
            std::fprintf(stderr, "this process is not listed\n");
        else if ((g_modules = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_MODULES), nullptr, main,
                                                        ModulesDialogProc, 0)) == nullptr)
            std::fprintf(stderr, "the modules dialog did not open\n");
        else if ((g_privatePosition = FindListPosition(GetDlgItem(g_modules, IDC_MODULES_LIST), kPrivateLibrary)) < 0)
            std::fprintf(stderr, "the modules dialog does not list %s\n", kPrivateLibrary);
        else
            status = 0;
    }
    if (status == 0) {
        // The figure must be the module-by-module one before its speed
        // counts. Other processes of the machine (tests that load the same
        // Qt plugins) come and go meanwhile: the literal figure must equal
        // the fast one taken just before or just after it, in one of a few
        // tries.
        bool equal = false;
        for (int attempt = 0; attempt < 3 && !equal; ++attempt) {
            ULONGLONG before = SumPrivateModuleSizes(g_inspected);
            ULONGLONG literal = vdtest::SumPrivateModuleSizesModuleByModule(g_inspected);
            ULONGLONG after = SumPrivateModuleSizes(g_inspected);
            equal = literal == before || literal == after;
            std::printf("%d listed processes; private size module by module %llu bytes, at once %llu then %llu "
                        "bytes: %s\n",
                        g_processTable.count, literal, before, after, equal ? "equal" : "the machine changed");
        }
        if (!equal)
            std::printf("WARNING: the figures never agreed; the machine kept changing under the comparison\n");
    }
    if (status == 0) {
        vdbench::MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        double literal = reporter.Median("BM_PrivateSizeModuleByModule");
        double fast = reporter.Median("BM_PrivateSize");
        double details = reporter.Median("BM_DetailsDialog");
        double pick = reporter.Median("BM_ModulesPick");
        std::printf("\nMedians:\n");
        if (literal > 0 && fast > 0)
            std::printf("private size %10.2f ms, module by module %10.2f ms: %.0fx faster (target >= 20x: %s)\n", fast,
                        literal, literal / fast, literal / fast >= 20 ? "met" : "MISSED");
        if (details > 0)
            std::printf("details dialog %8.2f ms (target <= 150 ms: %s)\n", details, details <= 150 ? "met" : "MISSED");
        if (pick > 0)
            std::printf("modules pick %10.2f ms (target <= 150 ms: %s)\n", pick, pick <= 150 ? "met" : "MISSED");
    }
    benchmark::Shutdown();

    if (g_modules != nullptr)
        DestroyWindow(g_modules);
    if (main != nullptr)
        DestroyWindow(main);
    sleepers.KillAll();
    std::filesystem::remove_all(folder);
    return status;
}
