#include "platform/ui/window.h"

#include "platform/ui/controls.h"

#include <QHash>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace vdplat::ui {

namespace {
// Handles count up from a value no pointer or small number is mistaken for.
constexpr std::uintptr_t kFirstHandle = 0x10010;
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
}  // namespace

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

LRESULT Window::handleMessage(UINT, WPARAM, LPARAM, bool &handled)
{
    handled = false;
    return 0;
}

LRESULT Window::sendCommandToParent(WORD code)
{
    if (parent_ == nullptr)
        return 0;
    return SendMessageA(parent_->handle(), WM_COMMAND, MAKEWPARAM(controlId_, code),
                        reinterpret_cast<LPARAM>(handle_));
}

LRESULT Window::sendNotifyToParent(NMHDR &header)
{
    if (parent_ == nullptr)
        return 0;
    header.hwndFrom = handle_;
    header.idFrom = static_cast<UINT_PTR>(controlId_);
    return SendMessageA(parent_->handle(), WM_NOTIFY, static_cast<WPARAM>(controlId_),
                        reinterpret_cast<LPARAM>(&header));
}

Window *Window::findChild(int controlId) const
{
    for (Window *child : children_)
        if (child->controlId_ == controlId)
            return child;
    return nullptr;
}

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
    std::vector<Window *> all;
    for (auto &[value, window] : TheRegistry().windows)
        all.push_back(window);
    return all;
}

void RegisterWindowClass(const std::string &name, WindowFactory factory)
{
    Factories()[FoldedClassName(name)] = std::move(factory);
}

Window *CreateRegisteredWindow(const CreateParams &params)
{
    RegisterBuiltinControls();
    auto found = Factories().find(FoldedClassName(params.className));
    if (found == Factories().end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    return found->second(params);
}

}  // namespace vdplat::ui
