/*
 * Provides test hooks that act on windows as a user would and read what is shown. The loop
 * functions forward to the modal-loop code, and ActiveDialog and ActiveMessageBox walk the open
 * loops from the innermost outward. The input helpers resolve the handle and check that the target
 * is the right kind of widget, enabled where that is checked, and not blocked by a modal window as
 * IsBlockedByModalWindow judges it. They then send Qt events or call the widget's own click, close
 * or trigger, and return false without acting when a check fails. The timer, lookup and template
 * functions forward to the timer table, the window registry and the dialog code.
 */
#include "platform/ui/ui_testing.h"

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_manager.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/timers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace vdplat::ui::testing {

void RunInNextLoop(std::function<void()> action)
{
    QueueLoopAction(std::move(action));
}

int PendingLoopActions()
{
    return PendingLoopActionCount();
}

void ClearPendingLoopActions()
{
    ClearLoopActions();
}

void SetLoopWatchdog(int milliseconds)
{
    SetLoopWatchdogMilliseconds(milliseconds);
}

int LoopWatchdogFirings()
{
    return vdplat::ui::LoopWatchdogFirings();
}

HWND ActiveDialog()
{
    // The last loop opened is the innermost, so the walk runs in reverse; frames without a dialog,
    // such as a message box's, are passed over.
    const auto &loops = OpenLoops();
    for (auto frame = loops.rbegin(); frame != loops.rend(); ++frame)
        if ((*frame)->dialog != nullptr)
            return (*frame)->dialog->handle();
    return nullptr;
}

std::optional<OpenBox> ActiveMessageBox()
{
    const auto &loops = OpenLoops();
    for (auto frame = loops.rbegin(); frame != loops.rend(); ++frame)
        if ((*frame)->box != nullptr && (*frame)->boxCall != nullptr) {
            const MessageBoxCall &call = *(*frame)->boxCall;
            return OpenBox{call.owner, call.caption, call.text, call.type, (*frame)->box};
        }
    return std::nullopt;
}

bool AnswerMessageBox(int answer)
{
    std::optional<OpenBox> box = ActiveMessageBox();
    if (!box)
        return false;
    // Only these seven IDs map to buttons; any other answer returns false with no button pressed.
    QMessageBox::StandardButton wanted = QMessageBox::NoButton;
    switch (answer) {
    case IDOK: wanted = QMessageBox::Ok; break;
    case IDCANCEL: wanted = QMessageBox::Cancel; break;
    case IDABORT: wanted = QMessageBox::Abort; break;
    case IDRETRY: wanted = QMessageBox::Retry; break;
    case IDIGNORE: wanted = QMessageBox::Ignore; break;
    case IDYES: wanted = QMessageBox::Yes; break;
    case IDNO: wanted = QMessageBox::No; break;
    default: return false;
    }
    QAbstractButton *button = box->widget->button(wanted);
    // Null when the box lacks that button, as for IDYES on a box with only OK.
    if (button == nullptr)
        return false;
    button->click();
    return true;
}

bool IsBlockedByModalWindow(HWND window)
{
    Window *target = FromHandleQuiet(window);
    // An unknown handle, or a window with no widget, counts as not blocked.
    if (target == nullptr || target->widget() == nullptr)
        return false;
    QWidget *targetWindow = target->widget()->window();
    // As Qt decides: an application-modal window blocks every other window;
    // a window-modal one blocks the windows it hangs from.
    for (QWidget *other : QApplication::topLevelWidgets()) {
        // The target's own top-level, hidden windows and non-modal windows never block.
        if (other == targetWindow || !other->isVisible() || other->windowModality() == Qt::NonModal)
            continue;
        if (other->windowModality() == Qt::ApplicationModal)
            return true;
        // A window-modal window blocks the target when the target's top-level is one of its
        // ancestors' windows.
        for (QWidget *up = other->parentWidget(); up != nullptr; up = up->parentWidget())
            if (up->window() == targetWindow)
                return true;
    }
    // With no modal window found, a disabled top-level still counts as blocked.
    return !targetWindow->isEnabled();
}

bool PressKey(HWND window, int qtKey)
{
    Window *target = FromHandle(window);
    if (target == nullptr || IsBlockedByModalWindow(window))
        return false;
    QWidget *frame = target->widget()->window();
    QWidget *receiver = QApplication::focusWidget();
    // The focused widget receives the key only when it belongs to the same top-level; otherwise
    // the frame itself does.
    if (receiver == nullptr || receiver->window() != frame)
        receiver = frame;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    // The release goes only if the window still exists, since handling the press may have
    // destroyed it.
    if (IsWindow(window))
        QApplication::sendEvent(receiver, &release);
    return true;
}

bool ClickCloseBox(HWND window)
{
    Window *target = FromHandle(window);
    // Only dialogs have a close box here; close() goes through the same path as the user's click
    // on it.
    if (target == nullptr || target->asDialog() == nullptr || IsBlockedByModalWindow(window))
        return false;
    target->widget()->close();
    return true;
}

bool ClickButton(HWND button)
{
    Window *target = FromHandle(button);
    // Any QAbstractButton qualifies, so check boxes and radio buttons are clicked this way too.
    auto *push = target != nullptr ? qobject_cast<QAbstractButton *>(target->widget()) : nullptr;
    if (push == nullptr || !push->isEnabled() || IsBlockedByModalWindow(button))
        return false;
    push->click();
    return true;
}

bool PickListItem(HWND listBox, int index)
{
    Window *target = FromHandle(listBox);
    auto *list = target != nullptr ? qobject_cast<QListWidget *>(target->widget()) : nullptr;
    if (list == nullptr || index < 0 || index >= list->count() || !list->isEnabled() ||
        IsBlockedByModalWindow(listBox))
        return false;
    // The row scrolled into view, then the left button pressed and released
    // on it, as the pointer gives them.
    list->doItemsLayout();
    // The layout is brought up to date first, so that the item's rectangle is current before the
    // click point is taken from it.
    list->scrollToItem(list->item(index));
    const QPointF at = list->visualItemRect(list->item(index)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The press reports the left button as held, and the release reports none held, as a real
        // pointer does.
        QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
    return true;
}

bool PickMenuCommand(HWND window, int command)
{
    Window *target = FromHandle(window);
    DialogWindow *dialog = target != nullptr ? target->asDialog() : nullptr;
    // Only dialog windows carry a menu here; menuAction gives null for a command the menu lacks.
    QAction *action = dialog != nullptr ? dialog->menuAction(command) : nullptr;
    if (action == nullptr || !action->isEnabled() || IsBlockedByModalWindow(window))
        return false;
    action->trigger();
    return true;
}

bool FireTimer(HWND window, UINT_PTR id)
{
    return FireTimerNow(window, id);
}

bool TimerRunning(HWND window, UINT_PTR id)
{
    return HasTimer(window, id);
}

QWidget *WidgetOf(HWND window)
{
    // FromHandleQuiet, so looking up a dead handle sets no last error.
    Window *target = FromHandleQuiet(window);
    return target != nullptr ? target->widget() : nullptr;
}

QWidget *ClientWidgetOf(HWND window)
{
    Window *target = FromHandleQuiet(window);
    return target != nullptr ? target->clientWidget() : nullptr;
}

QImage RenderWindow(HWND window)
{
    QWidget *widget = WidgetOf(window);
    // A null image for an unknown handle or a window with no widget.
    return widget != nullptr ? widget->grab().toImage() : QImage();
}

std::vector<HWND> LiveWindows()
{
    std::vector<HWND> handles;
    for (Window *window : AllWindows())
        handles.push_back(window->handle());
    return handles;
}

INT_PTR DialogBoxFromTemplate(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                              DLGPROC proc, LPARAM initParam)
{
    return RunDialogFromTemplate(dialogTemplate, menu, owner, proc, initParam);
}

HWND OpenDialogWithoutLoop(const DialogTemplate *dialogTemplate, const MenuTemplate *menu, HWND owner,
                           DLGPROC proc, LPARAM initParam)
{
    return CreateDialogFromTemplate(dialogTemplate, menu, owner, proc, initParam);
}

}  // namespace vdplat::ui::testing
