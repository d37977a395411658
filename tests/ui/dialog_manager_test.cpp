// Modal dialogs from templates: initialisation, the keyboard and the close
// box, commands and notifications from controls, the end of a dialog.
#include "support/ui_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <Qt>

using vdtest::Probe;
using vdtest::ProbeDialog;
using vdtest::ProbeProc;

namespace {

// Runs the probe template as a modal dialog and returns what its loop returns: the value given to
// EndDialog, or -1 when the dialog cannot be made. The owner defaults to none, and param is passed
// on as the lParam of WM_INITDIALOG.
INT_PTR RunProbe(HWND owner = nullptr, LPARAM param = 0)
{
    return vt::DialogBoxFromTemplate(&ProbeDialog(), nullptr, owner, ProbeProc, param);
}

TEST_F(UiTest, InitDialogCarriesTheParameterAndFirstTabStop)
{
    HWND seen = nullptr;
    HWND list = nullptr;
    // The lambda runs only once the modal loop is running. Handles are therefore captured by
    // reference and checked after RunProbe has returned.
    vt::RunInNextLoop([&] {
        seen = vt::ActiveDialog();
        list = GetDlgItem(seen, vdtest::kProbeList);
        EndDialog(seen, 77);
    });
    // 0x5150 goes in as the creation parameter and must reappear in WM_INITDIALOG's lParam. 77,
    // given to EndDialog inside the loop, becomes the return value.
    EXPECT_EQ(RunProbe(nullptr, 0x5150), 77);
    auto init = Probe().of(WM_INITDIALOG);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].window, seen);
    EXPECT_EQ(init[0].lParam, 0x5150);
    // The first control with a tab stop is the list box.
    EXPECT_EQ(reinterpret_cast<HWND>(init[0].wParam), list);
    // Checked as well so that the wParam comparison above cannot pass as nullptr against nullptr.
    EXPECT_NE(list, nullptr);
    // By the time DialogBox returns, the dialog window is already destroyed.
    EXPECT_FALSE(IsWindow(seen));
}

TEST_F(UiTest, KeyboardAndCloseBoxSendTheirCommands)
{
    struct Case {
        const char *how;
        std::function<bool(HWND)> act;
        WORD command;
    } cases[] = {
        {"Enter", [](HWND d) { return vt::PressKey(d, Qt::Key_Return); }, IDOK},
        {"keypad Enter", [](HWND d) { return vt::PressKey(d, Qt::Key_Enter); }, IDOK},
        {"Esc", [](HWND d) { return vt::PressKey(d, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](HWND d) { return vt::ClickCloseBox(d); }, IDCANCEL},
    };
    // Each case acts on the running dialog. The dialog must then return the case's command id, and
    // the last recorded WM_COMMAND must carry that same id.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Cleared per case so that commands.back() belongs to this case's run only.
        Probe().reset();
        vt::RunInNextLoop([&] { EXPECT_TRUE(c.act(vt::ActiveDialog())); });
        EXPECT_EQ(RunProbe(), c.command);
        auto commands = Probe().of(WM_COMMAND);
        ASSERT_FALSE(commands.empty());
        // Only the last command is compared; earlier ones, if any, are not checked.
        EXPECT_EQ(LOWORD(commands.back().wParam), c.command);
    }
}

TEST_F(UiTest, CloseBoxGoesThroughWmClose)
{
    // A procedure that handles WM_CLOSE itself gets no cancel command.
    Probe().answer = [](const vdtest::Message &m) -> INT_PTR {
        // Returning TRUE marks WM_CLOSE as handled, and that is what keeps IDCANCEL from being
        // sent. Every other message gets FALSE and keeps its default handling.
        if (m.message == WM_CLOSE) {
            EndDialog(m.window, 5);
            return TRUE;
        }
        return FALSE;
    };
    vt::RunInNextLoop([] { vt::ClickCloseBox(vt::ActiveDialog()); });
    // The result is the handler's 5, not IDCANCEL.
    EXPECT_EQ(RunProbe(), 5);
    EXPECT_EQ(Probe().count(WM_CLOSE), 1);
    EXPECT_EQ(Probe().count(WM_COMMAND), 0);
}

TEST_F(UiTest, ButtonClickReachesTheProcedureAsItsCommand)
{
    HWND button = nullptr;
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        button = GetDlgItem(dialog, vdtest::kProbeAction);
        EXPECT_TRUE(vt::ClickButton(button));
        // Ending right after the click means the only WM_COMMAND recorded is the click's own.
        EndDialog(dialog, 0);
    });
    RunProbe();
    auto commands = Probe().of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    // The control id goes in the low word and BN_CLICKED in the high word; lParam carries the
    // button's handle.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(vdtest::kProbeAction, BN_CLICKED));
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), button);
}

TEST_F(UiTest, ListBoxMessagesAndUserPicks)
{
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        HWND list = GetDlgItem(dialog, vdtest::kProbeList);
        // A new, empty list has no selection, so LB_GETCURSEL answers LB_ERR.
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
        const char *names[] = {"libc.so.6", "ld-linux\xff.so", "zeta"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i])), i);
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
        char text[64] = {};
        // The returned length excludes the terminator: 8 letters of "ld-linux", the one odd byte
        // and ".so" make 12.
        EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 12);
        EXPECT_STREQ(text, names[1]);  // the bytes, as given
        // Index 3 is one past the last of the 3 items, so the call fails with LB_ERR.
        EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text)), LB_ERR);
        auto *widget = qobject_cast<QListWidget *>(vt::WidgetOf(list));
        ASSERT_NE(widget, nullptr);
        // The widget shows a substitute character where the odd byte was, while LB_GETTEXT above
        // still returns the original bytes.
        EXPECT_EQ(widget->item(1)->text(), QString::fromUtf8("ld-linux\xEF\xBF\xBD.so"));

        // A message selects silently; a user's pick notifies.
        EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
        // LB_SETCURSEL has sent no notification to the procedure.
        EXPECT_EQ(Probe().count(WM_COMMAND), 0);
        EXPECT_TRUE(vt::PickListItem(list, 0));
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
        auto commands = Probe().of(WM_COMMAND);
        EXPECT_EQ(commands.size(), 1u);
        // Guarded so that a missing notification fails the test without indexing an empty vector.
        if (!commands.empty()) {
            EXPECT_EQ(commands[0].wParam, MAKEWPARAM(vdtest::kProbeList, LBN_SELCHANGE));
            EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), list);
        }
        // Passing -1 clears the selection, and the call still answers LB_ERR.
        EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
        EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), 0);
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
        EndDialog(dialog, 0);
    });
    RunProbe();
}

TEST_F(UiTest, ControlsShowTheirTemplateTexts)
{
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        auto *left = qobject_cast<QLabel *>(vt::WidgetOf(GetDlgItem(dialog, vdtest::kProbeLeft)));
        auto *centre = qobject_cast<QLabel *>(vt::WidgetOf(GetDlgItem(dialog, vdtest::kProbeCentre)));
        auto *right = qobject_cast<QLabel *>(vt::WidgetOf(GetDlgItem(dialog, vdtest::kProbeRight)));
        auto *group = qobject_cast<QGroupBox *>(vt::WidgetOf(GetDlgItem(dialog, vdtest::kProbeGroup)));
        auto *ok = qobject_cast<QPushButton *>(vt::WidgetOf(GetDlgItem(dialog, IDOK)));
        // ASSERT ends the lambda before any null widget is dereferenced.
        ASSERT_TRUE(left && centre && right && group && ok);
        // A static's '&' marks a mnemonic it does not show; markup stays text.
        EXPECT_EQ(left->text(), QStringLiteral("Left <b>x</b>"));
        // Plain text format keeps "<b>" from being rendered as bold.
        EXPECT_EQ(left->textFormat(), Qt::PlainText);
        EXPECT_TRUE(left->alignment() & Qt::AlignLeft);
        EXPECT_TRUE(centre->alignment() & Qt::AlignHCenter);
        EXPECT_TRUE(right->alignment() & Qt::AlignRight);
        EXPECT_EQ(group->title(), QStringLiteral("Group"));
        EXPECT_TRUE(group->alignment() & Qt::AlignHCenter);
        // The button keeps the '&', because QPushButton itself treats '&' as a mnemonic marker.
        EXPECT_EQ(ok->text(), QStringLiteral("&Ok"));
        // What the program reads back is the template's bytes.
        char text[32];
        // 14 is the full length of "&Left <b>x</b>", ampersand included.
        EXPECT_EQ(GetWindowTextA(GetDlgItem(dialog, vdtest::kProbeLeft), text, sizeof text), 14);
        EXPECT_STREQ(text, "&Left <b>x</b>");
        EXPECT_EQ(GetWindowTextA(dialog, text, sizeof text), 5);
        EXPECT_STREQ(text, "Probe");
        EndDialog(dialog, 0);
    });
    RunProbe();
}

TEST_F(UiTest, EndDialogOnlyMarksUntilTheLoopRuns)
{
    HWND dialog = nullptr;
    vt::RunInNextLoop([&] {
        dialog = vt::ActiveDialog();
        // EndDialog succeeds at once, but the window stays alive and no WM_DESTROY is sent while
        // this lambda is still inside the loop.
        EXPECT_TRUE(EndDialog(dialog, 3));
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(Probe().count(WM_DESTROY), 0);
        // A second end does not change the result.
        EXPECT_TRUE(EndDialog(dialog, 4));
    });
    // The first EndDialog's 3 wins over the later 4.
    EXPECT_EQ(RunProbe(), 3);
    // The count is filtered to the dialog's own handle, and it gets exactly one WM_DESTROY.
    EXPECT_EQ(Probe().count(WM_DESTROY, dialog), 1);
    EXPECT_FALSE(IsWindow(dialog));
    // The handle is now invalid, so EndDialog fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(EndDialog(dialog, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(UiTest, DestroyWindowInsideItsLoopOnlyEndsAModalDialog)
{
    HWND dialog = nullptr;
    HWND list = nullptr;
    vt::RunInNextLoop([&] {
        dialog = vt::ActiveDialog();
        list = GetDlgItem(dialog, vdtest::kProbeList);
        // The interval of 100000 ms keeps the timer from firing during the test; only its removal
        // together with the dialog is checked.
        EXPECT_NE(SetTimer(list, 5, 100000, nullptr), 0u);
        // Inside its own modal loop, DestroyWindow only ends the dialog: it returns TRUE, and
        // destruction waits until the loop stops.
        EXPECT_TRUE(DestroyWindow(dialog));
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(Probe().count(WM_DESTROY), 0);
    });
    // A dialog ended through DestroyWindow returns 0.
    EXPECT_EQ(RunProbe(), 0);
    EXPECT_EQ(Probe().count(WM_DESTROY, dialog), 1);
    EXPECT_FALSE(IsWindow(dialog));
    // A control's timer goes with its dialog.
    EXPECT_FALSE(vt::TimerRunning(list, 5));
}

TEST_F(UiTest, DialogEndedWhileInitialisingNeverShows)
{
    Probe().answer = [](const vdtest::Message &m) -> INT_PTR {
        // Ending during WM_INITDIALOG means the loop must see the end mark before waiting for
        // input; no RunInNextLoop is needed to get 9 back.
        if (m.message == WM_INITDIALOG)
            EndDialog(m.window, 9);
        return FALSE;
    };
    EXPECT_EQ(RunProbe(), 9);
    // The count is unfiltered here, and exactly one WM_DESTROY reaches the probe procedure.
    EXPECT_EQ(Probe().count(WM_DESTROY), 1);
}

TEST_F(UiTest, MissingTemplateOrOwnerFails)
{
    // A null template fails with -1.
    EXPECT_EQ(vt::DialogBoxFromTemplate(nullptr, nullptr, nullptr, ProbeProc, 0), -1);
    // 0x1234 is not a window, so the owner is refused.
    EXPECT_EQ(RunProbe(reinterpret_cast<HWND>(0x1234)), -1);
    // Resource 31999 is not in the module, and the call sets ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(31999), nullptr, ProbeProc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // None of the three attempts created a dialog, so the procedure received no messages at all.
    EXPECT_EQ(Probe().messages.size(), 0u);
}

TEST_F(UiTest, DialogEndedWhileABoxIsOpenGoesAfterTheBox)
{
    HWND dialog = nullptr;
    bool destroyedBeforeBoxClosed = false;
    vt::RunInNextLoop([&] {
        dialog = vt::ActiveDialog();
        // The inner lambda runs in the message box's own loop, which MessageBoxA starts below.
        vt::RunInNextLoop([&] {
            EXPECT_TRUE(EndDialog(dialog, 6));
            // SpinEvents gives the loop time to act on the end. The flag records any destruction
            // that happened too early, and it is checked after RunProbe returns.
            vdtest::SpinEvents(30);
            destroyedBeforeBoxClosed = Probe().count(WM_DESTROY) != 0 || !IsWindow(dialog);
            // This closes the box so that MessageBoxA returns IDOK.
            EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
        });
        EXPECT_EQ(MessageBoxA(dialog, "Still here?", "Box", MB_OK), IDOK);
        // Even after the box has closed, the dialog lives on until its own loop runs again.
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(Probe().count(WM_DESTROY), 0);
    });
    EXPECT_EQ(RunProbe(), 6);
    EXPECT_FALSE(destroyedBeforeBoxClosed);
    EXPECT_EQ(Probe().count(WM_DESTROY, dialog), 1);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(UiTest, OwnedDialogBlocksOnlyItsOwner)
{
    // Both windows come from the same menu template and have no loop; only owner is passed to
    // RunProbe below.
    HWND owner = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    HWND other = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_NE(owner, nullptr);
    vt::RunInNextLoop([&] {
        // The modal dialog blocks its owner, so a menu pick there is refused. The unrelated window
        // stays usable, and its pick reaches the procedure.
        EXPECT_TRUE(vt::IsBlockedByModalWindow(owner));
        EXPECT_FALSE(vt::PickMenuCommand(owner, vdtest::kProbeMenuCommand));
        EXPECT_FALSE(vt::IsBlockedByModalWindow(other));
        EXPECT_TRUE(vt::PickMenuCommand(other, vdtest::kProbeMenuCommand));
        EndDialog(vt::ActiveDialog(), 0);
    });
    RunProbe(owner);
    // Ending the dialog releases the owner.
    EXPECT_FALSE(vt::IsBlockedByModalWindow(owner));
    auto commands = Probe().of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, other);
    // A menu command has 0 in the high word and 0 in lParam, unlike control notifications, which
    // carry a code and a handle.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(vdtest::kProbeMenuCommand, 0));
    EXPECT_EQ(commands[0].lParam, 0);
    DestroyWindow(other);
    DestroyWindow(owner);
}

TEST_F(UiTest, GetDlgItemAndTextsRefuseWhatIsNotThere)
{
    // A dialog without a modal loop can be queried and destroyed directly from the test body.
    HWND dialog = vt::OpenDialogWithoutLoop(&ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, IDOK), nullptr);
    // Prefilled so that clearing the buffer to an empty string is visible.
    char text[8] = "zzz";
    EXPECT_EQ(GetWindowTextA(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Cut to the buffer, always terminated.
    HWND left = GetDlgItem(dialog, vdtest::kProbeLeft);
    // A buffer of 4 holds 3 characters plus the terminator, so 3 comes back. WM_GETTEXTLENGTH
    // below still reports the full 14.
    EXPECT_EQ(GetWindowTextA(left, text, 4), 3);
    EXPECT_STREQ(text, "&Le");
    EXPECT_EQ(SendMessageA(left, WM_GETTEXTLENGTH, 0, 0), 14);
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_EQ(Probe().count(WM_DESTROY, dialog), 1);
    // The controls die with their dialog, so later calls on their handles fail or return 0.
    EXPECT_FALSE(IsWindow(left));
    EXPECT_EQ(SetWindowTextA(left, "x"), FALSE);
    EXPECT_EQ(SendMessageA(left, LB_GETCOUNT, 0, 0), 0);
}

}  // namespace
