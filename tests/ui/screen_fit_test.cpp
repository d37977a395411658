// Top-level windows stay within reach: no bigger than their screen, with a
// grip of the title bar on a screen, whatever rectangle the stored settings
// hold; and the settings are written back as the window really was.
#include "support/ui_fixture.h"

#include "platform/ui/screen_fit.h"
#include "support/config_home.h"
#include "support/process_rows.h"
#include "support/source_scope.h"
#include "vindrel.h"

#include "platform/ui/dialog.h"
#include "platform/ui/status_bar.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

using vdplat::ui::FitToScreens;
using vdplat::ui::MoveWhollyOnto;
using vdtest::SelectProcess;

namespace {

// Each case passes 20 as the third argument. The cases show a rectangle is kept while its top 20
// rows lie on a screen and at least 40 columns of it overlap one. For example, left 600 with width
// 300 overlaps 640 − 600 = 40 columns and is kept, while −261 + 300 = 39 is one short and moves to
// 0. A rectangle that is moved goes wholly on, at most to the far corner: 640 − 300 = 340 and 480
// − 200 = 280.
TEST(ScreenFit, RectanglesFitTheirScreens)
{
    const QRect small(0, 0, 640, 480);
    const QRect right(640, 0, 1024, 768);  // a second, larger screen beside it
    // One row of the table: the label shown by SCOPED_TRACE on failure, the input rectangle, the
    // screens to fit against, and the expected result.
    struct Case {
        const char *what;
        QRect outer;
        std::vector<QRect> screens;
        QRect fitted;
    };
    const Case cases[] = {
        {"a rectangle on the screen stays as it is", {200, 200, 312, 422}, {small}, {200, 200, 312, 422}},
        {"partly off to the right, its title bar reachable: kept", {600, 100, 300, 200}, {small}, {600, 100, 300, 200}},
        {"partly off to the left, its title bar reachable: kept", {-250, 10, 300, 200}, {small}, {-250, 10, 300, 200}},
        {"too big for the screen: cut to its size", {0, 0, 32767, 32767}, {small}, {0, 0, 640, 480}},
        {"3000 x 2000 on 640 x 480: cut, and its title bar is on the screen", {100, 100, 3000, 2000}, {small},
         {100, 100, 640, 480}},
        {"wholly off above and left: brought wholly on", {-32768, -32768, 312, 422}, {small}, {0, 0, 312, 422}},
        {"wholly off below and right", {5000, 5000, 300, 200}, {small}, {340, 280, 300, 200}},
        {"a grip's width short of reach on the left", {-261, 10, 300, 200}, {small}, {0, 10, 300, 200}},
        {"title bar on the screen's last rows but not whole", {10, 470, 300, 200}, {small}, {10, 280, 300, 200}},
        {"title bar above the screen, body on it", {100, -10, 300, 200}, {small}, {100, 0, 300, 200}},
        {"narrower than a grip: wholly on", {-500, 100, 10, 10}, {small}, {0, 100, 10, 10}},
        {"zero-sized stays zero-sized", {-500, -500, 0, 0}, {small}, {0, 0, 0, 0}},
        {"on the second screen: its size limits", {700, 50, 2000, 2000}, {small, right}, {700, 50, 1024, 768}},
        {"across both screens with the title bar on one: kept", {500, 100, 400, 300}, {small, right},
         {500, 100, 400, 300}},
        {"off every screen: to the nearest", {3000, 100, 300, 200}, {small, right}, {1364, 100, 300, 200}},
        {"no screens: as it is", {-32768, -32768, 32767, 32767}, {}, {-32768, -32768, 32767, 32767}},
    };
    // SCOPED_TRACE names the case, so a failing row shows which rule broke rather than only a pair
    // of rectangles.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // On two screens the nearest one wins. A rectangle at x 3000 ends at the right screen's
        // far edge, 640 + 1024 − 300 = 1364. With no screens at all, the rectangle comes back
        // unchanged.
        EXPECT_EQ(FitToScreens(c.outer, 20, c.screens), c.fitted);
    }
}

// A new dialog goes wholly onto its screen, moved as little as it takes.
TEST(ScreenFit, NewDialogsMoveWhollyOntoTheirScreen)
{
    const QRect small(0, 0, 640, 480);
    const QRect right(640, 0, 1024, 768);
    const QRect halved(0, 0, 320, 240);  // 640 x 480 seen at a scale factor of 2
    struct Case {
        const char *what;
        QRect outer;
        QRect area;
        QRect placed;
    };
    // A rectangle is clamped into the area on each axis. Worked cases: 640 − 326 = 314 and 480 −
    // 200 = 280 below the first screen, and 1664 − 300 = 1364 and 768 − 200 = 568 on the second.
    // On an axis where it is larger than the area it goes to that edge; where it is not, its
    // position is kept. An empty QRect area leaves it as given.
    const Case cases[] = {
        {"wholly on the screen: kept", {100, 100, 300, 200}, small, {100, 100, 300, 200}},
        {"touching the far corner: kept", {340, 280, 300, 200}, small, {340, 280, 300, 200}},
        {"below the screen, owner at 560,420: up and left", {620, 480, 326, 200}, small, {314, 280, 326, 200}},
        {"a row too low", {100, 281, 300, 200}, small, {100, 280, 300, 200}},
        {"off to the left and above", {-50, -20, 300, 200}, small, {0, 0, 300, 200}},
        {"larger than the halved screen: its top left corner", {200, 150, 423, 250}, halved, {0, 0, 423, 250}},
        {"wider only: left edge, its top kept", {100, 10, 700, 100}, small, {0, 10, 700, 100}},
        {"onto the owner's second screen", {1600, 700, 300, 200}, right, {1364, 568, 300, 200}},
        {"no area: as it is", {5000, 5000, 10, 10}, QRect(), {5000, 5000, 10, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MoveWhollyOnto(c.outer, c.area), c.placed);
    }
}

// Runs the real main dialog through DialogBoxParamA, and checks that the rectangle it shows
// matches what is stored afterwards and what the next run shows.
class StoredPlacementTest : public ProgramWindowTest {
protected:
    // Runs the main window with `look` in it, then quits with Esc.
    static void RunAndLook(const std::function<void(HWND)> &look)
    {
        // Scheduled before DialogBoxParamA because that call blocks in the dialog's own loop until
        // Esc closes it. The callback runs inside that loop, which is why capturing `look` by
        // reference is enough.
        vt::RunInNextLoop([&look] {
            HWND main = vt::ActiveDialog();
            if (main == nullptr) {
                ADD_FAILURE() << "the main window is not open";
                return;
            }
            look(main);
            EXPECT_TRUE(vt::PressKey(main, Qt::Key_Escape));
        });
        // Returns only when the window closes. If the callback found no window it did not press
        // Esc, so the watchdog set at startup ends the loop.
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    }

    // Runs the main window and answers its outer rectangle as it showed.
    static RECT RunAndMeasure()
    {
        // Stays all zero when no main window opened, which then fails the comparisons made by its
        // callers.
        RECT outer{};
        vt::RunInNextLoop([&outer] {
            HWND main = vt::ActiveDialog();
            if (main == nullptr) {
                ADD_FAILURE() << "the main window is not open";
                return;
            }
            EXPECT_TRUE(GetWindowRect(main, &outer));
            EXPECT_TRUE(vt::PressKey(main, Qt::Key_Escape));
        });
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
        return outer;
    }

    // The block is written back as the window showed (`outer`), and the next
    // start shows it so again.
    void ExpectStoredAndShownAgainAs(const RECT &outer)
    {
        // The width and height stored must be the outer size shown, right − left and bottom − top,
        // and not the size first stored.
        WindowSettings stored = storedBlock();
        EXPECT_EQ(stored.left, outer.left);
        EXPECT_EQ(stored.top, outer.top);
        EXPECT_EQ(stored.width, outer.right - outer.left);
        EXPECT_EQ(stored.height, outer.bottom - outer.top);
        // A second run from the written-back block must show the same rectangle. A fitted
        // rectangle, stored again, is therefore fitted to itself.
        RECT again = RunAndMeasure();
        EXPECT_EQ(again.left, outer.left);
        EXPECT_EQ(again.top, outer.top);
        EXPECT_EQ(again.right, outer.right);
        EXPECT_EQ(again.bottom, outer.bottom);
    }

    // Each test adds the processes the main window lists to this scope's source. Process 4 is the
    // one SelectProcess(4) picks later.
    vdtest::ScriptedScope scripted;
};

TEST_F(StoredPlacementTest, StoredRectanglesOutOfReachAreFittedAndStoredAsShown)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.Add(4, 0, 1, "/usr/bin/only");
    // availableGeometry leaves out the parts of the primary screen that the desktop reserves, so
    // every bound below is measured against the usable area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *what;
        INT left, top, width, height;
    };
    // Each row is larger than the screen, or off it on some side, or both. The extra 2360 and 1520
    // make the third row too big on any screen size.
    const Case cases[] = {
        {"the largest size", 0, 0, 32767, 32767},
        {"the lowest corner", -32768, -32768, 312, 422},
        {"larger than the screen", 100, 100, screen.width() + 2360, screen.height() + 1520},
        {"far beyond the screen", 32767, 32767, 32767, 32767},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the rectangle varies between rows; the leading values and the sort key are the same
        // in each.
        storeBlock(WindowSettings{{162, 80, 56}, c.left, c.top, c.width, c.height, SORT_BY_KIND});
        RECT outer = RunAndMeasure();
        // The size must be cut to the screen. The top must lie within the screen's rows, and the
        // window must reach at least one column into it from either side.
        EXPECT_LE(outer.right - outer.left, screen.width());
        EXPECT_LE(outer.bottom - outer.top, screen.height());
        EXPECT_GE(outer.top, screen.top());
        EXPECT_LT(outer.top, screen.top() + screen.height());
        EXPECT_GT(outer.right, screen.left());
        EXPECT_LT(outer.left, screen.left() + screen.width());
        ExpectStoredAndShownAgainAs(outer);
    }
}

// Blocks whose rectangle leaves no usable window: the window shows all the
// same, no smaller than its menu (on one line), caption and status bar need,
// on the screen, and is stored as it showed.
TEST_F(StoredPlacementTest, StoredBlocksThatLeaveNoUsableWindowGiveOneThatIs)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.Add(4, 0, 1, "/usr/bin/only");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *what;
        INT left, top, width, height;
    };
    // Negative sizes and INT_MIN/INT_MAX corners are included, so that adding a size to a corner
    // would overflow an int.
    const Case cases[] = {
        {"zero by zero", 200, 200, 0, 0},
        {"one by one", 200, 200, 1, 1},
        {"far right, no width", INT_MAX, 200, 0, 422},
        {"far right, negative width", INT_MAX, 200, -40, 422},
        {"lowest corner, negative sizes", INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {"highest corner, no size", INT_MAX, INT_MAX, 0, 0},
        {"on the screen, a few pixels high", 10, 10, 312, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        storeBlock(WindowSettings{{162, 80, 56}, c.left, c.top, c.width, c.height, SORT_BY_KIND});
        RECT outer{};
        RunAndLook([&](HWND main) {
            QWidget *frame = vt::WidgetOf(main);
            EXPECT_TRUE(frame->isVisible()) << "never shown";
            ASSERT_TRUE(GetWindowRect(main, &outer));
            // Within reach: its top on the screen, and a grip's width of its
            // title bar across it.
            EXPECT_GE(outer.top, screen.top());
            // The top 20 rows, which hold the title bar, must end above the screen's bottom edge.
            EXPECT_LT(outer.top + 20, screen.top() + screen.height());
            // The horizontal overlap is the nearer right edge minus the further left edge. It must
            // be at least 40 columns, the same grip the table tests demand.
            EXPECT_GE(std::min<int>(outer.right, screen.left() + screen.width()) - std::max<int>(outer.left, screen.left()),
                      40);
            EXPECT_LE(outer.right - outer.left, screen.width());
            EXPECT_LE(outer.bottom - outer.top, screen.height());
            // Every menu on the bar, on one line.
            auto *dialog = vdplat::ui::FromHandle(main)->asDialog();
            QMenuBar *bar = dialog->menuBar();
            ASSERT_NE(bar, nullptr);
            // −1 marks "no menu seen yet"; the first menu's top is then the line every other menu
            // must share.
            int firstTop = -1;
            for (QAction *menu : bar->actions()) {
                QRect place = bar->actionGeometry(menu);
                EXPECT_TRUE(bar->rect().contains(place)) << menu->text().toStdString() << " is cut off";
                if (firstTop < 0)
                    firstTop = place.top();
                EXPECT_EQ(place.top(), firstTop) << menu->text().toStdString() << " is on a line of its own";
            }
            // The status bar whole, below the menu bar.
            QLabel *status = vdplat::ui::StatusBarLabel(g_hStatus);
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->isVisible());
            EXPECT_EQ(status->height(), vdplat::ui::kStatusBarHeight);
            // Both positions are in frame coordinates, so the status label's top must be at or
            // below the menu bar's bottom edge.
            EXPECT_GE(status->mapTo(frame, QPoint(0, 0)).y(), bar->geometry().bottom());
            EXPECT_GE(outer.right - outer.left, 100) << "too narrow for a caption";
        });
        ExpectStoredAndShownAgainAs(outer);
    }
}

// A main window near the screen's far corner: every dialog it opens lies
// wholly on the screen, as the Windows dialog manager places dialogs.
TEST_F(StoredPlacementTest, DialogsOfAWindowInTheScreensCornerOpenWhollyOnTheScreen)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    // Process 4 gets one module, so the dialogs opened on it below act on a process that has one.
    scripted.source.Add(4, 0, 1, "/usr/bin/only").modules = {
        vdplat::ModuleInfo{0x400000, 4096, "only", "/usr/bin/only"}};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 80 columns and 60 rows from the far corner leaves 40 columns and 20 title rows on the
    // screen. FitToScreens therefore keeps a 312 × 422 window there, running off the bottom.
    const INT left = screen.left() + screen.width() - 80, top = screen.top() + screen.height() - 60;
    storeBlock(WindowSettings{{162, 80, 56}, left, top, 312, 422, SORT_BY_KIND});
    const struct {
        const char *what;
        int command;
    } dialogs[] = {
        {"Details", IDM_DETAILS},
        {"Modules", IDM_MODULES},
        {"Priority", IDM_PRIORITY},
        {"About", IDM_ABOUT},
    };
    RunAndLook([&](HWND main) {
        RECT mainRect{};
        ASSERT_TRUE(GetWindowRect(main, &mainRect));
        // This confirms the main window was kept off the bottom edge. If it were moved wholly on,
        // the dialog checks would prove nothing about placement near the corner.
        EXPECT_GT(mainRect.bottom, screen.top() + screen.height()) << "the main window is not in the corner";
        for (const auto &d : dialogs) {
            SCOPED_TRACE(d.what);
            // Each command acts on the selected process, so it is selected again before every
            // command.
            ASSERT_TRUE(SelectProcess(4));
            bool opened = false;
            // Must be scheduled before PickMenuCommand, whose dialog blocks in its own loop.
            // `opened` records that a dialog other than the main window actually appeared.
            vt::RunInNextLoop([&] {
                HWND dialog = vt::ActiveDialog();
                ASSERT_NE(dialog, main);
                opened = true;
                RECT outer{};
                ASSERT_TRUE(GetWindowRect(dialog, &outer));
                EXPECT_GE(outer.left, screen.left());
                EXPECT_GE(outer.top, screen.top());
                EXPECT_LE(outer.right, screen.left() + screen.width());
                EXPECT_LE(outer.bottom, screen.top() + screen.height());
                EXPECT_TRUE(vt::PressKey(dialog, Qt::Key_Escape));
            });
            // Returns after Esc closes the dialog, leaving the main window active for the next
            // command.
            ASSERT_TRUE(vt::PickMenuCommand(main, d.command));
            EXPECT_TRUE(opened);
        }
    });
}

}  // namespace
