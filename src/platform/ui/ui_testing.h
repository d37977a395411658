// What tests (and the screenshot tool) may do with windows that a user
// would do by hand, and what they may look at. None of it is used by the
// program.
#ifndef VINDREL_PLATFORM_UI_UI_TESTING_H
#define VINDREL_PLATFORM_UI_UI_TESTING_H

#include "platform/ui/resources.h"
#include "platform/win32.h"

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace vdplat::ui::testing {

// --- Acting inside modal loops --------------------------------------------
// The next modal loop to start (DialogBoxParamA or a drawn MessageBoxA) runs
// `action` once from inside itself, after its window shows. Queue several
// for nested loops: each loop takes the next one.
void RunInNextLoop(std::function<void()> action);
int PendingLoopActions();
void ClearPendingLoopActions();
// A loop still open after this long is ended without a user (a dialog with
// -1, a box with its Esc answer) and counted; 0 turns it off.
void SetLoopWatchdog(int milliseconds);
int LoopWatchdogFirings();

// --- Open dialogs and boxes -------------------------------------------------
// The innermost open DialogBoxParamA dialog, or null.
HWND ActiveDialog();

struct OpenBox {
    HWND owner;
    std::string caption;
    std::string text;
    UINT type;
    QMessageBox *widget;
};
// The innermost open message box drawn by the presenter.
std::optional<OpenBox> ActiveMessageBox();
// Presses the innermost box's button for IDOK, IDYES, IDNO, ...; false when
// no box is open or it has no such button.
bool AnswerMessageBox(int answer);

// --- Input as a user gives it -------------------------------------------------
// A key press (Qt::Key_Return, Qt::Key_Escape, ...) to the window's focused
// control, or the window itself.
bool PressKey(HWND window, int qtKey);
// The window's close box.
bool ClickCloseBox(HWND window);
bool ClickButton(HWND button);
// A pick in a list box, as a click on the row.
bool PickListItem(HWND listBox, int index);
// A pick in the window's menu; false when there is no such command, or a
// modal window blocks this one (as it would block a user).
bool PickMenuCommand(HWND window, int command);
bool IsBlockedByModalWindow(HWND window);

// --- Timers -----------------------------------------------------------------
// The timer's tick now, as if it had fired; false when no such timer runs.
bool FireTimer(HWND window, UINT_PTR id);
bool TimerRunning(HWND window, UINT_PTR id);

// --- Looking --------------------------------------------------------------
// A control's widget, or a dialog's top-level frame (menu bar included);
// a dialog's client area.
QWidget *WidgetOf(HWND window);
QWidget *ClientWidgetOf(HWND window);
// The window as drawn now.
QImage RenderWindow(HWND window);
// Every window handle alive now, in creation order.
std::vector<HWND> LiveWindows();

// --- Dialogs from a template in hand -----------------------------------------
INT_PTR DialogBoxFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam);
// Made, initialised and shown, with no loop; DestroyWindow ends it.
HWND OpenDialogWithoutLoop(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                           DLGPROC proc, LPARAM initParam);

}  // namespace vdplat::ui::testing

#endif
