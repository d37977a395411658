// The list view control on its own, in a probe dialog: texts asked of the
// parent on display, header clicks that only tell, and sorting by the
// parent's comparator with item states kept on their items.
#include "support/ui_fixture.h"

#include "platform/ui/list_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QThread>
#include <QMouseEvent>
#include <QTreeView>

#include <cstring>
#include <string>
#include <vector>

using vdtest::Probe;
using vdtest::ProbeProc;

namespace {

class ListViewTest : public ProbeDialogTest {
protected:
    void SetUp() override
    {
        ProbeDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        list = CreateWindowExA(WS_EX_CLIENTEDGE, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_SINGLESEL | LVS_REPORT,
                               0, 0, 300, 200, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(4)), nullptr,
                               nullptr);
        ASSERT_NE(list, nullptr);
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNA column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            column.cx = 100;
            column.pszText = const_cast<LPSTR>(c == 0 ? "Name" : "Value");
            column.iSubItem = c;
            ASSERT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column)), c);
        }
        // Texts on demand: "p<param>/<column>", written into the request's
        // own buffer for column 1 and into a buffer of ours for column 0.
        Probe().answer = [this](const vdtest::Message &m) -> INT_PTR {
            if (m.message != WM_NOTIFY)
                return FALSE;
            auto *header = reinterpret_cast<NMHDR *>(m.lParam);
            if (header->code == LVN_COLUMNCLICK)
                columnClicks.push_back(reinterpret_cast<NMLISTVIEW *>(m.lParam)->iSubItem);
            if (header->code != LVN_GETDISPINFOA)
                return FALSE;
            auto *request = reinterpret_cast<NMLVDISPINFOA *>(m.lParam);
            ++asked;
            std::string text = "p" + std::to_string(request->item.lParam) + "/" + std::to_string(request->item.iSubItem);
            if (request->item.iSubItem == 0) {
                std::snprintf(ours, sizeof ours, "%s", text.c_str());
                request->item.pszText = ours;
            } else {
                std::snprintf(request->item.pszText, static_cast<std::size_t>(request->item.cchTextMax), "%s",
                              text.c_str());
            }
            return FALSE;
        };
    }
    void insert(int at, LPARAM param)
    {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.lParam = param;
        ASSERT_GE(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
        LVITEMA text{};
        text.iSubItem = 1;
        text.pszText = LPSTR_TEXTCALLBACKA;
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&text));
    }
    LPARAM paramAt(int row)
    {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        EXPECT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        return item.lParam;
    }
    bool selected(int row) { return SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0; }

    HWND list = nullptr;
    int asked = 0;
    std::vector<int> columnClicks;
    char ours[64] = "";
};

int CALLBACK Ascending(LPARAM first, LPARAM second, LPARAM sortParam)
{
    return sortParam == 0 ? static_cast<int>(first - second) : static_cast<int>(second - first);
}

TEST_F(ListViewTest, TextsAreAskedOnDisplayWithTheItemsParameterAndCopied)
{
    insert(0, 7);
    insert(1, 9);
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 0, 0), QStringLiteral("p7/0"));
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 1, 1), QStringLiteral("p9/1"));
    // The answer in our buffer was copied when the request returned.
    std::strcpy(ours, "overwritten");
    int before = asked;
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 1, 0), QStringLiteral("p9/0"));
    EXPECT_EQ(asked, before + 1) << "each display asks again, synchronously";
    // A text of the item's own is not asked for.
    LVITEMA own{};
    own.iSubItem = 1;
    own.pszText = const_cast<LPSTR>("fixed");
    SendMessageA(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&own));
    before = asked;
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 0, 1), QStringLiteral("fixed"));
    EXPECT_EQ(asked, before);
}

// What the parent answered is kept with the item: showing an unchanged list
// again asks for nothing; a changed item, or a new list, is asked afresh.
TEST_F(ListViewTest, AnUnchangedItemIsNotAskedAgain)
{
    insert(0, 7);
    insert(1, 9);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            vdplat::ui::ListViewCellText(list, row, column);
    int before = asked;
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 1, 0), QStringLiteral("p9/0"));
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 0, 1), QStringLiteral("p7/1"));
    EXPECT_EQ(asked, before);

    LVITEMA text{};
    text.iSubItem = 1;
    text.pszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 0, 1), QStringLiteral("p7/1"));
    EXPECT_EQ(asked, before + 1) << "a changed item keeps an old answer";

    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    insert(0, 5);
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 0, 0), QStringLiteral("p5/0"));
    EXPECT_EQ(asked, before + 2);
}

TEST_F(ListViewTest, HeaderClickOnlyTellsTheParent)
{
    for (int i = 0; i < 3; ++i)
        insert(i, 3 - i);
    QHeaderView *header = vdplat::ui::ListViewWidget(list)->header();
    for (int column = 0; column < 2; ++column) {
        SCOPED_TRACE(column);
        QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), header->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
        EXPECT_EQ(columnClicks, std::vector<int>{column});
        columnClicks.clear();
        // Nothing moved: ordering is the parent's business.
        EXPECT_EQ(paramAt(0), 3);
        EXPECT_EQ(paramAt(2), 1);
    }
    EXPECT_FALSE(vdplat::ui::ListViewWidget(list)->isSortingEnabled());
}

TEST_F(ListViewTest, SortOrdersByTheComparatorAndKeepsStatesOnTheirItems)
{
    const LPARAM params[] = {30, 10, 20, 40};
    for (int i = 0; i < 4; ++i)
        insert(i, params[i]);
    LVITEMA state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));  // the item of 30
    ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(Ascending)));
    const LPARAM ascending[] = {10, 20, 30, 40};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(paramAt(row), ascending[row]);
        EXPECT_EQ(selected(row), ascending[row] == 30) << "row " << row;
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_FOCUSED), LVIS_FOCUSED);
    EXPECT_EQ(vdplat::ui::ListViewCellText(list, 2, 0), QStringLiteral("p30/0"));
    ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(Ascending)));
    EXPECT_EQ(paramAt(0), 40);
    EXPECT_TRUE(selected(1));
    // Deleting all items leaves nothing selected.
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    insert(0, 5);
    EXPECT_FALSE(selected(0));
}

// Type-ahead on items of their own texts. Letters typed within the keyboard
// interval of each other, by the times the keys were pressed, form one
// search however late the loop gets to them and whatever rebuilt the list
// between them; a longer pause starts a new search; one letter typed again
// steps through the items that begin with it; case is ignored.
TEST_F(ListViewTest, TypeAheadJoinsLettersByWhenTheyWereTyped)
{
    const char *const names[] = {"alpha", "qzeta", "zulu", "qzbeta", "Quebec"};
    QTreeView *view = vdplat::ui::ListViewWidget(list);
    const int savedInterval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(50);
    auto fill = [&](int keep) {
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        for (int i = 0; i < 5; ++i) {
            LVITEMA item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.pszText = const_cast<LPSTR>(names[i]);
            item.lParam = i + 1;
            SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
        if (keep >= 0) {
            LVITEMA state{};
            state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(keep), reinterpret_cast<LPARAM>(&state));
        }
        SendMessageA(list, LVM_GETTOPINDEX, 0, 0);  // as a rebuild of the program ends
    };
    struct Key {
        char letter;
        ulong typedAt;     // ms, the key's own time
        int handledLate;   // ms the loop was busy before it got to the key
        bool rebuiltFirst; // the list rebuilt whole, selection kept, before it
    };
    struct Case {
        const char *what;
        std::vector<Key> keys;
        const char *picked;
    };
    const Case cases[] = {
        {"letters handled late still form one name", {{'q', 1000, 0, false}, {'z', 1030, 150, false}, {'b', 1060, 150, false}}, "qzbeta"},
        {"a rebuild between the letters", {{'q', 2000, 0, false}, {'z', 2030, 0, true}, {'b', 2060, 0, true}}, "qzbeta"},
        {"a pause longer than the interval starts anew", {{'q', 3000, 0, false}, {'z', 3100, 0, false}}, "zulu"},
        {"one letter again steps on", {{'q', 4000, 0, false}, {'q', 4010, 0, false}, {'q', 4020, 0, false}}, "Quebec"},
        {"case is ignored", {{'q', 5000, 0, false}, {'U', 5010, 0, false}}, "Quebec"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(-1);
        for (const Key &key : c.keys) {
            if (key.rebuiltFirst)
                fill(static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
            if (key.handledLate > 0)
                QThread::msleep(static_cast<unsigned long>(key.handledLate));
            const QString text(QChar::fromLatin1(key.letter));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (QChar::fromLatin1(key.letter).toUpper().unicode() - 'A'),
                            Qt::NoModifier, text);
            press.setTimestamp(key.typedAt);
            QApplication::sendEvent(view, &press);
        }
        int row = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        ASSERT_GE(row, 0);
        EXPECT_EQ(vdplat::ui::ListViewCellText(list, row, 0).toStdString(), c.picked);
        EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_FOCUSED), LVIS_FOCUSED);
    }
    QApplication::setKeyboardInputInterval(savedInterval);
}

}  // namespace
