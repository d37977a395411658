/*
 * Builds dialogs from templates and drives them. A shared maker creates the window and picks its
 * first tab stop, and a shared initialiser sends WM_INITDIALOG and applies its focus answer. After
 * that, the modal path runs its own loop until the dialog's ended flag is set, while the modeless
 * path only shows the window. EndDialog stores the result on the dialog and, for a modal one,
 * wakes the open loop frame found by searching OpenLoops. RunDialogFromTemplate reads the result
 * after the loop and destroys the window itself. DialogBoxParamA resolves an integer template id,
 * and its menu, before taking the modal path.
 */
#include "platform/ui/dialog_manager.h"

#include "platform/kernel/procfs_known.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_loop.h"

#include <QWidget>

#include <optional>

namespace vdplat::ui {

namespace {
constexpr DWORD kErrorControlIdNotFound = 1421;

// A linear search of the open loops for the one running this dialog; it gives null when none is
// open for it, for instance before RunModalLoop has started.
LoopFrame *FrameOf(DialogWindow *dialog)
{
    for (LoopFrame *frame : OpenLoops())
        if (frame->dialog == dialog)
            return frame;
    return nullptr;
}

DialogWindow *MakeDialog(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner, DLGPROC proc,
                         Window *&firstTabStop)
{
    if (dialogTemplate == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Window *ownerWindow = nullptr;
    // An owner handle that names no known window fails the whole creation, while a null owner is
    // allowed.
    if (owner != nullptr && (ownerWindow = FromHandle(owner)) == nullptr)
        return nullptr;
    DialogWindow *dialog = DialogWindow::Create(*dialogTemplate, menu, ownerWindow, proc);
    if (dialog == nullptr)
        return nullptr;
    firstTabStop = nullptr;
    // The first child, in children() order, that is a visible, enabled tab stop becomes the focus
    // candidate; with none it stays null and WM_INITDIALOG gets a null wParam.
    for (Window *child : dialog->children())
        if ((child->style() & WS_TABSTOP) && (child->style() & WS_VISIBLE) && !(child->style() & WS_DISABLED)) {
            firstTabStop = child;
            break;
        }
    return dialog;
}

// WM_INITDIALOG; its TRUE answer puts the focus on the first tab stop.
// False when the procedure destroyed the dialog meanwhile. `topLevel`: a
// modal dialog with no owner, the program's own window.
bool InitialiseDialog(DialogWindow *dialog, Window *firstTabStop, LPARAM initParam, bool topLevel = false)
{
    // Taken before the procedure runs, because the procedure may destroy the dialog; the check
    // after the call therefore goes by this handle, not by the pointer.
    HWND handle = dialog->handle();
    HWND focus = firstTabStop != nullptr ? firstTabStop->handle() : nullptr;
    // Turned on before WM_INITDIALOG so that any resizing the procedure does there is already
    // reported as WM_SIZE.
    dialog->startSizeReports();
    // The program's own window fills its list as it starts: its capture's
    // handles take the figures that capture's snapshot read.
    std::optional<vdplat::SnapshotRound> firstCapture;
    if (topLevel)
        firstCapture.emplace(vdplat::RoundKind::ReadEverything);
    INT_PTR setFocus = dialog->callProc(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    // Ends the round, if one was opened, before the destroyed-dialog check or any focus change
    // runs.
    firstCapture.reset();
    if (FromHandleQuiet(handle) != dialog)
        return false;
    // A nonzero answer moves the focus only while the first tab stop still resolves by its handle
    // and has a widget; a zero answer leaves the focus where the procedure put it.
    if (setFocus && FromHandleQuiet(focus) != nullptr && firstTabStop->widget() != nullptr)
        firstTabStop->widget()->setFocus(Qt::OtherFocusReason);
    return true;
}
}  // namespace

INT_PTR RunDialogFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam)
{
    Window *firstTabStop = nullptr;
    DialogWindow *dialog = MakeDialog(dialogTemplate, menu, owner, proc, firstTabStop);
    if (dialog == nullptr)
        return -1;
    // Modal to its owner, and only to it: other windows stay usable.
    dialog->widget()->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    // Set before WM_INITDIALOG so that an EndDialog from the procedure during initialisation only
    // marks the dialog instead of hiding it.
    dialog->inModalLoop = true;
    HWND handle = dialog->handle();
    dialog->endOwnLoop = [handle] { EndDialog(handle, 0); };
    // A dialog destroyed by its own procedure during initialisation gives -1, the same as a
    // template that cannot be made; a null owner makes this the top-level case.
    if (!InitialiseDialog(dialog, firstTabStop, initParam, owner == nullptr))
        return -1;

    LoopFrame frame;
    frame.dialog = dialog;
    frame.forceEnd = [dialog] { EndDialog(dialog->handle(), -1); };
    // An EndDialog called during WM_INITDIALOG has already set ended, so showing and the loop are
    // skipped and the stored result is returned at once.
    if (!dialog->ended) {
        if (!dialog->widget()->isVisible())
            dialog->widget()->show();
        dialog->widget()->activateWindow();
        // Runs until EndDialog marks the dialog; forceEnd ends it with -1 and endOwnLoop with 0.
        RunModalLoop(frame, [dialog] { return dialog->ended; });
    }
    INT_PTR result = dialog->result;
    // The result is copied out first, since the dialog is not touched after DestroyWindowNow.
    DestroyWindowNow(dialog);
    return result;
}

HWND CreateDialogFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam)
{
    Window *firstTabStop = nullptr;
    DialogWindow *dialog = MakeDialog(dialogTemplate, menu, owner, proc, firstTabStop);
    // Initialisation runs only on a dialog that was made, and a dialog its procedure destroyed
    // also yields null.
    if (dialog == nullptr || !InitialiseDialog(dialog, firstTabStop, initParam))
        return nullptr;
    dialog->widget()->show();
    return dialog->handle();
}

}  // namespace vdplat::ui

using namespace vdplat::ui;
using vdplat::DialogTemplate;
using vdplat::MenuTemplate;
using vdplat::FindDialogTemplate;
using vdplat::FindMenuTemplate;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    (void)hInstance;
    // Only integer resource ids are looked up; any string template name fails with the same error
    // as an unknown id.
    if (lpTemplateName == nullptr || !IS_INTRESOURCE(lpTemplateName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    const DialogTemplate *dialogTemplate =
        FindDialogTemplate(static_cast<int>(reinterpret_cast<ULONG_PTR>(lpTemplateName)));
    if (dialogTemplate == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // A menuId of 0 means the template has no menu; an id that finds no menu also gives null, and
    // the dialog is made without one.
    const MenuTemplate *menu = dialogTemplate->menuId != 0 ? FindMenuTemplate(dialogTemplate->menuId) : nullptr;
    return RunDialogFromTemplate(dialogTemplate, menu, hWndParent, lpDialogFunc, dwInitParam);
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    Window *window = FromHandle(hDlg);
    DialogWindow *dialog = window != nullptr ? window->asDialog() : nullptr;
    if (dialog == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // inModalLoop separates the two kinds: a dialog from CreateDialogFromTemplate is hidden and
    // keeps its window, while a modal one is left for its loop to destroy.
    if (!dialog->inModalLoop) {
        // A dialog with no loop of its own is only hidden; DestroyWindow
        // ends it (its procedure may still be running).
        dialog->ended = true;
        dialog->result = nResult;
        dialog->widget()->hide();
        return TRUE;
    }
    // Only marked: its own loop destroys it when it next runs.
    if (!dialog->ended) {
        dialog->ended = true;
        dialog->result = nResult;
    }
    // Wakes the dialog's loop so that its ended predicate is checked again.
    WakeLoop(FrameOf(dialog));
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    Window *window = FromHandle(hDlg);
    // An unknown dialog handle gives null without setting the control error here.
    if (window == nullptr)
        return nullptr;
    Window *child = window->findChild(nIDDlgItem);
    if (child == nullptr) {
        SetLastError(kErrorControlIdNotFound);
        return nullptr;
    }
    return child->handle();
}
