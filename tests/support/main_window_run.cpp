/*
 * Opens the main dialog modally and runs a test callback from within its loop, then closes the
 * dialog with Esc.
 */
#include "support/main_window_run.h"

#include "platform/ui/ui_testing.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

namespace vt = vdplat::ui::testing;

namespace vdtest {

INT_PTR RunMainWindow(const std::function<void(HWND)> &inside, DLGPROC proc)
{
    // Queued before DialogBoxParamA, which blocks until the dialog ends.
    vt::RunInNextLoop([inside] {
        HWND main = vt::ActiveDialog();
        if (main == nullptr) {
            ADD_FAILURE() << "the main window is not open";
            return;
        }
        inside(main);
        // Esc is pressed only if the same dialog is still the active one after the callback.
        if (vt::ActiveDialog() == main) {
            EXPECT_TRUE(vt::PressKey(main, Qt::Key_Escape));
        }
    });
    return DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, proc, 0);
}

}  // namespace vdtest
