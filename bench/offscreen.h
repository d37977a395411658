// The window system side of a benchmark starts as the program starts it,
// offscreen, with settings and runtime files kept in a folder of their own,
// away from the user's; and the main window opens as the program opens it.
#ifndef VINDREL_BENCH_OFFSCREEN_H
#define VINDREL_BENCH_OFFSCREEN_H

#include "platform/ui/resources.h"
#include "platform/ui/ui_testing.h"
#include "vindrel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace vdbench {

// Sets the offscreen platform, XDG_CONFIG_HOME and XDG_RUNTIME_DIR; answers
// the folder, for the benchmark to remove at its end, or an empty text (with
// a line on standard error) when it cannot be made.
inline std::string UseOffscreenFolders()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/vindrel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return std::string();
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    std::string runtimeDir = std::string(folder) + "/runtime";
    mkdir(runtimeDir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    return folder;
}

// Opens the program's main window without a loop of its own, with the
// globals its entry sets, as it shows filled; its timer is stopped, so ticks
// come only when a benchmark sends one and never rebuild the list behind a
// measurement's back. Null (with a line on standard error) when it does not
// open.
inline HWND OpenMainWindowWithoutTicks()
{
    g_hInstance = reinterpret_cast<HINSTANCE>(0x400000);
    g_isNtFamily = GetVersion() <= 0x80000000u ? TRUE : FALSE;
    HWND main = vdplat::ui::testing::OpenDialogWithoutLoop(
        vdplat::FindDialogTemplate(IDD_MAIN), vdplat::FindMenuTemplate(IDM_MAIN), nullptr, MainDialogProc, 0);
    if (main == nullptr) {
        std::fprintf(stderr, "the main window did not open\n");
        return nullptr;
    }
    KillTimer(main, ID_REFRESH_TIMER);
    QCoreApplication::processEvents();
    return main;
}

}  // namespace vdbench

#endif
