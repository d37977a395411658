// What the modules and details dialogs cost for one process that maps
// 65,000 small files (a child started here, each file mapped then closed),
// beside the machine's own processes:
//   the modules dialog opened and filled  <= 1 s
//   the details dialog opened and filled  <= 1 s
//   the peak resident size while each is open   <= 100 MB above the idle figure
//   the resident size once each has closed      <= 5 MB above the idle figure
// Whole-process figures of this benchmark (VmRSS, VmHWM of /proc/self/status;
// the peak is reset before each dialog). The idle figure is taken once the
// details dialog has been opened for this benchmark's own process: what any
// program that showed one description holds (the package index) is idle
// memory, not memory the child costs. Beside them: one read of the child's
// maps, the least any listing of its modules must do.
// Mapping 65,000 files needs a map count limit above that; as root the
// benchmark raises vm.max_map_count for its run and puts it back.
//   bench_many_mappings [FILES]
#include "offscreen.h"
#include "support/children.h"
#include "support/map_count_limit.h"
#include "support/process_rows.h"
#include "platform/ui/layer_start.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_testing.h"
#include "vindrel.h"

#include <QApplication>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vt = vdplat::ui::testing;
using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in kB, or -1.
long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Mb(long kb)
{
    return kb / 1024.0;
}

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct DialogRun {
    double ms = 0;
    double cpuMs = 0;  // this process's, every thread's
    double idleMb = 0;
    double peakMb = 0;
    double afterMb = 0;
};

// Opens dialog `templateId` over the selected process, as the command does,
// and closes it; the time to open and fill it, and the memory around it.
DialogRun RunDialog(int templateId, DLGPROC procedure)
{
    DialogRun run;
    QCoreApplication::processEvents();
    run.idleMb = Mb(StatusKb("VmRSS"));
    ResetPeak();
    Clock::time_point start = Clock::now();
    double cpuStart = CpuMs();
    HWND dialog = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(templateId), nullptr, g_hMain, procedure, 0);
    QCoreApplication::processEvents();
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.cpuMs = CpuMs() - cpuStart;
    run.peakMb = Mb(StatusKb("VmHWM"));
    if (dialog != nullptr)
        DestroyWindow(dialog);
    QCoreApplication::processEvents();
    run.afterMb = Mb(StatusKb("VmRSS"));
    return run;
}

// Against the idle figure taken before the first dialog opened.
void Print(const char *name, const DialogRun &run, double idleMb)
{
    double peakAbove = run.peakMb - idleMb;
    double afterAbove = run.afterMb - idleMb;
    std::printf("%-8s %8.1f ms (target <= 1000: %s; CPU %.1f ms)  idle %6.1f MB, peak +%6.1f MB (target <= 100: "
                "%s), after close +%5.1f MB (target <= 5: %s)\n",
                name, run.ms, run.ms <= 1000 ? "met" : "MISSED", run.cpuMs, idleMb, peakAbove,
                peakAbove <= 100 ? "met" : "MISSED", afterAbove, afterAbove <= 5 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 65000;
    const std::string folder = vdbench::UseOffscreenFolders();
    if (folder.empty() || files <= 0)
        return 1;
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;

    const long needed = files + 4096;
    vdtest::MapCountLimit limit(needed);
    if (!limit.Enough() && limit.Old() >= 0) {
        std::fprintf(stderr, "vm.max_map_count is %ld, below the %ld mappings the child needs, and cannot be "
                             "raised here (run as root)\n",
                     limit.Old(), needed);
        std::filesystem::remove_all(folder);
        return 1;
    }

    int status = 1;
    const std::string files_folder = folder + "/mapped";
    std::filesystem::create_directory(files_folder);
    for (long i = 0; i < files; ++i) {
        std::string path = files_folder + "/f" + std::to_string(i) + ".so";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    {
        vdtest::CommandChild child;
        HWND main = nullptr;
        std::string answer;
        if (!child.Started()) {
            std::fprintf(stderr, "the child did not start\n");
        } else if ((main = vdbench::OpenMainWindowWithoutTicks()) == nullptr) {
        } else if (!vdtest::SelectProcess(static_cast<DWORD>(getpid()))) {
            std::fprintf(stderr, "this benchmark is not listed\n");
        } else if (RunDialog(IDD_DETAILS, DetailsDialogProc),
                   (answer = child.Command("map-folder " + files_folder)) != "ok " + std::to_string(files)) {
            std::fprintf(stderr, "the child could not map the files: %s\n", answer.c_str());
        } else if (!vdtest::SelectProcess(static_cast<DWORD>(child.Pid()))) {
            std::fprintf(stderr, "the child is not listed\n");
        } else {
            status = 0;
            std::string maps = "/proc/" + std::to_string(child.Pid()) + "/maps";
            Clock::time_point start = Clock::now();
            std::ifstream in(maps, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            double readMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%d listed processes; the child maps %ld files; one read of its maps (%zu bytes): %.1f ms\n",
                        g_processTable.count, files, text.size(), readMs);
            text.clear();
            text.shrink_to_fit();
            QCoreApplication::processEvents();
            const double idleMb = Mb(StatusKb("VmRSS"));
            for (int round = 1; round <= 3; ++round) {
                std::printf("round %d\n", round);
                Print("Modules", RunDialog(IDD_MODULES, ModulesDialogProc), idleMb);
                Print("Details", RunDialog(IDD_DETAILS, DetailsDialogProc), idleMb);
            }
        }
        if (main != nullptr)
            DestroyWindow(main);
    }
    std::filesystem::remove_all(folder);
    return status;
}
