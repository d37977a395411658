// The fixture every window test uses: a fresh probe, and afterwards no
// window, loop action or watchdog firing left behind.
#ifndef VINDREL_TESTS_SUPPORT_UI_FIXTURE_H
#define VINDREL_TESTS_SUPPORT_UI_FIXTURE_H

#include "platform/ui/messagebox_hooks.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_testing.h"
#include "support/config_home.h"
#include "support/ui_probe.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <QImage>

namespace vt = vdplat::ui::testing;

// The program's templates come from the compiled resource tables; a test
// that needs one stops at once, saying why, when they are not built in.
#define REQUIRE_TEMPLATE(id)                                                                                  \
    ASSERT_NE(vdplat::FindDialogTemplate(id), nullptr)                                                        \
        << "dialog template " << (id) << " is missing: the resource tables (res/vindrel.rc) are not built in"

// How many pixels of a picture are drawn at all (not wholly transparent).
inline int DrawnPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

// The main window sets the dialog class's icon for the whole process; a test
// that ran it takes the icon away again, as other tests expect dialogs
// without one.
inline void ForgetDialogClassIcon()
{
    HWND any = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, vdtest::ProbeProc, 0);
    if (any != nullptr) {
        SetClassLongPtrA(any, GCLP_HICON, 0);
        DestroyWindow(any);
    }
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vdtest::Probe().reset();
        firings_ = vt::LoopWatchdogFirings();
        windowsBefore_ = vt::LiveWindows().size();
    }
    void TearDown() override
    {
        vdplat::SetMessageBoxAnswerHook(nullptr);
        EXPECT_EQ(vt::PendingLoopActions(), 0) << "a queued loop action never ran";
        vt::ClearPendingLoopActions();
        EXPECT_EQ(vt::LoopWatchdogFirings(), firings_) << "a modal loop had to be ended by the watchdog";
        EXPECT_EQ(vt::LiveWindows().size(), windowsBefore_) << "windows left behind";
        vdtest::Probe().reset();
    }

private:
    int firings_ = 0;
    std::size_t windowsBefore_ = 0;
};

// A probe dialog of the test's own, with the common controls registered,
// for tests of one control placed in it; destroyed afterwards.
class ProbeDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        InitCommonControls();
        dialog = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, vdtest::ProbeProc, 0);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override
    {
        vdtest::Probe().answer = nullptr;
        DestroyWindow(dialog);
        UiTest::TearDown();
    }
    // A single-selection report list view of `width` by `height` in the
    // dialog (control id 4), with one column `column` of `columnWidth`.
    HWND AddListView(DWORD exStyle, int width, int height, const char *column, int columnWidth)
    {
        HWND list = CreateWindowExA(exStyle, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_SINGLESEL | LVS_REPORT,
                                    0, 0, width, height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(4)),
                                    nullptr, nullptr);
        if (list == nullptr)
            return nullptr;
        LVCOLUMNA header{};
        header.mask = LVCF_WIDTH | LVCF_TEXT;
        header.cx = columnWidth;
        header.pszText = const_cast<LPSTR>(column);
        if (SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&header)) != 0) {
            DestroyWindow(list);
            return nullptr;
        }
        return list;
    }
    HWND dialog = nullptr;
};

// The fixture of tests that run the program's own windows: its globals as a
// fresh start finds them, a settings home of the test's own, and afterwards
// no main window and no dialog class icon left behind.
class ProgramWindowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        g_lastProcessCount = 0;
        g_isNtFamily = FALSE;
    }
    void TearDown() override
    {
        g_isNtFamily = FALSE;
        EXPECT_FALSE(IsWindow(g_hMain)) << "the main window outlived its loop";
        ForgetDialogClassIcon();
        UiTest::TearDown();
    }
    // The stored settings block, written and read through the registry as
    // the program does.
    static void storeBlock(const WindowSettings &block)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brannor\\Vindrel", &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "Settings", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&block), sizeof block),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static WindowSettings storedBlock()
    {
        WindowSettings block{};
        HKEY key;
        DWORD size = sizeof block;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brannor\\Vindrel", &key), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, reinterpret_cast<LPBYTE>(&block), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(size, sizeof block);
        RegCloseKey(key);
        return block;
    }

    vdtest::TemporaryConfigHome home;
};

#endif
