/*
 * Holds the probe dialog, menu window and menu templates as static tables returned by reference,
 * and one process-wide ProcProbe to which ProbeProc appends every message it receives. A test sets
 * Probe().answer to decide each reply; without it ProbeProc ends the dialog on IDOK or IDCANCEL
 * and otherwise returns FALSE. count and of filter the record by message and optionally window,
 * and reset clears both the record and the answer. SpinEvents runs a Qt event loop for a fixed
 * time.
 */
#include "support/ui_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace vdtest {

namespace {
using vdplat::ControlClass;
using vdplat::ControlTemplate;
using vdplat::DialogTemplate;
using vdplat::MenuItemTemplate;
using vdplat::MenuTemplate;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The accessibility tests expect the controls to be read in this order, so reordering rows changes
// what they read.
const ControlTemplate kProbeControls[] = {
    {ControlClass::Static, "STATIC", "&Left <b>x</b>", kProbeLeft, 5, 5, 40, 8, kChild | SS_LEFT, 0},
    {ControlClass::Static, "STATIC", "Centre", kProbeCentre, 5, 15, 40, 8, kChild | SS_CENTER, 0},
    {ControlClass::Static, "STATIC", "Right", kProbeRight, 5, 25, 40, 8, kChild | SS_RIGHT, 0},
    {ControlClass::Button, "BUTTON", "Group", kProbeGroup, 50, 2, 48, 36, kChild | BS_GROUPBOX | BS_CENTER, 0},
    {ControlClass::ListBox, "LISTBOX", "", kProbeList, 55, 12, 38, 24,
     kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0},
    {ControlClass::Static, "STATIC", "1", kProbeIcon, 5, 34, 20, 20, kChild | SS_ICON, 0},
    {ControlClass::Button, "BUTTON", "&Action", kProbeAction, 30, 44, 20, 12, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {ControlClass::Button, "BUTTON", "&Ok", kProbeOk, 54, 44, 20, 12, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {ControlClass::Button, "BUTTON", "&Cancel", kProbeCancel, 78, 44, 20, 12, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
};

const DialogTemplate kProbeDialog = {
    9001,  "Probe", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 20, 20, 100, 60, 0, "Tahoma", 8,
    kProbeControls, static_cast<int>(sizeof kProbeControls / sizeof kProbeControls[0])};

// Each leading number nests a row under the nearest earlier row one level up, so &Deeper (43) sits
// inside &More; the row without text is the separator.
const MenuItemTemplate kMenuItems[] = {
    {0, true, false, "&File", 0},
    {1, false, false, "&Go", kProbeMenuCommand},
    {1, false, true, nullptr, 0},
    {1, true, false, "&More", 0},
    {2, false, false, "&Deeper", 43},
    {0, true, false, "&Help", 0},
    {1, false, false, "&About...", 44},
};
const MenuTemplate kProbeMenu = {9100, kMenuItems, static_cast<int>(sizeof kMenuItems / sizeof kMenuItems[0])};

// Its menu field, 9100, matches kProbeMenu's id; the window has no controls.
const DialogTemplate kMenuWindow = {9002, "Menu window", WS_OVERLAPPEDWINDOW, 0, 50, 50, 120, 80, 9100, "Tahoma", 8,
                                    nullptr, 0};
}  // namespace

const DialogTemplate &ProbeDialog()
{
    return kProbeDialog;
}

const DialogTemplate &MenuWindowDialog()
{
    return kMenuWindow;
}

const MenuTemplate &ProbeMenu()
{
    return kProbeMenu;
}

void ProcProbe::reset()
{
    messages.clear();
    answer = nullptr;
}

int ProcProbe::count(UINT message, HWND window) const
{
    return static_cast<int>(of(message, window).size());
}

std::vector<Message> ProcProbe::of(UINT message, HWND window) const
{
    std::vector<Message> found;
    // A null window matches messages sent to any window.
    for (const Message &each : messages)
        if (each.message == message && (window == nullptr || each.window == window))
            found.push_back(each);
    return found;
}

ProcProbe &Probe()
{
    // A function-local static, so every window run with ProbeProc shares this one record.
    static ProcProbe probe;
    return probe;
}

INT_PTR CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message is recorded before answer runs, so a handler already finds it in messages.
    Message recorded{window, message, wParam, lParam};
    Probe().messages.push_back(recorded);
    if (Probe().answer)
        return Probe().answer(recorded);
    // Only the low word is compared, so the notification code in the high word does not matter.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        EndDialog(window, LOWORD(wParam));
    return FALSE;
}

void SpinEvents(int milliseconds)
{
    QEventLoop loop;
    // Once the timer fires, quit ends exec; timers and posted events due meanwhile are handled.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace vdtest
