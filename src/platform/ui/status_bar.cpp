/*
 * Implements a status window as a QLabel. MakeStatusBar makes the label inside the parent's client
 * widget, wraps it in a StatusBar and points the label back at the bar, so clicks the label sees
 * reach the parent as WM_NOTIFY codes. The bar keeps its one part's text as the window's own text
 * and shows it through DisplayText. It answers SB_SETTEXTA, SB_GETTEXTA and WM_SIZE itself; every
 * other message falls through to the shared text handling in SendMessageA. The label sits along
 * the bottom of its parent, kStatusBarHeight high, and paints its text cut at its own rectangle.
 */
#include "platform/ui/status_bar.h"

#include "platform/ui/click_notices.h"
#include "platform/ui/controls.h"
#include "platform/ui/text.h"
#include "platform/ui/text_in_rect.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace vdplat::ui {

namespace {

class StatusBar;

// The bar's widget: it paints its own text and passes clicks on to the bar, but only once setOwner
// has been called.
class StatusLabel : public QLabel {
public:
    explicit StatusLabel(QWidget *parent) : QLabel(parent) {}
    void setOwner(StatusBar *owner) { owner_ = owner; }

protected:
    // One line inside the frame, cut at its edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        // A disabled label takes its pen from the palette's Disabled group, so the text greys out
        // with the widget.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        // The indent (4, set by the bar) moves the text's left edge inward; wrap is off, so the
        // text stays one line and whatever is wider is cut.
        DrawTextInRect(painter, contentsRect().adjusted(indent(), 0, 0, 0), text(), alignment(), false);
    }
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void tell(const QMouseEvent &event);

    StatusBar *owner_ = nullptr;
    // noticeFor gives 0 for an event that makes no notice, so tell sends nothing for it.
    ClickNotices clicks_;
};

class StatusBar : public ControlWindow {
public:
    explicit StatusBar(StatusLabel *label) : ControlWindow(label), label_(label)
    {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setIndent(4);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setAutoFillBackground(true);
        // The label already has its parent here, since MakeStatusBar creates it inside the
        // parent's client widget.
        placeAtBottom();
    }

    // The header starts zeroed; sendNotifyToParent fills in hwndFrom and idFrom, so only the code
    // is set here.
    void notify(UINT code)
    {
        NMHDR header;
        std::memset(&header, 0, sizeof header);
        header.code = code;
        sendNotifyToParent(header);
    }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled) override
    {
        handled = true;
        switch (message) {
        case SB_SETTEXTA: {
            // One part: the low byte names it; SBT_NOBORDERS drops the frame.
            if ((wParam & 0xFF) != 0)
                return FALSE;
            label_->setFrameStyle((wParam & SBT_NOBORDERS) ? QFrame::NoFrame : (QFrame::Panel | QFrame::Sunken));
            // The one part's text is the window's text, as WM_GETTEXT reads it.
            setText(lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "");
            return TRUE;
        }
        case SB_GETTEXTA: {
            if ((wParam & 0xFF) != 0)
                return 0;
            if (lParam != 0)
                std::memcpy(reinterpret_cast<LPSTR>(lParam), text().c_str(), text().size() + 1);
            // Only the low 16 bits of the length come back: a 70000-byte text reports 4464.
            return static_cast<LRESULT>(text().size() & 0xFFFF);
        }
        case WM_SIZE:
            // Refits the bar to the parent's current width and bottom edge.
            placeAtBottom();
            return 0;
        default:
            handled = false;
            return 0;
        }
    }

protected:
    // Through DisplayText in Single mode, so line breaks and control characters in the text show
    // as '?'.
    void showText(bool fromTemplate) override
    {
        (void)fromTemplate;
        label_->setText(DisplayText(text()));
    }

private:
    void placeAtBottom()
    {
        QWidget *area = label_->parentWidget();
        if (area == nullptr)
            return;
        // For example, in a 300-pixel-high area the bar goes at y 281, the full width across, 19
        // pixels tall.
        label_->setGeometry(0, area->height() - kStatusBarHeight, area->width(), kStatusBarHeight);
        // Keeps the bar above sibling widgets that overlap the bottom strip.
        label_->raise();
    }

    StatusLabel *label_;
};

void StatusLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    tell(*event);
}

void StatusLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    tell(*event);
}

void StatusLabel::tell(const QMouseEvent &event)
{
    // No owner before setOwner, so no notice.
    if (owner_ == nullptr)
        return;
    if (UINT code = clicks_.noticeFor(event))
        owner_->notify(code);
}

Window *MakeStatusBar(const CreateParams &params)
{
    // params.parent is dereferenced, so the window must be created with a parent.
    auto *label = new StatusLabel(params.parent->clientWidget());
    auto *bar = new StatusBar(label);
    label->setOwner(bar);
    // The label shows only when the style carries WS_VISIBLE.
    label->setVisible((params.style & WS_VISIBLE) != 0);
    return bar;
}

}  // namespace

void RegisterStatusBarClass()
{
    // The static's initialiser runs once, so repeated calls register the class only once.
    static const bool registered = [] {
        RegisterWindowClass(STATUSCLASSNAMEA, MakeStatusBar);
        return true;
    }();
    (void)registered;
}

QLabel *StatusBarLabel(HWND status)
{
    // Null for an unknown handle or a window of any other class.
    auto *bar = dynamic_cast<StatusBar *>(FromHandleQuiet(status));
    return bar != nullptr ? static_cast<QLabel *>(bar->widget()) : nullptr;
}

}  // namespace vdplat::ui
