// Running the program's main window in a test, as WinMain does.
#ifndef VINDREL_TESTS_SUPPORT_MAIN_WINDOW_RUN_H
#define VINDREL_TESTS_SUPPORT_MAIN_WINDOW_RUN_H

#include "vindrel.h"

#include <functional>

namespace vdtest {

// Runs template IDD_MAIN with `proc`; `inside` acts from within its loop,
// shown and filled; afterwards Esc quits it, unless `inside` ended it.
// Answers the dialog's result.
INT_PTR RunMainWindow(const std::function<void(HWND)> &inside, DLGPROC proc = MainDialogProc);

}  // namespace vdtest

#endif
