// Window timers: each (window, id) pair is one Qt timer, which every event
// loop dispatches, so a window's timer keeps firing under any modal dialog
// or message box.
#ifndef VINDREL_PLATFORM_UI_TIMERS_H
#define VINDREL_PLATFORM_UI_TIMERS_H

#include "platform/win32.h"

namespace vdplat::ui {

// The tick of a timer now, as if it had fired; false when there is no such timer.
bool FireTimerNow(HWND window, UINT_PTR id);
bool HasTimer(HWND window, UINT_PTR id);

}  // namespace vdplat::ui

#endif
