// Window-test helpers: small dialog templates of our own (the program's
// come from the resource tables) and a dialog procedure that records what
// it hears and lets a test answer.
#ifndef VINDREL_TESTS_SUPPORT_UI_PROBE_H
#define VINDREL_TESTS_SUPPORT_UI_PROBE_H

#include "platform/ui/resources.h"
#include "platform/win32.h"

#include <functional>
#include <vector>

namespace vdtest {

// Controls of the probe dialog.
enum ProbeControl {
    kProbeOk = 1,
    kProbeCancel = 2,
    kProbeLeft = 10,
    kProbeCentre = 11,
    kProbeRight = 12,
    kProbeGroup = 13,
    kProbeAction = 14,
    kProbeList = 15,
    kProbeIcon = 16,
};
inline constexpr int kProbeMenuCommand = 42;

// 100x60 dialog units, Tahoma 8, a modal frame, with every kind of control.
const vdplat::DialogTemplate &ProbeDialog();
// A resizable window with a menu ("&File" / "&Go" = 42) and no controls.
const vdplat::DialogTemplate &MenuWindowDialog();
const vdplat::MenuTemplate &ProbeMenu();

struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One process-wide recording procedure: every window run with ProbeProc
// lands here. `answer` (when set) decides each message's answer; by default
// commands 1 and 2 end a dialog with their number.
struct ProcProbe {
    std::vector<Message> messages;
    std::function<INT_PTR(const Message &)> answer;
    void reset();
    int count(UINT message, HWND window = nullptr) const;
    std::vector<Message> of(UINT message, HWND window = nullptr) const;
};
ProcProbe &Probe();
INT_PTR CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the event loop for a while (timers, posted events).
void SpinEvents(int milliseconds);

}  // namespace vdtest

#endif
