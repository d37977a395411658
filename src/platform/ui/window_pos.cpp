// Window rectangles. A dialog's rectangle is its outer frame, as the program
// stores and restores it; a control's is its place in the dialog's client
// area. Values the window system cannot take are clamped, never passed on,
// and a top-level window is kept within reach of the screens.
#include "platform/ui/dialog.h"
#include "platform/ui/screen_fit.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

using namespace vdplat::ui;

namespace {
constexpr int kLowest = -32768;
constexpr int kHighest = 32767;

int ClampCoordinate(int value)
{
    return std::clamp(value, kLowest, kHighest);
}
int ClampExtent(int value)
{
    return std::clamp(value, 0, kHighest);
}

RECT ToRect(const QRect &rect)
{
    return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

struct DeferredMove {
    HWND window;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
};
struct DeferredBatch {
    std::vector<DeferredMove> moves;
};
// A batch handle is the batch itself; only live ones are accepted.
std::vector<DeferredBatch *> &LiveBatches()
{
    static std::vector<DeferredBatch *> batches;
    return batches;
}
DeferredBatch *BatchOf(HDWP handle)
{
    auto &live = LiveBatches();
    auto found = std::find(live.begin(), live.end(), reinterpret_cast<DeferredBatch *>(handle));
    return found == live.end() ? nullptr : *found;
}
void EndBatch(DeferredBatch *batch)
{
    auto &live = LiveBatches();
    live.erase(std::remove(live.begin(), live.end(), batch), live.end());
    delete batch;
}
}  // namespace

// --- Under Wayland ------------------------------------------------------------
// A Wayland client can neither learn nor choose where its window lies: the
// compositor places it. So that a place stored in an X11 session survives a
// run under Wayland, the position the program last gave a top-level window
// is kept on the window and read back with the window's current size: the
// size the user gave it, the position as it was.
namespace {
constexpr const char *kGivenPosition = "vindrelGivenPosition";

bool PositionsUnknown()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void KeepGivenPosition(QWidget *widget, QPoint position)
{
    if (PositionsUnknown() && widget->isWindow())
        widget->setProperty(kGivenPosition, position);
}

QRect WithGivenPosition(const QWidget *widget, QRect rect)
{
    if (!PositionsUnknown() || !widget->isWindow())
        return rect;
    QVariant given = widget->property(kGivenPosition);
    if (given.isValid())
        rect.moveTopLeft(given.toPoint());
    return rect;
}
}  // namespace

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || window->widget() == nullptr)
        return FALSE;
    QRect wanted(ClampCoordinate(X), ClampCoordinate(Y), ClampExtent(cx), ClampExtent(cy));
    bool move = (uFlags & SWP_NOMOVE) == 0;
    bool resize = (uFlags & SWP_NOSIZE) == 0;
    QWidget *widget = window->widget();
    if (DialogWindow *dialog = window->asDialog()) {
        if ((move || resize) && widget->isWindow()) {
            // A top-level window stays within reach of the screens, whatever
            // rectangle it is given: placed whole, as the fit may move it.
            // No smaller than its menu, caption and status bar need, first,
            // so that the window placed on the screen is the one shown.
            QRect current = dialog->outerRect();
            QRect whole(move ? wanted.topLeft() : current.topLeft(), resize ? wanted.size() : current.size());
            whole.setSize(whole.size().expandedTo(dialog->leastInnerSize().grownBy(dialog->frameMargins())));
            if (move)
                KeepGivenPosition(widget, whole.topLeft());
            QRect fitted = FitToCurrentScreens(whole, dialog->frameMargins().top());
            dialog->placeFrame(fitted, move || fitted.topLeft() != current.topLeft(),
                               resize || fitted.size() != current.size());
        } else if (move || resize) {
            dialog->placeFrame(wanted, move, resize);
        }
    } else {
        QRect place = widget->geometry();
        if (move)
            place.moveTopLeft(wanted.topLeft());
        if (resize)
            place.setSize(wanted.size());
        widget->setGeometry(place);
    }
    if ((uFlags & SWP_NOZORDER) == 0 && hWndInsertAfter == HWND_TOP)
        widget->raise();
    if (uFlags & SWP_SHOWWINDOW) {
        widget->show();
        // A frame the window system adds only on showing must not grow the
        // outer rectangle just set.
        if (DialogWindow *dialog = window->asDialog())
            dialog->frameMoved();
    }
    if (uFlags & SWP_HIDEWINDOW)
        widget->hide();
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpRect == nullptr || window->clientWidget() == nullptr) {
        if (window != nullptr)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QSize size = window->clientWidget()->size();
    *lpRect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpRect == nullptr || window->widget() == nullptr) {
        if (window != nullptr)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DialogWindow *dialog = window->asDialog()) {
        *lpRect = ToRect(WithGivenPosition(window->widget(), dialog->outerRect()));
        return TRUE;
    }
    QWidget *widget = window->widget();
    *lpRect = ToRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    return TRUE;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpwndpl == nullptr)
        return FALSE;
    if (lpwndpl->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QWidget *widget = window->widget();
    QRect normal;
    if (DialogWindow *dialog = window->asDialog())
        normal = dialog->normalOuterRect();
    else
        normal = widget->geometry();
    lpwndpl->flags = 0;
    lpwndpl->showCmd = widget->isMinimized()   ? SW_SHOWMINIMIZED
                       : widget->isMaximized() ? SW_SHOWMAXIMIZED
                       : widget->isVisible()   ? SW_SHOWNORMAL
                                               : SW_HIDE;
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    lpwndpl->rcNormalPosition = ToRect(WithGivenPosition(widget, normal));
    return TRUE;
}

HDWP WINAPI BeginDeferWindowPos(int nNumWindows)
{
    if (nNumWindows < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DeferredBatch *batch = new DeferredBatch();
    batch->moves.reserve(static_cast<std::size_t>(std::min(nNumWindows, 64)));
    LiveBatches().push_back(batch);
    return reinterpret_cast<HDWP>(batch);
}

HDWP WINAPI DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                           UINT uFlags)
{
    DeferredBatch *batch = BatchOf(hWinPosInfo);
    if (batch == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (FromHandle(hWnd) == nullptr) {
        // As on Windows, a failed step gives up the whole batch.
        EndBatch(batch);
        return nullptr;
    }
    batch->moves.push_back(DeferredMove{hWnd, hWndInsertAfter, x, y, cx, cy, uFlags});
    return hWinPosInfo;
}

BOOL WINAPI EndDeferWindowPos(HDWP hWinPosInfo)
{
    DeferredBatch *batch = BatchOf(hWinPosInfo);
    if (batch == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<DeferredMove> moves = std::move(batch->moves);
    EndBatch(batch);
    BOOL allMoved = TRUE;
    for (const DeferredMove &move : moves)
        if (!SetWindowPos(move.window, move.insertAfter, move.x, move.y, move.cx, move.cy, move.flags))
            allMoved = FALSE;
    return allMoved;
}
