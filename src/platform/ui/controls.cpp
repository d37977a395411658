#include "platform/ui/controls.h"

#include "platform/ui/icons.h"
#include "platform/ui/text.h"
#include "platform/ui/text_in_rect.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstring>

namespace vdplat::ui {

ControlWindow::~ControlWindow()
{
    delete widget_.data();
}

void PlaceWidget(QWidget *widget, const CreateParams &params)
{
    widget->setGeometry(params.x, params.y, std::max(params.cx, 0), std::max(params.cy, 0));
    widget->setVisible((params.style & WS_VISIBLE) != 0);
    widget->setEnabled((params.style & WS_DISABLED) == 0);
}

namespace {

constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD kButtonTypeMask = 0x0F;
// Windows sizes an icon control to the icon, whatever the template says.
constexpr int kIconSize = 32;

// A static text's label draws its text inside its rectangle alone.
class StaticLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        DrawTextInRect(painter, contentsRect(), text(), alignment(), wordWrap());
    }
};

class StaticText : public ControlWindow {
public:
    StaticText(QLabel *label, DWORD style) : ControlWindow(label), label_(label), style_(style)
    {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMargin(0);
        label->setIndent(0);
        // Frame statics (black, grey, white, etched) are drawn as a box.
        DWORD type = style & kStaticTypeMask;
        if (type == 7 || type == 8 || type == 9)
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        else if (type == 0x12)
            label->setFrameStyle(QFrame::Box | QFrame::Sunken);
        Qt::Alignment vertical = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        switch (style & kStaticTypeMask) {
        case SS_CENTER:
            label->setAlignment(Qt::AlignHCenter | vertical);
            break;
        case SS_RIGHT:
            label->setAlignment(Qt::AlignRight | vertical);
            break;
        default:
            label->setAlignment(Qt::AlignLeft | vertical);
            break;
        }
    }

protected:
    void showText(bool fromTemplate) override
    {
        QString shown = DisplayText(text(), TextLines::Multi);
        if (fromTemplate && (style_ & SS_NOPREFIX) == 0)
            shown = StripMnemonics(shown);
        label_->setText(shown);
    }

private:
    QLabel *label_;
    DWORD style_;
};

class IconStatic : public ControlWindow {
public:
    IconStatic(QLabel *label) : ControlWindow(label), label_(label)
    {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->resize(kIconSize, kIconSize);
    }

protected:
    void showText(bool) override
    {
        label_->setPixmap(RenderIconResource(IconIdFromName(text().c_str()), kIconSize));
    }

private:
    QLabel *label_;
};

class PushButton : public ControlWindow {
public:
    PushButton(QPushButton *button) : ControlWindow(button), button_(button)
    {
        // Enter belongs to the dialog (command 1 or the default button's),
        // never to whichever button has focus.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, [this] { sendCommandToParent(BN_CLICKED); });
    }

protected:
    void showText(bool fromTemplate) override
    {
        QString shown = DisplayText(text());
        button_->setText(fromTemplate ? shown : EscapeMnemonics(shown));
    }

private:
    QPushButton *button_;
};

class GroupBox : public ControlWindow {
public:
    GroupBox(QGroupBox *box, DWORD style) : ControlWindow(box), box_(box)
    {
        DWORD horizontal = style & BS_CENTER;
        box->setAlignment(horizontal == BS_CENTER  ? Qt::AlignHCenter
                          : horizontal == BS_RIGHT ? Qt::AlignRight
                                                   : Qt::AlignLeft);
        // A frame drawn behind its neighbours, never in the way of a click.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
    }

protected:
    void showText(bool fromTemplate) override
    {
        QString shown = DisplayText(text());
        box_->setTitle(fromTemplate ? shown : EscapeMnemonics(shown));
    }

private:
    QGroupBox *box_;
};

class ListBox : public ControlWindow {
public:
    ListBox(QListWidget *list, DWORD style) : ControlWindow(list), list_(list), style_(style)
    {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        // With a horizontal scroll bar a long text scrolls into view whole
        // (rows then differ in width: the scroll range needs the widest);
        // without one it is cut at the edge.
        if (style & WS_HSCROLL) {
            list->setUniformItemSizes(false);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->setTextElideMode(Qt::ElideNone);
        } else {
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        list->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if ((style & WS_BORDER) == 0)
            list->setFrameShape(QFrame::NoFrame);
        // The dialog hears of every change of the selected row the user
        // makes, by key or by mouse. A click makes its row current before it
        // selects it (and a row current but not selected, as a filled list's
        // first row is, changes no current row at all): the selection, not
        // the current row, is what is told.
        QObject::connect(list, &QListWidget::itemSelectionChanged, [this] {
            if (!changingByMessage_ && (style_ & LBS_NOTIFY))
                sendCommandToParent(LBN_SELCHANGE);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, [this](QListWidgetItem *) {
            if (style_ & LBS_NOTIFY)
                sendCommandToParent(LBN_DBLCLK);
        });
    }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled) override
    {
        handled = true;
        // Messages change the list without telling the dialog, as on Windows.
        struct Quiet {
            bool &flag;
            bool saved;
            explicit Quiet(bool &f) : flag(f), saved(f) { flag = true; }
            ~Quiet() { flag = saved; }
        } quiet(changingByMessage_);
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        switch (message) {
        case LB_RESETCONTENT:
            list_->clear();
            items_.clear();
            return 0;
        case LB_ADDSTRING: {
            if (lParam == 0)
                return LB_ERR;
            std::string bytes(reinterpret_cast<LPCSTR>(lParam));
            int at = static_cast<int>(items_.size());
            if (style_ & LBS_SORT)
                at = static_cast<int>(std::upper_bound(items_.begin(), items_.end(), bytes, FoldedLess) - items_.begin());
            list_->insertItem(at, DisplayText(bytes));
            items_.insert(items_.begin() + at, std::move(bytes));
            return at;
        }
        case LB_SETCURSEL:
            if (index < 0 || index >= static_cast<int>(items_.size())) {
                if (index == -1 || static_cast<INT>(wParam) == -1)
                    list_->setCurrentRow(-1);
                return LB_ERR;
            }
            list_->setCurrentRow(index);
            list_->scrollToItem(list_->item(index));
            return index;
        case LB_GETCURSEL: {
            QList<QListWidgetItem *> selected = list_->selectedItems();
            return selected.isEmpty() ? LB_ERR : list_->row(selected.front());
        }
        case LB_GETCOUNT:
            return static_cast<LRESULT>(items_.size());
        case LB_GETTEXTLEN:
            return index >= 0 && index < static_cast<int>(items_.size()) ? static_cast<LRESULT>(items_[index].size())
                                                                         : LB_ERR;
        case LB_GETTEXT:
            if (index < 0 || index >= static_cast<int>(items_.size()) || lParam == 0)
                return LB_ERR;
            // As Windows: the buffer is the caller's to size (LB_GETTEXTLEN + 1).
            std::memcpy(reinterpret_cast<LPSTR>(lParam), items_[index].c_str(), items_[index].size() + 1);
            return static_cast<LRESULT>(items_[index].size());
        default:
            handled = false;
            return 0;
        }
    }

private:
    static bool FoldedLess(const std::string &a, const std::string &b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
            return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
        });
    }

    QListWidget *list_;
    DWORD style_;
    std::vector<std::string> items_;
    bool changingByMessage_ = false;
};

Window *MakeStatic(const CreateParams &params)
{
    QWidget *parent = params.parent->clientWidget();
    QLabel *label = (params.style & kStaticTypeMask) == SS_ICON ? new QLabel(parent) : new StaticLabel(parent);
    PlaceWidget(label, params);
    if ((params.style & kStaticTypeMask) == SS_ICON)
        return new IconStatic(label);
    return new StaticText(label, params.style);
}

Window *MakeButton(const CreateParams &params)
{
    QWidget *parent = params.parent->clientWidget();
    if ((params.style & kButtonTypeMask) == BS_GROUPBOX) {
        QGroupBox *box = new QGroupBox(parent);
        PlaceWidget(box, params);
        box->lower();
        return new GroupBox(box, params.style);
    }
    QPushButton *button = new QPushButton(parent);
    PlaceWidget(button, params);
    button->setDefault((params.style & kButtonTypeMask) == BS_DEFPUSHBUTTON);
    return new PushButton(button);
}

// A single-selection list box keeps its pick: Ctrl with a click or with
// Space selects a row, as without it, and never leaves the list with none.
class ListBoxWidget : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
        if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
        return command;
    }
};

Window *MakeListBox(const CreateParams &params)
{
    QListWidget *list = new ListBoxWidget(params.parent->clientWidget());
    PlaceWidget(list, params);
    return new ListBox(list, params.style);
}

}  // namespace

void RegisterBuiltinControls()
{
    static const bool registered = [] {
        RegisterWindowClass("STATIC", MakeStatic);
        RegisterWindowClass("BUTTON", MakeButton);
        RegisterWindowClass("LISTBOX", MakeListBox);
        return true;
    }();
    (void)registered;
}

}  // namespace vdplat::ui
