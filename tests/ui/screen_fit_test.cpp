// Top-level windows stay within reach: no bigger than their screen, with a
// grip of the title bar on a screen, whatever rectangle the stored settings
// hold; and the settings are written back as the window really was.
#include "support/ui_fixture.h"

#include "platform/ui/screen_fit.h"
#include "support/config_home.h"
#include "support/source_scope.h"
#include "vindrel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <vector>

using vdplat::ui::FitToScreens;

namespace {

TEST(ScreenFit, RectanglesFitTheirScreens)
{
    const QRect small(0, 0, 640, 480);
    const QRect right(640, 0, 1024, 768);  // a second, larger screen beside it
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitToScreens(c.outer, 20, c.screens), c.fitted);
    }
}

class StoredPlacementTest : public ProgramWindowTest {
protected:
    // Runs the main window and answers its outer rectangle as it showed.
    static RECT RunAndMeasure()
    {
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

    vdtest::ScriptedScope scripted;
};

TEST_F(StoredPlacementTest, StoredRectanglesOutOfReachAreFittedAndStoredAsShown)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.Add(4, 0, 1, "/usr/bin/only");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *what;
        INT left, top, width, height;
    };
    const Case cases[] = {
        {"the largest size", 0, 0, 32767, 32767},
        {"the lowest corner", -32768, -32768, 312, 422},
        {"larger than the screen", 100, 100, screen.width() + 2360, screen.height() + 1520},
        {"far beyond the screen", 32767, 32767, 32767, 32767},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        storeBlock(WindowSettings{{162, 80, 56}, c.left, c.top, c.width, c.height, SORT_BY_KIND});
        RECT outer = RunAndMeasure();
        EXPECT_LE(outer.right - outer.left, screen.width());
        EXPECT_LE(outer.bottom - outer.top, screen.height());
        EXPECT_GE(outer.top, screen.top());
        EXPECT_LT(outer.top, screen.top() + screen.height());
        EXPECT_GT(outer.right, screen.left());
        EXPECT_LT(outer.left, screen.left() + screen.width());
        // Written back as the window really was.
        WindowSettings stored = storedBlock();
        EXPECT_EQ(stored.left, outer.left);
        EXPECT_EQ(stored.top, outer.top);
        EXPECT_EQ(stored.width, outer.right - outer.left);
        EXPECT_EQ(stored.height, outer.bottom - outer.top);
        // And shown the same way again.
        RECT again = RunAndMeasure();
        EXPECT_EQ(again.left, outer.left);
        EXPECT_EQ(again.top, outer.top);
        EXPECT_EQ(again.right, outer.right);
        EXPECT_EQ(again.bottom, outer.bottom);
    }
}

}  // namespace
