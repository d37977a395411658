#include "platform/ui/list_view.h"

#include "platform/ui/click_notices.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_list.h"
#include "platform/ui/text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vdplat::ui {

namespace {

// The longest text a display request may answer in the request's own buffer.
constexpr int kDisplayBufferChars = 1024;

struct Column {
    std::string header;
    int format;
};

struct Item {
    LPARAM param = 0;
    int image = -1;
    // Per column: a text of its own, or nothing (ask the parent).
    std::vector<std::optional<std::string>> texts;
    // What the parent answered for each column, kept until the item changes:
    // a paint of an unchanged list asks again for nothing. Made when the row
    // is first shown.
    mutable std::vector<std::optional<QString>> asked;
};

class ListView;

// Typing picks the item whose label (the first column) begins with the
// letters typed, as the control does. Letters belong to one search when they
// were typed within the keyboard interval of each other, by the times the
// keys were pressed, not when the loop got to them: a rebuild of the list
// between two keystrokes on a busy machine must not split a name into
// searches for its single letters.
class ReportView : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Rows laid out and the scroll bars' ranges set now, not on the next
    // turn of the loop: a question about rows on screen needs them.
    void layOutNow() { executeDelayedItemsLayout(); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keyTime_ = KeyTime(*event);
        QTreeView::keyPressEvent(event);
    }
    void keyboardSearch(const QString &search) override;

private:
    // When the key was pressed, in milliseconds: the window system's time
    // where the event carries one, else the time it is handled.
    static qint64 KeyTime(const QKeyEvent &event)
    {
        static QElapsedTimer handled;
        if (event.timestamp() != 0)
            return static_cast<qint64>(event.timestamp());
        if (!handled.isValid())
            handled.start();
        return handled.elapsed();
    }

    QString typed_;
    qint64 keyTime_ = 0;
    qint64 lastKeyTime_ = 0;
};

void ReportView::keyboardSearch(const QString &search)
{
    QAbstractItemModel *items = model();
    if (search.isEmpty()) {
        typed_.clear();
        return;
    }
    const qint64 since = keyTime_ - lastKeyTime_;
    if (typed_.isEmpty() || since < 0 || since > QApplication::keyboardInputInterval())
        typed_.clear();
    lastKeyTime_ = keyTime_;
    typed_ += search;
    const int rows = items != nullptr && items->columnCount() > 0 ? items->rowCount() : 0;
    if (rows == 0)
        return;
    // One letter, or one letter typed again and again, steps to the next
    // item that begins with it; a longer text is looked for from the
    // current item on, so that the item found so far stays while it still
    // matches.
    const bool oneLetter = typed_.count(typed_.front()) == typed_.size();
    const QString wanted = oneLetter ? typed_.left(1) : typed_;
    const QModelIndex current = currentIndex();
    int start = 0;
    if (current.isValid())
        start = oneLetter ? (current.row() + 1) % rows : current.row();
    for (int step = 0; step < rows; ++step) {
        QModelIndex label = items->index((start + step) % rows, 0);
        if (items->data(label, Qt::DisplayRole).toString().startsWith(wanted, Qt::CaseInsensitive)) {
            setCurrentIndex(label);
            return;
        }
    }
}

class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(ListView *owner) : owner_(owner) {}

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(items.size());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Structural changes, each wrapped in the model's signals.
    int insertColumn(int at, Column column)
    {
        endRebuild();
        at = std::clamp(at, 0, static_cast<int>(columns.size()));
        beginInsertColumns(QModelIndex(), at, at);
        columns.insert(columns.begin() + at, std::move(column));
        for (Item &item : items) {
            item.texts.insert(item.texts.begin() + std::min<std::size_t>(at, item.texts.size()), std::nullopt);
            item.asked.clear();
        }
        endInsertColumns();
        return at;
    }
    int insertItem(int at, Item item)
    {
        at = std::clamp(at, 0, static_cast<int>(items.size()));
        item.texts.resize(columns.size());
        if (rebuilding) {
            items.insert(items.begin() + at, std::move(item));
            return at;
        }
        beginInsertRows(QModelIndex(), at, at);
        items.insert(items.begin() + at, std::move(item));
        endInsertRows();
        return at;
    }
    // Deleting every item opens a rebuild: the view hears of the items
    // inserted, given texts and sorted after it once, as one reset, when
    // anything else is asked of the list or the loop next turns. A list
    // rebuilt whole every second then costs the view one layout, not one
    // per item.
    void deleteAll()
    {
        if (!rebuilding) {
            beginResetModel();
            rebuilding = true;
            QMetaObject::invokeMethod(this, [this] { endRebuild(); }, Qt::QueuedConnection);
        }
        // Each item's column storage is kept for the items inserted next: a
        // list rebuilt whole every refresh then allocates nothing per item.
        for (Item &item : items)
            spareTexts.push_back(std::move(item.texts));
        items.clear();
    }
    void endRebuild()
    {
        if (!rebuilding)
            return;
        rebuilding = false;
        endResetModel();
    }
    // Column storage for a new item, kept from a deleted one where there is.
    std::vector<std::optional<std::string>> takeTexts()
    {
        std::vector<std::optional<std::string>> texts;
        if (!spareTexts.empty()) {
            texts = std::move(spareTexts.back());
            spareTexts.pop_back();
            texts.clear();
        }
        texts.resize(columns.size());
        return texts;
    }
    void sortItems(PFNLVCOMPARE compare, LPARAM sortParam)
    {
        if (!rebuilding)
            emit layoutAboutToBeChanged();
        std::vector<std::size_t> order(items.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return compare(items[a].param, items[b].param, sortParam) < 0;
        });
        std::vector<Item> sorted;
        sorted.reserve(items.size());
        std::vector<int> newRow(items.size());
        for (std::size_t at = 0; at < order.size(); ++at) {
            newRow[order[at]] = static_cast<int>(at);
            sorted.push_back(std::move(items[order[at]]));
        }
        items = std::move(sorted);
        if (rebuilding)
            return;  // the view knows no item yet
        // Selection and focus travel with their items, as the control keeps
        // an item's state with the item.
        QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex &old : from)
            to.append(old.isValid() && old.row() < static_cast<int>(newRow.size())
                          ? index(newRow[static_cast<std::size_t>(old.row())], old.column())
                          : QModelIndex());
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    void removeItem(int row)
    {
        endRebuild();
        beginRemoveRows(QModelIndex(), row, row);
        items.erase(items.begin() + row);
        endRemoveRows();
    }
    void cellChanged(int row, int column)
    {
        items[static_cast<std::size_t>(row)].asked.clear();
        if (rebuilding)
            return;
        QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    }

    std::vector<Column> columns;
    std::vector<Item> items;
    std::vector<std::vector<std::optional<std::string>>> spareTexts;
    HIMAGELIST smallImages = nullptr;
    // Between a deletion of every item and the view's one reset.
    bool rebuilding = false;

private:
    // A column's cells and header share its format's alignment.
    QVariant columnAlignment(int column) const;

    ListView *owner_;
};

class ListView : public Window {
public:
    ListView(QWidget *parentWidget, const CreateParams &params);
    ~ListView() override
    {
        model_.endRebuild();
        delete view_.data();
    }

    QWidget *widget() const override { return view_; }
    QTreeView *view() const { return view_; }
    ListModel &model() { return model_; }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled) override;

    // Asks the parent for a cell's text; the answer is copied at once.
    std::string askText(int row, int column);

    bool eventFilterHook(QEvent *event);

protected:
    void showText(bool) override { nameForScreenReaders(); }

private:
    // The name a screen reader gives the list: its window text, or without
    // one (the usual case) its first column's header and "list".
    void nameForScreenReaders();
    bool validRow(WPARAM wParam) const
    {
        INT_PTR row = static_cast<INT_PTR>(wParam);
        return row >= 0 && row < static_cast<INT_PTR>(model_.items.size());
    }
    void notifyClick(UINT code, const QPoint &at);
    UINT stateOf(int row) const;
    void setState(int row, UINT state, UINT mask);
    void setStateOfAll(UINT state, UINT mask);
    // Rows on screen: the top row, a row's height (0 with no rows), and the
    // rows that fit wholly.
    int topRow();
    int rowHeight();
    int rowsPerPage();
    bool rowRect(int row, RECT &rect);
    void scrollBy(int dx, int dy);
    int findItem(int start, const LVFINDINFOA &find) const;

    QPointer<QTreeView> view_;
    ListModel model_;
    QObject *filter_ = nullptr;
    ClickNotices clicks_;
};

class ViewportFilter : public QObject {
public:
    explicit ViewportFilter(ListView *owner) : owner_(owner) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        (void)watched;
        return owner_->eventFilterHook(event);
    }

private:
    ListView *owner_;
};

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(items.size()) ||
        index.column() >= static_cast<int>(columns.size()))
        return QVariant();
    const Item &item = items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        std::size_t column = static_cast<std::size_t>(index.column());
        const std::optional<std::string> &own = item.texts[column];
        QString shown;
        if (own) {
            shown = DisplayText(*own);
        } else {
            item.asked.resize(columns.size());
            if (!item.asked[column])
                item.asked[column] = DisplayText(owner_->askText(index.row(), index.column()));
            shown = *item.asked[column];
        }
        return role == Qt::ToolTipRole ? ToolTipOfShownText(shown) : shown;
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && smallImages != nullptr && item.image >= 0)
            return ImageListIcon(smallImages, item.image);
        return QVariant();
    case Qt::TextAlignmentRole:
        return columnAlignment(index.column());
    default:
        return QVariant();
    }
}

QVariant ListModel::columnAlignment(int column) const
{
    // The first column is always left-aligned, as the control draws it.
    int format = column == 0 ? LVCFMT_LEFT : columns[static_cast<std::size_t>(column)].format;
    Qt::Alignment horizontal = (format & 3) == LVCFMT_RIGHT    ? Qt::AlignRight
                               : (format & 3) == LVCFMT_CENTER ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
    return QVariant::fromValue(Qt::Alignment(horizontal | Qt::AlignVCenter));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size()))
        return QVariant();
    if (role == Qt::DisplayRole)
        return DisplayText(columns[static_cast<std::size_t>(section)].header);
    if (role == Qt::TextAlignmentRole)
        return columnAlignment(section);
    return QVariant();
}

ListView::ListView(QWidget *parentWidget, const CreateParams &params) : model_(this)
{
    QTreeView *view = new ReportView(parentWidget);
    view_ = view;
    view->setModel(&model_);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSortingEnabled(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((params.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                          : QAbstractItemView::ExtendedSelection);
    view->setIconSize(QSize(16, 16));
    view->setTextElideMode(Qt::ElideRight);
    view->setFrameShape((params.exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    if (params.exStyle & WS_EX_CLIENTEDGE)
        view->setFrameShadow(QFrame::Sunken);
    QHeaderView *header = view->header();
    // Widths are exactly what the program sets: nothing stretches.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(0);
    header->setSortIndicatorShown(false);
    QObject::connect(header, &QHeaderView::sectionClicked, [this](int section) {
        NMLISTVIEW notice;
        std::memset(&notice, 0, sizeof notice);
        notice.hdr.code = LVN_COLUMNCLICK;
        notice.iItem = -1;
        notice.iSubItem = section;
        sendNotifyToParent(notice.hdr);
    });
    filter_ = new ViewportFilter(this);
    filter_->setParent(view);
    view->viewport()->installEventFilter(filter_);
    PlaceWidget(view, params);
}

void ListView::nameForScreenReaders()
{
    if (view_ == nullptr)
        return;
    QString name = DisplayText(text());
    if (name.isEmpty() && !model_.columns.empty() && !model_.columns.front().header.empty())
        name = DisplayText(model_.columns.front().header) + QStringLiteral(" list");
    view_->setAccessibleName(name);
}

std::string ListView::askText(int row, int column)
{
    if (row < 0 || row >= static_cast<int>(model_.items.size()))
        return std::string();
    NMLVDISPINFOA request;
    std::memset(&request, 0, sizeof request);
    char buffer[kDisplayBufferChars];
    buffer[0] = '\0';
    request.hdr.code = LVN_GETDISPINFOA;
    request.item.mask = LVIF_TEXT;
    request.item.iItem = row;
    request.item.iSubItem = column;
    request.item.lParam = model_.items[static_cast<std::size_t>(row)].param;
    request.item.pszText = buffer;
    request.item.cchTextMax = kDisplayBufferChars;
    sendNotifyToParent(request.hdr);
    LPSTR answer = request.item.pszText;
    if (answer == nullptr || answer == LPSTR_TEXTCALLBACKA)
        return std::string();
    if (answer == buffer)
        return std::string(buffer, strnlen(buffer, kDisplayBufferChars));
    return std::string(answer);
}

void ListView::notifyClick(UINT code, const QPoint &at)
{
    NMLISTVIEW notice;
    std::memset(&notice, 0, sizeof notice);
    notice.hdr.code = code;
    QModelIndex index = view_->indexAt(at);
    notice.iItem = index.isValid() ? index.row() : -1;
    notice.iSubItem = index.isValid() ? index.column() : 0;
    notice.ptAction.x = at.x();
    notice.ptAction.y = at.y();
    notice.lParam = index.isValid() ? model_.items[static_cast<std::size_t>(index.row())].param : 0;
    sendNotifyToParent(notice.hdr);
}

bool ListView::eventFilterHook(QEvent *event)
{
    // The view has already selected on the press; the parent hears of the
    // click when the button comes up, as the control tells it.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    UINT code = clicks_.noticeFor(*mouse);
    if (code == 0)
        return false;
    // The parent may close the window on a notice: then the event goes no
    // further.
    QPointer<QTreeView> view = view_;
    notifyClick(code, mouse->position().toPoint());
    return view.isNull();
}

UINT ListView::stateOf(int row) const
{
    UINT state = 0;
    QItemSelectionModel *selection = view_->selectionModel();
    if (selection != nullptr && selection->isRowSelected(row, QModelIndex()))
        state |= LVIS_SELECTED;
    if (view_->currentIndex().isValid() && view_->currentIndex().row() == row)
        state |= LVIS_FOCUSED;
    return state;
}

// A state set by a message never scrolls the list (the view scrolls to the
// item it makes current), as the control does: the program scrolls when it
// means to.
class NoAutoScroll {
public:
    explicit NoAutoScroll(QAbstractItemView *view) : view_(view), was_(view->hasAutoScroll())
    {
        view_->setAutoScroll(false);
    }
    ~NoAutoScroll() { view_->setAutoScroll(was_); }

private:
    QAbstractItemView *view_;
    bool was_;
};

void ListView::setState(int row, UINT state, UINT mask)
{
    QItemSelectionModel *selection = view_->selectionModel();
    if (selection == nullptr)
        return;
    NoAutoScroll still(view_);
    QModelIndex cell = model_.index(row, 0);
    if (mask & LVIS_SELECTED) {
        auto command = (state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
        if ((state & LVIS_SELECTED) && view_->selectionMode() == QAbstractItemView::SingleSelection)
            command = QItemSelectionModel::ClearAndSelect;
        selection->select(cell, command | QItemSelectionModel::Rows);
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    else if ((mask & LVIS_FOCUSED) && view_->currentIndex().isValid() && view_->currentIndex().row() == row)
        selection->clearCurrentIndex();
}

// Every item at once: one change of the selection, not one per item.
void ListView::setStateOfAll(UINT state, UINT mask)
{
    QItemSelectionModel *selection = view_->selectionModel();
    if (selection == nullptr || model_.items.empty())
        return;
    NoAutoScroll still(view_);
    if (mask & LVIS_SELECTED) {
        if (state & LVIS_SELECTED)
            selection->select(QItemSelection(model_.index(0, 0),
                                             model_.index(static_cast<int>(model_.items.size()) - 1, 0)),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            selection->clearSelection();
    }
    if (mask & LVIS_FOCUSED) {
        // Only one item can hold the focus: the last.
        if (state & LVIS_FOCUSED)
            selection->setCurrentIndex(model_.index(static_cast<int>(model_.items.size()) - 1, 0),
                                       QItemSelectionModel::NoUpdate);
        else
            selection->clearCurrentIndex();
    }
}

int ListView::topRow()
{
    static_cast<ReportView *>(view_.data())->layOutNow();
    QModelIndex top = view_->indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

int ListView::rowHeight()
{
    if (model_.items.empty())
        return 0;
    static_cast<ReportView *>(view_.data())->layOutNow();
    return view_->visualRect(model_.index(0, 0)).height();
}

int ListView::rowsPerPage()
{
    int height = rowHeight();
    return height > 0 ? view_->viewport()->height() / height : 0;
}

// In the list's client coordinates, where the header sits above the rows.
bool ListView::rowRect(int row, RECT &rect)
{
    static_cast<ReportView *>(view_.data())->layOutNow();
    QRect cell = view_->visualRect(model_.index(row, 0));
    if (!cell.isValid())
        return false;
    QPoint origin = view_->viewport()->mapTo(view_, QPoint(0, 0)) - view_->contentsRect().topLeft();
    rect.left = origin.x() - view_->horizontalScrollBar()->value();
    rect.right = rect.left + view_->header()->length();
    rect.top = origin.y() + cell.top();
    rect.bottom = origin.y() + cell.bottom() + 1;
    return true;
}

// Rows scroll whole: dy is rounded to the nearest whole number of rows.
void ListView::scrollBy(int dx, int dy)
{
    int height = rowHeight();
    if (dx != 0)
        view_->horizontalScrollBar()->setValue(view_->horizontalScrollBar()->value() + dx);
    if (dy == 0 || height <= 0)
        return;
    int rows = (std::abs(dy) + height / 2) / height * (dy < 0 ? -1 : 1);
    QScrollBar *bar = view_->verticalScrollBar();
    bar->setValue(bar->value() + (view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? rows : rows * height));
}

// The first item after `start` whose parameter is the one asked for (the
// only way of finding the list is asked for here), or -1.
int ListView::findItem(int start, const LVFINDINFOA &find) const
{
    if ((find.flags & LVFI_PARAM) == 0)
        return -1;
    for (int row = std::max(start + 1, 0); row < static_cast<int>(model_.items.size()); row++)
        if (model_.items[static_cast<std::size_t>(row)].param == find.lParam)
            return row;
    return -1;
}

// The messages of a rebuild, which need nothing of the view: each other
// message first lets the view see the items as they are.
bool IsRebuildMessage(UINT message, LPARAM lParam)
{
    switch (message) {
    case LVM_INSERTITEMA:
    case LVM_SETITEMTEXTA:
    case LVM_SORTITEMS:
    case LVM_DELETEALLITEMS:
    case LVM_GETITEMCOUNT:
    case LVM_FINDITEMA:
        return true;
    case LVM_GETITEMA: {
        auto *target = reinterpret_cast<const LVITEMA *>(lParam);
        return target != nullptr && (target->mask & LVIF_STATE) == 0;
    }
    default:
        return false;
    }
}

LRESULT ListView::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled)
{
    handled = true;
    if (model_.rebuilding && !IsRebuildMessage(message, lParam))
        model_.endRebuild();
    switch (message) {
    case LVM_INSERTCOLUMNA: {
        auto *column = reinterpret_cast<const LVCOLUMNA *>(lParam);
        if (column == nullptr)
            return -1;
        Column added{(column->mask & LVCF_TEXT) && column->pszText != nullptr ? column->pszText : "",
                     (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT};
        int at = model_.insertColumn(static_cast<int>(static_cast<INT_PTR>(wParam)), std::move(added));
        view_->header()->resizeSection(at, (column->mask & LVCF_WIDTH) ? std::max(column->cx, 0) : 50);
        nameForScreenReaders();
        return at;
    }
    case LVM_GETCOLUMNWIDTH: {
        INT_PTR column = static_cast<INT_PTR>(wParam);
        if (column < 0 || column >= static_cast<INT_PTR>(model_.columns.size()))
            return 0;
        return view_->header()->sectionSize(static_cast<int>(column));
    }
    case LVM_SETCOLUMNWIDTH: {
        INT_PTR column = static_cast<INT_PTR>(wParam);
        if (column < 0 || column >= static_cast<INT_PTR>(model_.columns.size()))
            return FALSE;
        view_->header()->resizeSection(static_cast<int>(column), std::max(static_cast<int>(lParam), 0));
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        if (wParam != LVSIL_SMALL)
            return 0;
        HIMAGELIST previous = model_.smallImages;
        model_.smallImages = reinterpret_cast<HIMAGELIST>(lParam);
        QSize size = ImageListSize(model_.smallImages);
        if (size.isValid())
            view_->setIconSize(size);
        emit model_.layoutChanged();
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(model_.items.size());
    case LVM_INSERTITEMA: {
        auto *source = reinterpret_cast<const LVITEMA *>(lParam);
        if (source == nullptr || source->iItem < 0 || source->iSubItem != 0)
            return -1;
        Item item;
        if (source->mask & LVIF_PARAM)
            item.param = source->lParam;
        if (source->mask & LVIF_IMAGE)
            item.image = source->iImage;
        item.texts = model_.takeTexts();
        if ((source->mask & LVIF_TEXT) && source->pszText != LPSTR_TEXTCALLBACKA && !item.texts.empty())
            item.texts[0] = source->pszText != nullptr ? source->pszText : "";
        int at = model_.insertItem(source->iItem, std::move(item));
        if (source->mask & LVIF_STATE)
            setState(at, source->state, source->stateMask);
        return at;
    }
    case LVM_SETITEMTEXTA: {
        auto *source = reinterpret_cast<const LVITEMA *>(lParam);
        if (source == nullptr || !validRow(wParam) || source->iSubItem < 0 ||
            source->iSubItem >= static_cast<int>(model_.columns.size()))
            return FALSE;
        int row = static_cast<int>(wParam);
        std::optional<std::string> text;
        if (source->pszText != LPSTR_TEXTCALLBACKA)
            text = source->pszText != nullptr ? source->pszText : "";
        model_.items[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(source->iSubItem)] = text;
        model_.cellChanged(row, source->iSubItem);
        return TRUE;
    }
    case LVM_GETITEMA: {
        auto *target = reinterpret_cast<LVITEMA *>(lParam);
        if (target == nullptr || target->iItem < 0 || target->iItem >= static_cast<int>(model_.items.size()))
            return FALSE;
        const Item &item = model_.items[static_cast<std::size_t>(target->iItem)];
        if (target->mask & LVIF_PARAM)
            target->lParam = item.param;
        if (target->mask & LVIF_IMAGE)
            target->iImage = item.image;
        if (target->mask & LVIF_STATE)
            target->state = stateOf(target->iItem) & target->stateMask;
        if ((target->mask & LVIF_TEXT) && target->pszText != nullptr && target->cchTextMax > 0) {
            std::string text = askText(target->iItem, target->iSubItem);
            std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(target->cchTextMax) - 1);
            std::memcpy(target->pszText, text.data(), length);
            target->pszText[length] = '\0';
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        if (!validRow(wParam))
            return 0;
        return static_cast<LRESULT>(stateOf(static_cast<int>(wParam)) & static_cast<UINT>(lParam));
    case LVM_SETITEMSTATE: {
        auto *source = reinterpret_cast<const LVITEMA *>(lParam);
        if (source == nullptr)
            return FALSE;
        INT_PTR row = static_cast<INT_PTR>(wParam);
        if (row == -1) {
            setStateOfAll(source->state, source->stateMask);
            return TRUE;
        }
        if (!validRow(wParam))
            return FALSE;
        setState(static_cast<int>(row), source->state, source->stateMask);
        return TRUE;
    }
    case LVM_GETNEXTITEM: {
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        for (int row = std::max(start + 1, 0); row < static_cast<int>(model_.items.size()); row++)
            if ((LOWORD(lParam) & LVNI_SELECTED) == 0 || (stateOf(row) & LVIS_SELECTED))
                return row;
        return -1;
    }
    case LVM_FINDITEMA: {
        auto *find = reinterpret_cast<const LVFINDINFOA *>(lParam);
        if (find == nullptr)
            return -1;
        return findItem(static_cast<int>(static_cast<INT_PTR>(wParam)), *find);
    }
    case LVM_GETTOPINDEX:
        return topRow();
    case LVM_GETCOUNTPERPAGE:
        return rowsPerPage();
    case LVM_GETITEMRECT: {
        auto *rect = reinterpret_cast<RECT *>(lParam);
        if (rect == nullptr || !validRow(wParam) || rect->left != LVIR_BOUNDS)
            return FALSE;
        return rowRect(static_cast<int>(wParam), *rect) ? TRUE : FALSE;
    }
    case LVM_SCROLL:
        scrollBy(static_cast<int>(static_cast<INT_PTR>(wParam)), static_cast<int>(lParam));
        return TRUE;
    case LVM_DELETEALLITEMS:
        model_.deleteAll();
        return TRUE;
    case LVM_DELETEITEM: {
        if (!validRow(wParam))
            return FALSE;
        model_.removeItem(static_cast<int>(wParam));
        return TRUE;
    }
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (compare == nullptr)
            return FALSE;
        model_.sortItems(compare, static_cast<LPARAM>(wParam));
        return TRUE;
    }
    default:
        handled = false;
        return 0;
    }
}

Window *MakeListView(const CreateParams &params)
{
    return new ListView(params.parent->clientWidget(), params);
}

ListView *ListViewOf(HWND list)
{
    Window *window = FromHandleQuiet(list);
    return dynamic_cast<ListView *>(window);
}

}  // namespace

void RegisterListViewClass()
{
    static const bool registered = [] {
        RegisterWindowClass(WC_LISTVIEWA, MakeListView);
        return true;
    }();
    (void)registered;
}

QTreeView *ListViewWidget(HWND list)
{
    ListView *view = ListViewOf(list);
    if (view == nullptr)
        return nullptr;
    view->model().endRebuild();
    return view->view();
}

QString ListViewCellText(HWND list, int row, int column)
{
    ListView *view = ListViewOf(list);
    if (view == nullptr)
        return QString();
    view->model().endRebuild();
    return view->model().data(view->model().index(row, column), Qt::DisplayRole).toString();
}

QIcon ListViewRowIcon(HWND list, int row)
{
    ListView *view = ListViewOf(list);
    if (view == nullptr)
        return QIcon();
    view->model().endRebuild();
    return view->model().data(view->model().index(row, 0), Qt::DecorationRole).value<QIcon>();
}

}  // namespace vdplat::ui
