#include "platform/ui/dialog_manager.h"

#include "platform/ui/dialog.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/timers.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

namespace vdplat::ui {

namespace {
constexpr DWORD kErrorControlIdNotFound = 1421;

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
    if (owner != nullptr && (ownerWindow = FromHandle(owner)) == nullptr)
        return nullptr;
    DialogWindow *dialog = DialogWindow::Create(*dialogTemplate, menu, ownerWindow, proc);
    if (dialog == nullptr)
        return nullptr;
    firstTabStop = nullptr;
    for (Window *child : dialog->children())
        if ((child->style() & WS_TABSTOP) && (child->style() & WS_VISIBLE) && !(child->style() & WS_DISABLED)) {
            firstTabStop = child;
            break;
        }
    return dialog;
}

// WM_INITDIALOG; its TRUE answer puts the focus on the first tab stop.
// False when the procedure destroyed the dialog meanwhile.
bool InitialiseDialog(DialogWindow *dialog, Window *firstTabStop, LPARAM initParam)
{
    HWND handle = dialog->handle();
    HWND focus = firstTabStop != nullptr ? firstTabStop->handle() : nullptr;
    dialog->startSizeReports();
    INT_PTR setFocus = dialog->callProc(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    if (FromHandleQuiet(handle) != dialog)
        return false;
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
    dialog->inModalLoop = true;
    if (!InitialiseDialog(dialog, firstTabStop, initParam))
        return -1;

    LoopFrame frame;
    frame.dialog = dialog;
    frame.forceEnd = [dialog] { EndDialog(dialog->handle(), -1); };
    if (!dialog->ended) {
        if (!dialog->widget()->isVisible())
            dialog->widget()->show();
        dialog->widget()->activateWindow();
        RunModalLoop(frame, [dialog] { return dialog->ended; });
    }
    INT_PTR result = dialog->result;
    DestroyDialog(dialog);
    return result;
}

HWND CreateDialogFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam)
{
    Window *firstTabStop = nullptr;
    DialogWindow *dialog = MakeDialog(dialogTemplate, menu, owner, proc, firstTabStop);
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
    WakeLoop(FrameOf(dialog));
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    Window *window = FromHandle(hDlg);
    if (window == nullptr)
        return nullptr;
    Window *child = window->findChild(nIDDlgItem);
    if (child == nullptr) {
        SetLastError(kErrorControlIdNotFound);
        return nullptr;
    }
    return child->handle();
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    window->setText(lpString != nullptr ? lpString : "");
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    Window *window = FromHandle(hWnd);
    if (lpString != nullptr && nMaxCount > 0)
        lpString[0] = '\0';
    if (window == nullptr || lpString == nullptr || nMaxCount <= 0)
        return 0;
    const std::string &text = window->text();
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(nMaxCount - 1));
    std::memcpy(lpString, text.data(), length);
    lpString[length] = '\0';
    return static_cast<int>(length);
}

namespace {
// What DefWindowProc does with the text messages.
bool HandleTextMessage(Window *window, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    switch (Msg) {
    case WM_SETTEXT:
        window->setText(lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "");
        result = TRUE;
        return true;
    case WM_GETTEXT:
        result = GetWindowTextA(window->handle(), reinterpret_cast<LPSTR>(lParam),
                                static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
        return true;
    case WM_GETTEXTLENGTH:
        result = static_cast<LRESULT>(window->text().size());
        return true;
    default:
        return false;
    }
}
}  // namespace

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    LRESULT result = 0;
    if (DialogWindow *dialog = window->asDialog()) {
        INT_PTR answer = dialog->callProc(Msg, wParam, lParam);
        if (answer != 0 || FromHandleQuiet(hWnd) != dialog)
            return answer;
        // What the dialog procedure leaves to the dialog manager.
        if (Msg == WM_CLOSE)
            return SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        if (HandleTextMessage(window, Msg, wParam, lParam, result))
            return result;
        return 0;
    }
    bool handled = false;
    result = window->handleMessage(Msg, wParam, lParam, handled);
    if (handled)
        return result;
    HandleTextMessage(window, Msg, wParam, lParam, result);
    return result;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    return FromHandleQuiet(hWnd) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    if (DialogWindow *dialog = window->asDialog()) {
        // A modal dialog's loop owns it: ending it is all that may happen now.
        if (dialog->inModalLoop)
            return EndDialog(hWnd, 0);
        DestroyDialog(dialog);
        return TRUE;
    }
    KillTimersOf(hWnd);
    for (Window *child : window->children())
        KillTimersOf(child->handle());
    DetachAndDelete(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || window->widget() == nullptr)
        return FALSE;
    QWidget *widget = window->widget();
    BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    switch (nCmdShow) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        widget->isWindow() ? widget->showMinimized() : widget->show();
        break;
    case SW_SHOWMAXIMIZED:
        widget->isWindow() ? widget->showMaximized() : widget->show();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        widget->isWindow() ? widget->showNormal() : widget->show();
        break;
    default:
        widget->show();
        break;
    }
    return wasVisible;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    (void)hInstance;
    // Only child windows are made this way here; dialogs come from templates.
    if ((dwStyle & WS_CHILD) == 0 || lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Window *parent = FromHandle(hWndParent);
    if (parent == nullptr)
        return nullptr;
    int controlId = static_cast<int>(reinterpret_cast<INT_PTR>(hMenu));
    CreateParams params{dwExStyle, lpClassName, lpWindowName != nullptr ? lpWindowName : "", dwStyle, X, Y,
                        nWidth,    nHeight,     parent,       controlId,                          lpParam, false};
    Window *window = CreateRegisteredWindow(params);
    if (window == nullptr)
        return nullptr;
    AttachChild(parent, window, controlId, dwStyle);
    window->setInitialText(params.text, false);
    return window->handle();
}
