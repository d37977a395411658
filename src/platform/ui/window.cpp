/*
 * Manages window handles and the Win32 calls made on them. Each Window takes the next handle from
 * a process-wide registry when constructed and removes it when destroyed, so a handle maps to a
 * live object only between those two points. Child windows come from factories registered under
 * case-folded class names, join their parent's child list, and send WM_COMMAND and WM_NOTIFY up
 * through it. SendMessageA offers each message to the window's handleMessage first and falls back
 * to the text messages. DestroyWindowNow sends WM_DESTROY, tells each destroy listener, then
 * deletes the window with all its children.
 */
#include "platform/ui/window.h"

#include "platform/kernel/procfs_known.h"

#include <QHash>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <malloc.h>
#include <optional>

namespace vdplat::ui {

namespace {
// Handles count up from a value no pointer or small number is mistaken for.
constexpr std::uintptr_t kFirstHandle = 0x10010;
// Handles run 0x10010, 0x10020 and so on; next only grows, so a freed handle is never given out
// again.
constexpr std::uintptr_t kHandleStep = 0x10;

struct Registry {
    std::uintptr_t next = kFirstHandle;
    std::map<std::uintptr_t, Window *> windows;  // ordered: creation order
};
Registry &TheRegistry()
{
    static Registry registry;
    return registry;
}

// Upper-casing makes class lookup ignore case, so "abc" and "ABC" find the same factory.
std::string FoldedClassName(const std::string &name)
{
    std::string folded = name;
    for (char &c : folded)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return folded;
}
std::map<std::string, WindowFactory> &Factories()
{
    static std::map<std::string, WindowFactory> factories;
    return factories;
}
// Plain function pointers, so WhenWindowDestroyed can drop duplicates by comparing them.
std::vector<void (*)(HWND)> &DestroyListeners()
{
    static std::vector<void (*)(HWND)> listeners;
    return listeners;
}
}  // namespace

// The window is registered under its handle as soon as the base constructor runs, before any
// derived part exists.
Window::Window()
{
    Registry &registry = TheRegistry();
    handle_ = reinterpret_cast<HWND>(registry.next);
    registry.windows[registry.next] = this;
    registry.next += kHandleStep;
}

Window::~Window()
{
    TheRegistry().windows.erase(reinterpret_cast<std::uintptr_t>(handle_));
}

// Text set while running; setInitialText differs only in passing on fromTemplate to showText.
void Window::setText(std::string bytes)
{
    text_ = std::move(bytes);
    showText(false);
}

void Window::setInitialText(std::string bytes, bool fromTemplate)
{
    text_ = std::move(bytes);
    showText(fromTemplate);
}

// The base handles nothing, so SendMessageA goes on to the text messages.
LRESULT Window::handleMessage(UINT, WPARAM, LPARAM, bool &handled)
{
    handled = false;
    return 0;
}

// wParam packs the control id in its low word and the code in its high word; lParam is this
// window's handle. A window with no parent sends nothing and returns 0.
LRESULT Window::sendCommandToParent(WORD code)
{
    if (parent_ == nullptr)
        return 0;
    return SendMessageA(parent_->handle(), WM_COMMAND, MAKEWPARAM(controlId_, code),
                        reinterpret_cast<LPARAM>(handle_));
}

// The header is stamped as coming from this window, so callers set only its code.
LRESULT Window::sendNotifyToParent(NMHDR &header)
{
    if (parent_ == nullptr)
        return 0;
    header.hwndFrom = handle_;
    header.idFrom = static_cast<UINT_PTR>(controlId_);
    return SendMessageA(parent_->handle(), WM_NOTIFY, static_cast<WPARAM>(controlId_),
                        reinterpret_cast<LPARAM>(&header));
}

// Searches direct children only and returns the first match when ids repeat.
Window *Window::findChild(int controlId) const
{
    for (Window *child : children_)
        if (child->controlId_ == controlId)
            return child;
    return nullptr;
}

// Sets no last error, unlike FromHandle; IsWindow and the test lookups rely on that.
Window *FromHandleQuiet(HWND handle)
{
    Registry &registry = TheRegistry();
    auto found = registry.windows.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == registry.windows.end() ? nullptr : found->second;
}

Window *FromHandle(HWND handle)
{
    Window *window = FromHandleQuiet(handle);
    if (window == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

void AttachChild(Window *parent, Window *child, int controlId, DWORD style)
{
    // With a null parent the id and style are still recorded; only the child-list link is skipped.
    child->parent_ = parent;
    child->controlId_ = controlId;
    child->style_ = style;
    if (parent != nullptr)
        parent->children_.push_back(child);
}

void DetachAndDelete(Window *window)
{
    if (window == nullptr)
        return;
    // Each child's own call erases it from this list, since its parent is this window, so the loop
    // ends once every child is gone.
    while (!window->children_.empty())
        DetachAndDelete(window->children_.back());
    if (window->parent_ != nullptr) {
        auto &siblings = window->parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    delete window;
}

std::vector<Window *> AllWindows()
{
    // A copy of the registry's windows in handle order.
    std::vector<Window *> all;
    for (auto &[value, window] : TheRegistry().windows)
        all.push_back(window);
    return all;
}

void RegisterWindowClass(const std::string &name, WindowFactory factory)
{
    // A later registration under the same folded name replaces the earlier factory.
    Factories()[FoldedClassName(name)] = std::move(factory);
}

Window *CreateRegisteredWindow(const CreateParams &params)
{
    auto found = Factories().find(FoldedClassName(params.className));
    if (found == Factories().end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The factory may itself return null, which the caller sees as a failed create.
    return found->second(params);
}

void WhenWindowDestroyed(void (*forget)(HWND window))
{
    std::vector<void (*)(HWND)> &listeners = DestroyListeners();
    // Each listener is kept once however often it is added.
    if (std::find(listeners.begin(), listeners.end(), forget) == listeners.end())
        listeners.push_back(forget);
}

void DestroyWindowNow(Window *window)
{
    HWND handle = window->handle();
    // The window hears WM_DESTROY first; if its handler already took the window out of the
    // registry, nothing further is done here.
    SendMessageA(handle, WM_DESTROY, 0, 0);
    if (FromHandleQuiet(handle) != window)
        return;
    // Taken now, because the children are gone after DetachAndDelete.
    bool withChildren = !window->children().empty();
    for (void (*forget)(HWND) : DestroyListeners()) {
        // Each listener hears of the window and of every child in its list before any of them is
        // deleted.
        forget(handle);
        for (Window *child : window->children())
            forget(child->handle());
    }
    DetachAndDelete(window);
    // A dialog that goes may have let go of large tables (a process's tens
    // of thousands of modules): what is free goes back to the system.
    if (withChildren)
        malloc_trim(0);
}

}  // namespace vdplat::ui

using namespace vdplat::ui;

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    // A null string sets empty text.
    window->setText(lpString != nullptr ? lpString : "");
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    Window *window = FromHandle(hWnd);
    // The buffer is emptied first, so a failing call still leaves it an empty string.
    if (lpString != nullptr && nMaxCount > 0)
        lpString[0] = '\0';
    if (window == nullptr || lpString == nullptr || nMaxCount <= 0)
        return 0;
    const std::string &text = window->text();
    // Room is kept for the terminator: text "status" with nMaxCount 4 copies "sta" and returns 3.
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(nMaxCount - 1));
    std::memcpy(lpString, text.data(), length);
    lpString[length] = '\0';
    return static_cast<int>(length);
}

namespace {
// What DefWindowProc does with the text messages; anything else leaves
// `result` as it is.
void HandleTextMessage(Window *window, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    switch (Msg) {
    case WM_SETTEXT:
        window->setText(lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "");
        result = TRUE;
        break;
    case WM_GETTEXT:
        // wParam is clamped to the largest int before it becomes GetWindowTextA's count.
        result = GetWindowTextA(window->handle(), reinterpret_cast<LPSTR>(lParam),
                                static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
        break;
    case WM_GETTEXTLENGTH:
        // The byte length of the stored text, without a terminator.
        result = static_cast<LRESULT>(window->text().size());
        break;
    default:
        break;
    }
}
}  // namespace

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    // A tick counts the processes twice and may rebuild the list between:
    // its snapshots spare what has not changed since the last look (liveness
    // is still known exactly by each).
    std::optional<vdplat::SnapshotRound> round;
    // The round lasts until this call returns, so it covers everything the tick does, nested sends
    // included.
    if (Msg == WM_TIMER)
        round.emplace();
    bool handled = false;
    LRESULT result = window->handleMessage(Msg, wParam, lParam, handled);
    if (handled)
        return result;
    HandleTextMessage(window, Msg, wParam, lParam, result);
    return result;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    // Quiet lookup: asking about a dead handle sets no last error.
    return FromHandleQuiet(hWnd) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    // A modal dialog's loop owns it: ending it is all that may happen now.
    if (window->endOwnLoop) {
        window->endOwnLoop();
        return TRUE;
    }
    DestroyWindowNow(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || window->widget() == nullptr)
        return FALSE;
    QWidget *widget = window->widget();
    BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    // Minimise, maximise and restore apply only to top-level widgets; a child is simply shown. The
    // return value is whether the widget was visible before the call.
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
    // For a child window, hMenu carries the control id.
    int controlId = static_cast<int>(reinterpret_cast<INT_PTR>(hMenu));
    CreateParams params{dwExStyle, lpClassName, lpWindowName != nullptr ? lpWindowName : "", dwStyle, X, Y,
                        nWidth,    nHeight,     parent,       controlId,                          lpParam, false};
    Window *window = CreateRegisteredWindow(params);
    if (window == nullptr)
        return nullptr;
    // The child joins its parent's list only after the factory returns, and its initial text is
    // set after that, so showText runs on an attached window.
    AttachChild(parent, window, controlId, dwStyle);
    window->setInitialText(params.text, false);
    return window->handle();
}
