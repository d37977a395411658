// A mouse does what the keyboard does: real button and key events on the
// controls the layer draws (list box, push button, list view), and what the
// dialog procedure hears of each, read at the moment it hears it.
#include "support/ui_fixture.h"

#include "platform/ui/list_view.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

using vdtest::Probe;
using vdtest::ProbeProc;

namespace {

// The fixture adds nothing to ProbeDialogTest; it only gives these tests their own suite name,
// while dialog and Probe() come from the base.
class MouseAndKeysTest : public ProbeDialogTest {};

// Each step: what the user does, the pick the procedure reads (LB_GETCURSEL)
// when it hears LBN_SELCHANGE, or none heard (-2).
TEST_F(MouseAndKeysTest, ListBoxTellsEveryPickByMouseOrKeyWithThePickInPlace)
{
    HWND list = GetDlgItem(dialog, vdtest::kProbeList);
    auto *widget = qobject_cast<QListWidget *>(vt::WidgetOf(list));
    // qobject_cast yields null when the widget behind the handle is not a QListWidget, so the test
    // stops here before any dereference.
    ASSERT_NE(widget, nullptr);
    for (const char *name : {"alpha", "beta", "gamma", "delta"})
        ASSERT_GE(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)), 0);
    // As a filled list stands once it has the focus: the first row current,
    // none selected.
    widget->setFocus();
    // NoUpdate moves the current row without selecting it, which is why LB_GETCURSEL still answers
    // LB_ERR; the first step needs this state of a current row that is not yet selected.
    widget->selectionModel()->setCurrentIndex(widget->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(widget->currentRow(), 0);
    ASSERT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);

    std::vector<LRESULT> heard;
    // The answer runs inside the dialog procedure, so the LB_GETCURSEL read here is the selection
    // as it stands when the notice arrives, not after it.
    Probe().answer = [&](const vdtest::Message &m) -> INT_PTR {
        if (m.message == WM_COMMAND && m.wParam == MAKEWPARAM(vdtest::kProbeList, LBN_SELCHANGE))
            heard.push_back(SendMessageA(list, LB_GETCURSEL, 0, 0));
        return FALSE;
    };
    auto click = [widget](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [widget, row, modifiers] {
            // Scrolling first keeps the row on screen, so the centre of its visual rect is a point
            // inside the viewport that the click can hit.
            widget->scrollToItem(widget->item(row));
            QTest::mouseClick(widget->viewport(), Qt::LeftButton, modifiers,
                              widget->visualItemRect(widget->item(row)).center());
        };
    };
    auto key = [widget](Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [widget, which, modifiers] { QTest::keyClick(widget, which, modifiers); };
    };
    const struct {
        const char *how;
        std::function<void()> act;
        // Every real pick is a row index of 0 or more and LB_ERR is -1, so -2 cannot clash with
        // either and marks a step that must send no notice.
        LRESULT pick;  // -2: nothing heard
    } steps[] = {
        {"a click on the current row, not yet selected", click(0), 0},
        {"a click on another row", click(2), 2},
        {"a click on the selected row", click(2), -2},
        {"Ctrl and a click on the selected row", click(2, Qt::ControlModifier), -2},
        {"Ctrl and Space", key(Qt::Key_Space, Qt::ControlModifier), -2},
        {"Down", key(Qt::Key_Down), 3},
        {"Up", key(Qt::Key_Up), 2},
        {"a click on the first row", click(0), 0},
        {"End", key(Qt::Key_End), 3},
    };
    // Holds the last pick heard, because a silent step must leave the selection unchanged; for
    // example, after clicks on rows 0 and 2 a repeated click on row 2 leaves it at 2, then Down
    // gives 3, Up 2, a click 0 and End 3.
    LRESULT expected = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.how);
        // Clearing per step keeps a notice from an earlier step from counting against this one.
        heard.clear();
        step.act();
        if (step.pick == -2) {
            EXPECT_TRUE(heard.empty());
        } else {
            // Comparing with a one-element vector checks both the pick and that LBN_SELCHANGE came
            // exactly once.
            EXPECT_EQ(heard, std::vector<LRESULT>{step.pick});
            expected = step.pick;
        }
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), expected);
    }
}

TEST_F(MouseAndKeysTest, PushButtonTellsAClickAndSpaceAlike)
{
    HWND button = GetDlgItem(dialog, vdtest::kProbeAction);
    auto *widget = qobject_cast<QPushButton *>(vt::WidgetOf(button));
    ASSERT_NE(widget, nullptr);
    const struct {
        const char *how;
        std::function<void()> act;
    } ways[] = {
        {"a click", [widget] { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }},
        {"Space", [widget] {
             // The focus is set first so that Space reaches the button as it would for a user who
             // tabbed to it.
             widget->setFocus();
             QTest::keyClick(widget, Qt::Key_Space);
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        // Each way is recorded from an empty probe, so the count below covers only that way.
        Probe().reset();
        way.act();
        auto commands = Probe().of(WM_COMMAND);
        // Exactly one WM_COMMAND is allowed, so neither way may notify twice.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(vdtest::kProbeAction, BN_CLICKED));
        // For BN_CLICKED the lParam carries the button's own handle.
        EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), button);
    }
}

// A click selects its row before the parent hears NM_CLICK, whether the row
// was current already or not; the keyboard selects as it moves.
TEST_F(MouseAndKeysTest, ListViewSelectsTheClickedRowBeforeTellingTheClick)
{
    HWND list = AddListView(WS_EX_CLIENTEDGE, 150, 90, "Name", 100);
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < 3; ++row) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<LPSTR>("row");
        item.lParam = 100 + row;
        // LVM_INSERTITEMA returns the index of the inserted item, and appending at the end makes
        // that index equal to row.
        ASSERT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), row);
    }
    QTreeView *view = vdplat::ui::ListViewWidget(list);
    ASSERT_NE(view, nullptr);
    view->setFocus();
    // This is the same start as the list box test: row 0 is current and no row is selected.
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);

    auto selectedRow = [list] {
        // Searching from -1 with LVNI_SELECTED returns the first selected row, or -1 when none is
        // selected.
        return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    };
    std::vector<std::pair<int, int>> clicks;  // the notice's item, the row selected then
    Probe().answer = [&](const vdtest::Message &m) -> INT_PTR {
        // selectedRow is read at the moment NM_CLICK is heard, so the pair's second value shows
        // whether the row was already selected before the notice.
        if (m.message == WM_NOTIFY && reinterpret_cast<NMHDR *>(m.lParam)->code == static_cast<UINT>(NM_CLICK))
            clicks.emplace_back(reinterpret_cast<NMLISTVIEW *>(m.lParam)->iItem, selectedRow());
        return FALSE;
    };
    auto rowPoint = [view](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
    const struct {
        const char *how;
        std::function<void()> act;
        int selected;
        bool toldClick;
    } steps[] = {
        {"a click on the current row, not yet selected",
         [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(0)); }, 0, true},
        {"a click on another row", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(2)); },
         2, true},
        {"Up", [&] { QTest::keyClick(view, Qt::Key_Up); }, 1, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.how);
        clicks.clear();
        step.act();
        EXPECT_EQ(selectedRow(), step.selected);
        // A click must give exactly one NM_CLICK whose item and selection at that moment both
        // equal the new row; the Up step must give none.
        if (step.toldClick)
            EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{step.selected, step.selected}}));
        else
            EXPECT_TRUE(clicks.empty());
    }
}

}  // namespace
