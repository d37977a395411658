// Windows as the program sees them: every HWND is an opaque number naming
// one Window object of ours in a process-wide table. A destroyed window's
// number is never given out again, so a stale handle is refused, not mistaken
// for another window. The calls any window answers (SendMessageA,
// ShowWindow, CreateWindowExA, DestroyWindow, the text calls) live here too,
// and so does the one path by which a window is destroyed.
#ifndef VINDREL_PLATFORM_UI_WINDOW_H
#define VINDREL_PLATFORM_UI_WINDOW_H

#include "platform/win32.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace vdplat::ui {

class DialogWindow;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    HWND handle() const { return handle_; }

    // The dialog a control sits in; null for top-level windows.
    Window *parent() const { return parent_; }
    int controlId() const { return controlId_; }
    DWORD style() const { return style_; }

    // The widget whose geometry is this window's (a dialog's frame).
    virtual QWidget *widget() const = 0;
    // Where children of this window are placed (a dialog's client area).
    virtual QWidget *clientWidget() const { return widget(); }
    virtual DialogWindow *asDialog() { return nullptr; }

    // The bytes exactly as set; what is shown is up to the window.
    const std::string &text() const { return text_; }
    // A text set while running: shown exactly, '&' included.
    void setText(std::string bytes);
    // The first text; a template's caption keeps its '&' mnemonics.
    void setInitialText(std::string bytes, bool fromTemplate);

    // Messages particular to this kind of window (LB_*, SB_*, a dialog's
    // procedure, ...). Leave `handled` false to get the generic handling
    // (WM_SETTEXT, WM_GETTEXT, ...).
    virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled);

    // What a child says to its dialog: WM_COMMAND with (id, code) and the
    // child's handle; WM_NOTIFY with the header's hwndFrom and idFrom filled.
    LRESULT sendCommandToParent(WORD code);
    LRESULT sendNotifyToParent(NMHDR &header);

    const std::vector<Window *> &children() const { return children_; }
    Window *findChild(int controlId) const;

    // Set while a modal loop of its own runs this window (a dialog under
    // DialogBoxParamA): DestroyWindow then only asks that loop to end, and
    // the loop destroys the window when it next runs.
    std::function<void()> endOwnLoop;

protected:
    // Called after text_ changed; `fromTemplate` tells the template's own
    // caption (with its mnemonics) from a text set while running.
    virtual void showText(bool fromTemplate) { (void)fromTemplate; }

private:
    friend void AttachChild(Window *parent, Window *child, int controlId, DWORD style);
    friend void DetachAndDelete(Window *window);
    HWND handle_;
    Window *parent_ = nullptr;
    int controlId_ = 0;
    DWORD style_ = 0;
    std::string text_;
    std::vector<Window *> children_;
};

// Null (and ERROR_INVALID_WINDOW_HANDLE) for null, unknown and destroyed handles.
Window *FromHandle(HWND handle);
Window *FromHandleQuiet(HWND handle);

// A control joins its dialog; the dialog owns it from then on.
void AttachChild(Window *parent, Window *child, int controlId, DWORD style);
// Removes a window and its children from the table and deletes them
// (children first), with their widgets.
void DetachAndDelete(Window *window);

// Every window in the table, in creation order.
std::vector<Window *> AllWindows();

// The one way a window goes: WM_DESTROY to it (which may destroy it
// already), then what others keep for it and its controls is let go, then
// it is deleted with its controls.
void DestroyWindowNow(Window *window);
// What is kept elsewhere for a window (its timers) goes with it: `forget`
// hears each handle the destroy path is about to delete.
void WhenWindowDestroyed(void (*forget)(HWND window));

// Classes CreateWindowExA (and dialog templates) can make. Later parts of
// the layer register theirs ("SysListView32", the status window) here.
struct CreateParams {
    DWORD exStyle;
    std::string className;
    std::string text;
    DWORD style;
    int x, y, cx, cy;  // pixels, in the parent's client area
    Window *parent;
    int controlId;
    LPVOID param;
    bool fromTemplate;  // text is a template caption ('&' marks mnemonics)
};
// Makes the window with its widget under parent->clientWidget(); null on
// failure. The caller attaches it.
using WindowFactory = std::function<Window *(const CreateParams &)>;
void RegisterWindowClass(const std::string &name, WindowFactory factory);
// Null with ERROR_CANNOT_FIND_WND_CLASS when the class is unknown.
Window *CreateRegisteredWindow(const CreateParams &params);

}  // namespace vdplat::ui

#endif
