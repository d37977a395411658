#include "platform/ui/dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/icons.h"
#include "platform/ui/menus.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

namespace vdplat::ui {

// The top-level window: passes the keyboard's Enter and Esc, the close box
// and size changes to its dialog.
class DialogFrame : public QWidget {
public:
    DialogFrame(DialogWindow *dialog, QWidget *parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), dialog_(dialog)
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            dialog_->pressEnter();
            return;
        }
        if (plain && event->key() == Qt::Key_Escape) {
            dialog_->pressEscape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // The window goes only when its procedure ends it.
        event->ignore();
        dialog_->closeBox();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        dialog_->layoutFrame();
        dialog_->reportClientSize();
        dialog_->frameMoved();
    }
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        dialog_->frameMoved();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            dialog_->reportClientSize();
    }

private:
    DialogWindow *dialog_;
};

namespace {

Qt::WindowFlags FlagsForStyle(DWORD style, DWORD exStyle, bool owned)
{
    bool dialogFrame = (style & DS_MODALFRAME) || (exStyle & WS_EX_DLGMODALFRAME) || owned;
    Qt::WindowFlags flags = (dialogFrame ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((style & WS_SYSMENU) && (style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;
    if ((style & WS_SYSMENU) && (style & WS_MAXIMIZEBOX))
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// All dialogs share one window class, so its icon (SetClassLongPtrA) is
// every dialog's: null until set.
HICON g_classIcon = nullptr;

// The client area: the widget the dialog's controls are made in.
class DialogClient : public QWidget {
public:
    DialogClient(HWND dialog, QWidget *frame) : QWidget(frame), dialog_(dialog) {}
    HWND dialog() const { return dialog_; }

private:
    HWND dialog_;
};

// The client area as a screen reader walks it: the controls in the dialog's
// order, the template's, which is the tab order. Qt would give them in
// drawing order, where group boxes are lowered behind their neighbours.
class AccessibleClient : public QAccessibleWidget {
public:
    explicit AccessibleClient(DialogClient *client) : QAccessibleWidget(client, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(ordered().size()); }
    QAccessibleInterface *child(int index) const override
    {
        std::vector<QWidget *> widgets = ordered();
        if (index < 0 || index >= static_cast<int>(widgets.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(widgets[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        std::vector<QWidget *> widgets = ordered();
        QObject *object = child != nullptr ? child->object() : nullptr;
        auto found = std::find(widgets.begin(), widgets.end(), object);
        return found == widgets.end() ? -1 : static_cast<int>(found - widgets.begin());
    }

private:
    // The controls of the dialog first, then any other widget in the area.
    std::vector<QWidget *> ordered() const
    {
        auto *client = static_cast<DialogClient *>(widget());
        std::vector<QWidget *> widgets;
        if (Window *dialog = FromHandleQuiet(client->dialog()))
            for (Window *control : dialog->children())
                if (QWidget *each = control->widget(); each != nullptr && each->parentWidget() == client)
                    widgets.push_back(each);
        for (QObject *object : client->children()) {
            auto *each = qobject_cast<QWidget *>(object);
            bool listed = std::find(widgets.begin(), widgets.end(), each) != widgets.end();
            if (each != nullptr && !each->isWindow() && !listed)
                widgets.push_back(each);
        }
        return widgets;
    }
};

// What a screen reader is told of a dialog's windows (AT-SPI on Linux). A
// frame that is a Qt::Dialog (owned, or with a modal frame) is a dialog; any
// other is a window, which AT-SPI calls a frame. Either is named by its
// caption, the window title, read anew each time it is asked. Left to Qt, a
// plain widget that is a window is a pane (a filler), which a screen reader
// does not announce as a window.
QAccessibleInterface *MakeAccessibleDialogPart(const QString &, QObject *object)
{
    if (auto *frame = dynamic_cast<DialogFrame *>(object))
        return new QAccessibleWidget(frame, frame->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                               : QAccessible::Window);
    if (auto *client = dynamic_cast<DialogClient *>(object))
        return new AccessibleClient(client);
    return nullptr;
}

void InstallAccessibleDialogParts()
{
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessibleDialogPart);
        return true;
    }();
    (void)installed;
}

QWidget *TopLevelWidgetOf(Window *window)
{
    while (window != nullptr && window->parent() != nullptr)
        window = window->parent();
    return window != nullptr ? window->widget() : nullptr;
}

}  // namespace

DialogWindow *DialogWindow::Create(const DialogTemplate &dialogTemplate, const MenuTemplate *menu, Window *owner,
                                   DLGPROC proc)
{
    // The control classes templates name, registered before the first
    // window of all: every window's top is a dialog made here.
    RegisterBuiltinControls();
    InstallAccessibleDialogParts();
    DialogWindow *dialog = new DialogWindow();
    dialog->proc_ = proc;
    QWidget *ownerWidget = TopLevelWidgetOf(owner);
    dialog->frame_ = new DialogFrame(dialog, ownerWidget,
                                     FlagsForStyle(dialogTemplate.style, dialogTemplate.exStyle, ownerWidget != nullptr));
    DialogFrame *frame = dialog->frame_;
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font = DialogFont(dialogTemplate.fontName, dialogTemplate.fontPointSize);
    frame->setFont(font);
    dialog->units_ = MeasureBaseUnits(font);
    dialog->client_ = new DialogClient(dialog->handle(), frame);
    dialog->client_->setAutoFillBackground(false);

    HWND handle = dialog->handle();
    if (menu != nullptr) {
        dialog->menuBar_ = BuildMenuBar(
            *menu, frame,
            [handle](int command) { SendMessageA(handle, WM_COMMAND, MAKEWPARAM(command, 0), 0); },
            dialog->menuActions_);
    }

    if (dialog->menuBar_ != nullptr) {
        // The width the bar takes with every menu on one line, as it lays
        // them out within a frame wide enough for all.
        QSize keep = frame->size();
        frame->resize(QWIDGETSIZE_MAX / 2, std::max(keep.height(), 1));
        dialog->menuOneLineWidth_ = dialog->menuBar_->sizeHint().width();
        frame->resize(keep);
    }

    BaseUnits units = dialog->units_;
    QSize clientSize(DluToPixelsX(std::max(dialogTemplate.cx, 0), units),
                     DluToPixelsY(std::max(dialogTemplate.cy, 0), units));
    int menuHeight = dialog->menuHeightFor(clientSize.width());
    QSize frameSize(clientSize.width(), clientSize.height() + menuHeight);
    dialog->fixedSize_ = (dialogTemplate.style & WS_THICKFRAME) == 0;
    if (dialog->fixedSize_)
        frame->setFixedSize(frameSize);
    else
        frame->resize(frameSize);
    dialog->layoutFrame();

    // The template's place is counted from the owner's client area, or the
    // screen without an owner; DS_CENTER centres it over either.
    QPoint origin(0, 0);
    QRect area = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                             : QRect(0, 0, 1024, 768);
    if (owner != nullptr) {
        QWidget *ownerClient = owner->clientWidget();
        origin = ownerClient->mapToGlobal(QPoint(0, 0));
        area = ownerWidget->frameGeometry();
    }
    QPoint place = dialogTemplate.style & DS_CENTER
                       ? area.center() - QPoint(frameSize.width() / 2, frameSize.height() / 2)
                       : origin + QPoint(DluToPixelsX(dialogTemplate.x, units), DluToPixelsY(dialogTemplate.y, units));
    // As the Windows dialog manager does, a dialog that would not lie wholly
    // on the screen its owner is on (or, without an owner, the screen it
    // lies on) is moved onto it. Its frame is not known before it shows: the
    // owner's stands in for it.
    QMargins margins = ownerWidget != nullptr && owner->asDialog() != nullptr ? owner->asDialog()->frameMargins()
                                                                              : QMargins();
    QRect outer(place, frameSize.grownBy(margins));
    QScreen *screen = ownerWidget != nullptr ? ownerWidget->screen() : nullptr;
    QRect onScreen = screen != nullptr ? MoveWhollyOnto(outer, screen->availableGeometry())
                                       : MoveWhollyOntoCurrentScreens(outer);
    frame->move(onScreen.topLeft());

    dialog->setInitialText(dialogTemplate.caption != nullptr ? dialogTemplate.caption : "", true);
    dialog->applyClassIcon();

    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate &control = dialogTemplate.controls[i];
        QRect place = DluRectToPixels(control.x, control.y, control.cx, control.cy, units);
        CreateParams params{control.exStyle,
                            control.className != nullptr ? control.className : "",
                            control.text != nullptr ? control.text : "",
                            control.style,
                            place.x(),
                            place.y(),
                            place.width(),
                            place.height(),
                            dialog,
                            control.id,
                            nullptr,
                            true};
        switch (control.controlClass) {
        case ControlClass::Static:
            params.className = "STATIC";
            break;
        case ControlClass::Button:
            params.className = "BUTTON";
            break;
        case ControlClass::ListBox:
            params.className = "LISTBOX";
            break;
        default:
            break;
        }
        Window *child = CreateRegisteredWindow(params);
        if (child == nullptr) {
            DetachAndDelete(dialog);
            return nullptr;
        }
        AttachChild(dialog, child, control.id, control.style);
        child->setInitialText(params.text, true);
    }
    return dialog;
}

DialogWindow::~DialogWindow()
{
    delete frame_;
}

QWidget *DialogWindow::widget() const
{
    return frame_;
}

QAction *DialogWindow::menuAction(int command) const
{
    auto found = menuActions_.find(command);
    return found == menuActions_.end() ? nullptr : found->second;
}

INT_PTR DialogWindow::callProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc_ != nullptr ? proc_(handle(), message, wParam, lParam) : 0;
}

LRESULT DialogWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled)
{
    HWND self = handle();
    handled = true;
    INT_PTR answer = callProc(message, wParam, lParam);
    // The procedure may have destroyed its dialog: then nothing of it is touched.
    if (answer != 0 || FromHandleQuiet(self) != this)
        return answer;
    if (message == WM_CLOSE)
        return SendMessageA(self, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    handled = false;
    return 0;
}

void DialogWindow::pressEnter()
{
    // The default push button's command, else IDOK.
    int command = IDOK;
    for (Window *child : children())
        if ((child->style() & 0x0F) == BS_DEFPUSHBUTTON && child->widget() != nullptr &&
            child->widget()->inherits("QPushButton"))
            command = child->controlId();
    Window *control = findChild(command);
    if (control != nullptr && control->widget() != nullptr && !control->widget()->isEnabled())
        return;
    SendMessageA(handle(), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control != nullptr ? control->handle() : nullptr));
}

void DialogWindow::pressEscape()
{
    Window *control = findChild(IDCANCEL);
    if (control != nullptr && control->widget() != nullptr && !control->widget()->isEnabled())
        return;
    SendMessageA(handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control != nullptr ? control->handle() : nullptr));
}

void DialogWindow::closeBox()
{
    SendMessageA(handle(), WM_CLOSE, 0, 0);
}

void DialogWindow::startSizeReports()
{
    sizeReports_ = true;
    lastReported_ = std::make_pair(static_cast<UINT>(SIZE_RESTORED), client_->size());
}

void DialogWindow::reportClientSize()
{
    if (!sizeReports_)
        return;
    UINT kind = SIZE_RESTORED;
    QSize size = client_->size();
    if (frame_->isMinimized()) {
        kind = SIZE_MINIMIZED;
        size = QSize(0, 0);
    } else if (frame_->isMaximized()) {
        kind = SIZE_MAXIMIZED;
    }
    auto report = std::make_pair(kind, size);
    if (lastReported_ == report)
        return;
    lastReported_ = report;
    SendMessageA(handle(), WM_SIZE, kind, MAKELPARAM(size.width(), size.height()));
}

void DialogWindow::layoutFrame()
{
    int width = frame_->width();
    int menuHeight = std::min(menuHeightFor(width), frame_->height());
    if (menuBar_ != nullptr)
        menuBar_->setGeometry(0, 0, width, menuHeight);
    client_->setGeometry(0, menuHeight, width, std::max(frame_->height() - menuHeight, 0));
}

int DialogWindow::menuHeightFor(int width) const
{
    if (menuBar_ == nullptr)
        return 0;
    // A bar too narrow for its menus wraps, as on Windows, taking more height.
    int height = menuBar_->heightForWidth(width);
    return height > 0 ? height : menuBar_->sizeHint().height();
}

QMargins DialogWindow::frameMargins() const
{
    QRect outer = frame_->frameGeometry();
    QRect inner = frame_->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QSize DialogWindow::leastInnerSize() const
{
    // About the least width a caption with its buttons takes.
    constexpr int kLeastCaptionWidth = 100;
    int width = kLeastCaptionWidth;
    int height = 0;
    if (menuBar_ != nullptr) {
        width = std::max(width, menuOneLineWidth_);
        height += menuHeightFor(width);
    }
    for (Window *child : children())
        if (StatusBarLabel(child->handle()) != nullptr)
            height += kStatusBarHeight;
    return QSize(width, std::max(height, 1));
}

void DialogWindow::placeFrame(const QRect &outer, bool move, bool resize)
{
    QMargins margins = frameMargins();
    QRect current = outerRect();
    QRect wanted(move ? outer.topLeft() : current.topLeft(), resize ? outer.size() : current.size());
    if (resize) {
        QSize least = leastInnerSize();
        QSize inner(std::max(wanted.width() - margins.left() - margins.right(), least.width()),
                    std::max(wanted.height() - margins.top() - margins.bottom(), least.height()));
        wanted.setSize(inner.grownBy(margins));
        if (fixedSize_) {
            frame_->setFixedSize(inner);
        } else {
            frame_->setMinimumSize(least);
            frame_->resize(inner);
        }
    }
    if (move)
        frame_->move(wanted.topLeft());
    layoutFrame();
    memo_ = PlacementMemo{wanted, frame_->geometry(), margins, false};
    reportClientSize();
}

void DialogWindow::frameMoved()
{
    // A window manager may add its frame only once the window shows; fit the
    // outer rectangle the program set to the frame now known, once.
    if (!memo_ || memo_->refitted || !frame_->isVisible())
        return;
    QMargins margins = frameMargins();
    if (margins == memo_->marginsUsed)
        return;
    memo_->refitted = true;
    QRect wanted = memo_->outer;
    // Kept at the least size with the frame now known, and where that makes
    // it larger, fitted to the screens again.
    QSize least = leastInnerSize().grownBy(margins);
    if (wanted.width() < least.width() || wanted.height() < least.height()) {
        wanted.setSize(wanted.size().expandedTo(least));
        if (frame_->isWindow())
            wanted = FitToCurrentScreens(wanted, margins.top());
    }
    placeFrame(wanted, true, true);
    memo_->refitted = true;
}

QRect DialogWindow::outerRect() const
{
    if (memo_ && frame_->geometry() == memo_->geometryAfter && frameMargins() == memo_->marginsUsed)
        return memo_->outer;
    return frame_->frameGeometry();
}

QRect DialogWindow::normalOuterRect() const
{
    if (!frame_->isMaximized() && !frame_->isMinimized())
        return outerRect();
    // The rectangle the program set, unless the user sized or moved the
    // window by hand since.
    QRect normal = frame_->normalGeometry();
    if (memo_ && (normal == memo_->geometryAfter || !normal.isValid()))
        return memo_->outer;
    return normal.marginsAdded(frameMargins());
}

void DialogWindow::applyClassIcon()
{
    const QIcon *icon = IconFromHandle(g_classIcon);
    frame_->setWindowIcon(icon != nullptr ? *icon : QIcon());
}

void DialogWindow::showText(bool)
{
    frame_->setWindowTitle(DisplayText(text()));
}

}  // namespace vdplat::ui

using namespace vdplat::ui;

ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    if (nIndex != GCLP_HICON && nIndex != GCLP_HICONSM) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HICON icon = reinterpret_cast<HICON>(dwNewLong);
    if (icon != nullptr && IconFromHandle(icon) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HICON previous = g_classIcon;
    g_classIcon = icon;
    for (Window *each : AllWindows())
        if (DialogWindow *dialog = each->asDialog())
            dialog->applyClassIcon();
    return reinterpret_cast<ULONG_PTR>(previous);
}
