// Timers under nested loops, message boxes drawn with Qt, and which windows
// a box leaves usable.
#include "support/ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

using vdtest::Probe;
using vdtest::ProbeProc;

namespace {

constexpr UINT_PTR kTimer = 2;

// Sends only a key press, through sendEvent, so the widget handles it before this returns.
void SendKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// The dialog's modal loop opens a box owned by the dialog, which nests a second loop; the window's
// timer has to keep ticking through both.
TEST_F(UiTest, TimerKeepsFiringUnderADialogAndAnOwnedBox)
{
    HWND window = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_NE(window, nullptr);
    HWND dialog = nullptr;
    int ticksInBox = 0;
    int ticksInDialogAfterBox = 0;
    bool boxDone = false;
    // The ticks drive the test: three under the box answer it, three more
    // under the dialog alone end the dialog.
    Probe().answer = [&](const vdtest::Message &m) -> INT_PTR {
        // Only ticks of `window` advance the script; every message answers FALSE, so ProbeProc's
        // own handling still applies.
        if (m.message != WM_TIMER || m.window != window)
            return FALSE;
        if (auto box = vt::ActiveMessageBox()) {
            if (++ticksInBox == 3)
                vt::AnswerMessageBox(IDOK);
        } else if (boxDone && vt::ActiveDialog() == dialog && ++ticksInDialogAfterBox == 3) {
            EndDialog(dialog, 1);
        }
        return FALSE;
    };
    ASSERT_EQ(SetTimer(window, kTimer, 15, nullptr), kTimer);
    // Runs once the dialog's loop has started, so the dialog is the active one here.
    vt::RunInNextLoop([&] {
        dialog = vt::ActiveDialog();
        EXPECT_EQ(MessageBoxA(dialog, "Ticking?", "Box", MB_OK), IDOK);
        boxDone = true;
    });
    EXPECT_EQ(vt::DialogBoxFromTemplate(&vdtest::ProbeDialog(), nullptr, window, ProbeProc, 0), 1);
    // At least three, because more ticks can arrive before the box or the dialog has closed.
    EXPECT_GE(ticksInBox, 3);
    EXPECT_GE(ticksInDialogAfterBox, 3);
    for (const auto &tick : Probe().of(WM_TIMER, window))
        EXPECT_EQ(tick.wParam, kTimer);
    // The first kill finds the timer; the second fails because it is already gone.
    EXPECT_TRUE(KillTimer(window, kTimer));
    EXPECT_FALSE(KillTimer(window, kTimer));
    DestroyWindow(window);
}

TEST_F(UiTest, TimersFireOnDemandAndDieWithTheirWindow)
{
    HWND window = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(window, nullptr);
    // The period is long enough that, during the test, only FireTimer delivers a tick.
    EXPECT_EQ(SetTimer(window, 7, 100000, nullptr), 7u);
    EXPECT_TRUE(vt::FireTimer(window, 7));
    // An id that was never set fires nothing, so exactly one tick is recorded.
    EXPECT_FALSE(vt::FireTimer(window, 8));
    auto ticks = Probe().of(WM_TIMER, window);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].wParam, 7u);
    // A handle that names no window gets no timer: SetTimer answers 0.
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x99), 1, 10, nullptr), 0u);
    DestroyWindow(window);
    // Destroying the window also ends its timers.
    EXPECT_FALSE(vt::TimerRunning(window, 7));
}

TEST_F(UiTest, BoxWithoutOwnerLeavesOtherWindowsMenusUsable)
{
    HWND window = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_NE(window, nullptr);
    struct Case {
        const char *name;
        HWND owner;
        bool menuUsable;
    } cases[] = {{"no owner", nullptr, true}, {"owned", window, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Probe().messages.clear();
        vt::RunInNextLoop([&] {
            EXPECT_EQ(vt::PickMenuCommand(window, vdtest::kProbeMenuCommand), c.menuUsable);
            EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
        });
        EXPECT_EQ(MessageBoxA(c.owner, "Menu?", "Box", MB_OK), IDOK);
        EXPECT_EQ(Probe().count(WM_COMMAND, window), c.menuUsable ? 1 : 0);
    }
    // Nested popups carry their commands too.
    EXPECT_TRUE(vt::PickMenuCommand(window, 43));
    // An id that is in no menu or popup is not delivered.
    EXPECT_FALSE(vt::PickMenuCommand(window, 4242));
    DestroyWindow(window);
}

TEST_F(UiTest, BoxesShowTheirFlagsAndAnswer)
{
    struct Case {
        const char *name;
        UINT type;
        QMessageBox::Icon icon;
        std::vector<QMessageBox::StandardButton> buttons;
        std::function<void(QMessageBox *)> act;
        int answer;
    } cases[] = {
        {"info OK", MB_ICONINFORMATION, QMessageBox::Information, {QMessageBox::Ok},
         [](QMessageBox *) { vt::AnswerMessageBox(IDOK); }, IDOK},
        {"error Esc", MB_ICONERROR, QMessageBox::Critical, {QMessageBox::Ok},
         [](QMessageBox *b) { SendKey(b, Qt::Key_Escape); }, IDOK},
        {"warning Yes", MB_ICONWARNING | MB_YESNO, QMessageBox::Warning, {QMessageBox::Yes, QMessageBox::No},
         [](QMessageBox *) { vt::AnswerMessageBox(IDYES); }, IDYES},
        {"Yes/No Esc", MB_ICONWARNING | MB_YESNO, QMessageBox::Warning, {QMessageBox::Yes, QMessageBox::No},
         [](QMessageBox *b) { SendKey(b, Qt::Key_Escape); }, IDNO},
        {"Yes/No close box", MB_YESNO, QMessageBox::NoIcon, {QMessageBox::Yes, QMessageBox::No},
         [](QMessageBox *b) { b->close(); }, IDNO},
        {"OK close box", MB_OK, QMessageBox::NoIcon, {QMessageBox::Ok}, [](QMessageBox *b) { b->close(); }, IDOK},
    };
    // Each case checks the open box from inside its loop, then its act ends it and MessageBoxA
    // returns the answer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->caption, "Caption");
            EXPECT_EQ(box->widget->windowTitle(), QStringLiteral("Caption"));
            EXPECT_EQ(box->widget->icon(), c.icon);
            EXPECT_EQ(box->widget->buttons().size(), static_cast<qsizetype>(c.buttons.size()));
            for (auto button : c.buttons)
                EXPECT_NE(box->widget->button(button), nullptr);
            // Esc or the close box gives IDOK on an OK box and IDNO on a Yes/No box, as the cases
            // expect.
            c.act(box->widget);
        });
        EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", c.type), c.answer);
    }
}

TEST_F(UiTest, BoxTextsArePlain)
{
    // The last case holds bytes that are not valid text and expects them replaced in what the box
    // shows.
    struct Case {
        const char *bytes;
        QString shown;
    } cases[] = {
        {"<b>x</b>", QStringLiteral("<b>x</b>")},
        {"line one\nline two", QStringLiteral("line one\nline two")},
        {"bad \xff byte\x01", QString::fromUtf8("bad \xEF\xBF\xBD byte?")},
    };
    for (const Case &c : cases) {
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->widget->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->widget->text(), c.shown);
            // QMessageBox shows its text in a child label with this object name; that label, too,
            // has to stay plain text.
            auto *label = box->widget->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            vt::AnswerMessageBox(IDOK);
        });
        // The caption carries markup as well; only the shown text is checked, not the answer.
        MessageBoxA(nullptr, c.bytes, "<i>caption</i>", MB_OK);
    }
}

}  // namespace
