// The main window's refresh beside the capture pass inside it, over the
// machine's own processes plus 1,000 sleeping children started here (and
// reaped at the end). The window is the program's own, opened offscreen as
// the program opens it.
//   RefreshProcessList             <= 1.5x the capture pass
//   one rebuild as the user sees it: the refresh and the loop's turn after
//   it (layout and the paint of the visible rows), with nothing selected and
//   with a process selected halfway down, kept selected and in its place
//                                  <= 1.2x the capture pass
//   refresh + one forced paint of the whole window: reported beside them
//   one paint alone, for scale
//   a quiet tick (two counts, no rebuild): what idling costs each second
#include "medians.h"
#include "offscreen.h"
#include "platform/ui/layer_start.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_testing.h"
#include "support/children.h"
#include "support/process_rows.h"
#include "vindrel.h"

#include <QCoreApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

const int kChildren = 1000;

namespace vt = vdplat::ui::testing;

void BM_CapturePass(benchmark::State &state)
{
    vdbench::MeasureCapturePass(state);
}

// Each rebuild must have left the list holding the whole table.
void CountItems(benchmark::State &state)
{
    LRESULT items = SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0);
    if (items != g_processTable.count || items == 0)
        state.SkipWithError("the list does not hold the table");
    state.counters["processes"] = static_cast<double>(items);
}

void BM_RefreshProcessList(benchmark::State &state)
{
    for (auto _ : state)
        RefreshProcessList();
    CountItems(state);
}

// What the user waits for: the rebuild, then the event loop's next turn,
// in which the view lays its rows out and paints the visible ones.
void BM_RefreshAndLoopTurn(benchmark::State &state)
{
    for (auto _ : state) {
        RefreshProcessList();
        QCoreApplication::processEvents();
    }
    CountItems(state);
}

// The same with a process selected halfway down the list, on screen: each
// rebuild selects it again and keeps its row where it was.
void BM_RefreshKeepingSelectionAndLoopTurn(benchmark::State &state, DWORD processId)
{
    RefreshProcessList();
    if (!vdtest::SelectProcess(processId)) {
        state.SkipWithError("the child is not listed");
        return;
    }
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageA(g_hList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    int top = GetSelectedIndex() - 3 - static_cast<int>(SendMessageA(g_hList, LVM_GETTOPINDEX, 0, 0));
    SendMessageA(g_hList, LVM_SCROLL, 0, top * (row.bottom - row.top));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        RefreshProcessList();
        QCoreApplication::processEvents();
    }
    if (GetSelectedIndex() == -1 || GetSelectedRecord(GetSelectedIndex())->processId != processId)
        state.SkipWithError("the selection was not kept");
    CountItems(state);
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(g_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
}

// The rebuild, then the whole window drawn once into an image.
void BM_RefreshAndPaint(benchmark::State &state)
{
    QImage image;
    for (auto _ : state) {
        RefreshProcessList();
        image = vt::RenderWindow(g_hMain);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (image.isNull())
        state.SkipWithError("nothing was drawn");
    CountItems(state);
}

// The window drawn once, the list unchanged: what a paint alone costs.
void BM_PaintOnly(benchmark::State &state)
{
    QImage image;
    for (auto _ : state) {
        image = vt::RenderWindow(g_hMain);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (image.isNull())
        state.SkipWithError("nothing was drawn");
}

// A tick that finds the count unchanged: two counts, nothing rebuilt.
void BM_QuietTick(benchmark::State &state)
{
    SendMessageA(g_hMain, WM_TIMER, ID_REFRESH_TIMER, 0);
    for (auto _ : state)
        SendMessageA(g_hMain, WM_TIMER, ID_REFRESH_TIMER, 0);
}

BENCHMARK(BM_CapturePass)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RefreshProcessList)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RefreshAndLoopTurn)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RefreshAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_QuietTick)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char **argv)
{
    const std::string configHome = vdbench::UseOffscreenFolders();
    if (configHome.empty())
        return 1;
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    vdtest::ChildGroup sleepers;
    if (sleepers.Grow(kChildren) != kChildren) {
        std::fprintf(stderr, "only %d children could be started\n", sleepers.Count());
        return 1;
    }
    HWND main = vdbench::OpenMainWindowWithoutTicks();
    if (main == nullptr)
        return 1;

    DWORD halfway = static_cast<DWORD>(sleepers.Pids()[sleepers.Pids().size() / 2]);
    benchmark::RegisterBenchmark("BM_RefreshKeepingSelectionAndLoopTurn", BM_RefreshKeepingSelectionAndLoopTurn,
                                 halfway)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);

    vdbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians beside the capture pass:\n");
    vdbench::PrintRatio(reporter, "BM_RefreshProcessList", "BM_CapturePass", 1.5);
    vdbench::PrintRatio(reporter, "BM_RefreshAndLoopTurn", "BM_CapturePass", 1.2);
    vdbench::PrintRatio(reporter, "BM_RefreshKeepingSelectionAndLoopTurn", "BM_CapturePass", 1.2);
    vdbench::PrintRatio(reporter, "BM_RefreshAndPaint", "BM_CapturePass", 0);
    vdbench::PrintRatio(reporter, "BM_PaintOnly", "BM_CapturePass", 0);
    vdbench::PrintRatio(reporter, "BM_QuietTick", "BM_CapturePass", 0);
    benchmark::Shutdown();

    DestroyWindow(main);
    sleepers.KillAll();
    std::filesystem::remove_all(configHome);
    return 0;
}
