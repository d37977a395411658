// Creating, running and ending dialogs: the modal loop of DialogBoxParamA,
// reachable also from a template in hand (tests, the screenshot tool),
// modeless creation for pictures, EndDialog and GetDlgItem. A dialog is
// destroyed by the window's one destroy path (DestroyWindowNow).
#ifndef VINDREL_PLATFORM_UI_DIALOG_MANAGER_H
#define VINDREL_PLATFORM_UI_DIALOG_MANAGER_H

#include "platform/ui/resources.h"

namespace vdplat::ui {

// DialogBoxParamA with the template (and its menu) given; -1 when it cannot
// be made.
INT_PTR RunDialogFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam);

// A dialog made and initialised (WM_INITDIALOG sent) but with no loop of its
// own: shown, for pictures; DestroyWindow ends it.
HWND CreateDialogFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam);

}  // namespace vdplat::ui

#endif
