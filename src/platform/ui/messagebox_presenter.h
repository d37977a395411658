// Message boxes drawn with Qt: caption, text, icon and buttons as the flags
// ask. Owned boxes are modal to their owner's window; a box with no owner
// runs its own loop and leaves every other window usable.
#ifndef VINDREL_PLATFORM_UI_MESSAGEBOX_PRESENTER_H
#define VINDREL_PLATFORM_UI_MESSAGEBOX_PRESENTER_H

#include "platform/ui/messagebox_hooks.h"

namespace vdplat::ui {

int PresentMessageBox(const MessageBoxCall &call);

}  // namespace vdplat::ui

#endif
