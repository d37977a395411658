// Names that look like markup, or hold controls that reorder how they read,
// stay text wherever the list shows them: in the cell and in the tooltip Qt
// shows for it on hovering, which Qt would otherwise take as rich text (an
// image 30000 pixels square, a wide table).
#include "support/ui_fixture.h"

#include "platform/ui/list_view.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <string>

using vdtest::ProbeProc;

namespace {

// The text a label shows a person, decided as QLabel decides it.
QString ShownText(const QLabel *label)
{
    QString text = label->text();
    bool rich = label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QLabel *ShownToolTip()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    return nullptr;
}

class ListTextTest : public ProbeDialogTest {
protected:
    void SetUp() override
    {
        ProbeDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        list = AddListView(0, 300, 200, "Process", 120);
        ASSERT_NE(list, nullptr);
        ShowWindow(dialog, SW_SHOW);
    }
    void TearDown() override
    {
        QToolTip::hideText();
        ProbeDialogTest::TearDown();
    }
    void SetOnlyItem(const std::string &name)
    {
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.pszText = const_cast<LPSTR>(name.c_str());
        ASSERT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
    }
    // Hovers the first cell as a person would, and answers the tooltip shown.
    QLabel *HoverFirstCell()
    {
        QTreeView *view = vdplat::ui::ListViewWidget(list);
        QRect cell = view->visualRect(view->model()->index(0, 0));
        QPoint at = cell.center();
        QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &hover);
        return ShownToolTip();
    }

    HWND list = nullptr;
};

TEST_F(ListTextTest, MarkupNamesShowAsTheirOwnTextInCellAndToolTip)
{
    struct Case {
        const char *name;
        QString shown;
    };
    const Case cases[] = {
        {"!<img width=30000 height=30000>", QStringLiteral("!<img width=30000 height=30000>")},
        {"<table width=3000><tr><td>x</td></tr></table>", QStringLiteral("<table width=3000><tr><td>x</td></tr></table>")},
        {"<b>bold</b>", QStringLiteral("<b>bold</b>")},
        {"<i>x", QStringLiteral("<i>x")},
        {"<!DOCTYPE html><p>x", QStringLiteral("<!DOCTYPE html><p>x")},
        {"a &amp; b &lt;", QStringLiteral("a &amp; b &lt;")},
        {"  <qt>spaced", QStringLiteral("  <qt>spaced")},
        {"line\n<b>two</b>", QStringLiteral("line?<b>two</b>")},
        {"plain name", QStringLiteral("plain name")},
        // A right-to-left override would show the rest reversed ("os.LTR").
        {"\xE2\x80\xAE" "RTL.so", QStringLiteral("?RTL.so")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetOnlyItem(c.name);
        QTreeView *view = vdplat::ui::ListViewWidget(list);
        EXPECT_EQ(view->model()->index(0, 0).data(Qt::DisplayRole).toString(), c.shown);
        QLabel *tip = HoverFirstCell();
        ASSERT_NE(tip, nullptr) << "no tooltip shown";
        EXPECT_EQ(ShownText(tip), c.shown);
        // One line of a name's width, not a picture or a table.
        QSize size = tip->sizeHint();
        EXPECT_LT(size.width(), 1000);
        EXPECT_LT(size.height(), 200);
        QToolTip::hideText();
    }
}

TEST_F(ListTextTest, EmptyNameShowsNoToolTip)
{
    SetOnlyItem("");
    EXPECT_EQ(HoverFirstCell(), nullptr);
}

}  // namespace
