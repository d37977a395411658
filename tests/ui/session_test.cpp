// The main window as a user meets it in a desktop session: the list fills,
// each menu command opens its window. Under Wayland, where a program can
// neither read nor choose where its window lies, the stored place outlives
// the run while the size follows the user. scripts/checks/wayland.sh runs
// these tests under a headless Wayland compositor; the Wayland ones are
// skipped on any other platform.
#include "support/ui_fixture.h"
#include "support/main_window_run.h"

#include "platform/kernel/scripted_source.h"
#include "support/process_rows.h"
#include "support/source_scope.h"
#include "vindrel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using vdtest::RunMainWindow;
using vdtest::SelectProcess;

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

class SessionTest : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        scripted.source.Add(40, 0, 3, "/usr/sbin/starter");
        vdplat::ScriptedProcess &picked = scripted.source.Add(41, 40, 2, "/usr/bin/picked");
        picked.modules = {vdplat::ModuleInfo{0x400000, 4096, "picked", "/usr/bin/picked"},
                          vdplat::ModuleInfo{0x800000, 1 << 20, "libc.so.6", "/usr/lib/libc.so.6"}};
        scripted.source.Add(42, 40, 1, "/usr/bin/bystander");
    }
    vdtest::ScriptedScope scripted;
};

// --- The menu ------------------------------------------------------------------

TEST_F(SessionTest, ListFillsAndEachMenuCommandOpensItsWindow)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    // Each command, the caption of the window it opens (the details carry
    // the process's path), and whether that is a message box (answered No)
    // or a dialog (left with Esc).
    const struct {
        int command;
        const char *caption;
        bool box;
    } cases[] = {
        {IDM_DETAILS, "/usr/bin/picked", false},
        {IDM_MODULES, "Vindrel Modules", false},
        {IDM_PRIORITY, "Change process priority", false},
        {IDM_TERMINATE, "Termination verification", true},
        {IDM_ABOUT, "About Vindrel", false},
    };
    RunMainWindow([&](HWND main) {
        EXPECT_EQ(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0), 3);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.caption);
            ASSERT_TRUE(SelectProcess(41));
            std::string seen;
            vt::RunInNextLoop([&] {
                if (c.box) {
                    std::optional<vt::OpenBox> box = vt::ActiveMessageBox();
                    ASSERT_TRUE(box.has_value());
                    seen = box->caption;
                    EXPECT_TRUE(box->widget->isVisible());
                    EXPECT_TRUE(vt::AnswerMessageBox(IDNO));
                } else {
                    HWND dialog = vt::ActiveDialog();
                    ASSERT_NE(dialog, main);
                    seen = vt::WidgetOf(dialog)->windowTitle().toStdString();
                    EXPECT_TRUE(vt::WidgetOf(dialog)->isVisible());
                    EXPECT_TRUE(vt::PressKey(dialog, Qt::Key_Escape));
                }
            });
            ASSERT_TRUE(vt::PickMenuCommand(main, c.command));
            EXPECT_EQ(seen, c.caption);
            EXPECT_EQ(vt::ActiveDialog(), main);
        }
        // Terminate answered No: nothing ended.
        EXPECT_EQ(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0), 3);
    });
}

// --- The stored place under Wayland -------------------------------------------------

class WaylandPlaceTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (!OnWayland())
            GTEST_SKIP() << "only under a Wayland compositor (scripts/checks/wayland.sh), not on "
                         << QGuiApplication::platformName().toStdString();
    }
};

// Resizes the main window's frame to `outer` as a user's drag would, and
// waits until the window system has taken it.
void ResizeByHand(HWND main, QSize outer)
{
    QWidget *frame = vt::WidgetOf(main);
    QSize margins = frame->frameGeometry().size() - frame->geometry().size();
    frame->resize(outer - margins);
    for (int i = 0; i < 100 && frame->frameGeometry().size() != outer; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(WaylandPlaceTest, StoredPlaceIsWrittenBackAsItWasWithTheSizeTheUserGave)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    const struct {
        const char *what;
        INT left, top;
        QSize resizedTo;  // empty: left as it opened
    } cases[] = {
        {"on the screen, untouched", 300, 250, QSize()},
        {"beyond every screen, as left by a larger X11 desktop", 5000, 4000, QSize()},
        {"on the screen, resized by hand", 300, 250, QSize(420, 360)},
        {"left of and above the screen, resized by hand", -900, -700, QSize(350, 280)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WindowSettings stored{{150, 70, 50}, c.left, c.top, 400, 300, SORT_BY_NAME};
        storeBlock(stored);
        RECT read{};
        RunMainWindow([&](HWND main) {
            ASSERT_TRUE(GetWindowRect(main, &read));
            EXPECT_EQ(read.left, c.left);
            EXPECT_EQ(read.top, c.top);
            EXPECT_EQ(read.right - read.left, 400);
            EXPECT_EQ(read.bottom - read.top, 300);
            if (!c.resizedTo.isEmpty()) {
                ResizeByHand(main, c.resizedTo);
                ASSERT_TRUE(GetWindowRect(main, &read));
                EXPECT_EQ(read.right - read.left, c.resizedTo.width());
                EXPECT_EQ(read.bottom - read.top, c.resizedTo.height());
            }
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            ASSERT_TRUE(GetWindowPlacement(main, &placement));
            EXPECT_EQ(placement.rcNormalPosition.left, c.left);
            EXPECT_EQ(placement.rcNormalPosition.top, c.top);
        });
        WindowSettings saved = storedBlock();
        EXPECT_EQ(saved.left, c.left);
        EXPECT_EQ(saved.top, c.top);
        QSize size = c.resizedTo.isEmpty() ? QSize(400, 300) : c.resizedTo;
        EXPECT_EQ(saved.width, size.width());
        EXPECT_EQ(saved.height, size.height());
        EXPECT_EQ(saved.sortKey, SORT_BY_NAME);
    }
}

}  // namespace
