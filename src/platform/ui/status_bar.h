// The status window: a one-part bar, exactly 19 pixels high, that places
// itself along the bottom of its parent's client area when it hears the
// parent's WM_SIZE, and tells the parent of clicks and double-clicks
// (NM_CLICK, NM_DBLCLK) as the list does.
#ifndef VINDREL_PLATFORM_UI_STATUS_BAR_H
#define VINDREL_PLATFORM_UI_STATUS_BAR_H

#include "platform/win32.h"

class QLabel;

namespace vdplat::ui {

constexpr int kStatusBarHeight = 19;

// Registers the status window class (once).
void RegisterStatusBarClass();

// For tests: the label behind a status window handle, or null.
QLabel *StatusBarLabel(HWND status);

}  // namespace vdplat::ui

#endif
