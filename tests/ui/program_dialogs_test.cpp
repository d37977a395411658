// The program's own dialogs and notices over the layer: the About dialog,
// the templates the process dialogs use, InfoBox and SetItemText. The
// template tests need the compiled resource tables; without them they fail.
#include "support/ui_fixture.h"

#include "vindrel.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

using vdtest::Probe;
using vdtest::ProbeProc;

namespace {

// Collects the texts of the labels under the dialog's client widget in findChildren order,
// skipping labels with empty text, such as ones that only hold a pixmap.
std::vector<QString> LabelTexts(HWND dialog)
{
    std::vector<QString> texts;
    for (QLabel *label : vt::ClientWidgetOf(dialog)->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts.push_back(label->text());
    return texts;
}

TEST_F(UiTest, AboutDialogOpensAtItsPixelSizeWithIconAndLines)
{
    REQUIRE_TEMPLATE(IDD_ABOUT);
    // The lambda runs inside the modal loop that DialogBoxParamA below starts, so the dialog
    // already exists when it looks. Its EndDialog(about, 1) is what makes DialogBoxParamA return
    // 1.
    vt::RunInNextLoop([] {
        HWND about = vt::ActiveDialog();
        ASSERT_NE(about, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(about, &client));
        // 202 x 98 dialog units of 8-point Tahoma (base units 6 x 13).
        EXPECT_EQ(client.right, 303);
        // Both sizes round the dialog-unit conversion, horizontal times 6/4 and vertical times
        // 13/8: 202*6/4 = 303 exactly, and 98*13/8 = 159.25 becomes 159.
        EXPECT_EQ(client.bottom, 159);
        EXPECT_EQ(vt::WidgetOf(about)->windowTitle(), QStringLiteral("About Vindrel"));

        bool iconDrawn = false;
        for (QLabel *label : vt::ClientWidgetOf(about)->findChildren<QLabel *>()) {
            QPixmap pixmap = label->pixmap();
            // Any one label whose pixmap has more than 100 drawn pixels counts as the icon. A null
            // pixmap or one that is almost blank does not.
            if (!pixmap.isNull() && DrawnPixels(pixmap.toImage()) > 100)
                iconDrawn = true;
        }
        EXPECT_TRUE(iconDrawn) << "icon 1 draws nothing (are the Qt SVG plugins there?)";
        std::vector<QString> lines = LabelTexts(about);
        EXPECT_NE(std::find(lines.begin(), lines.end(), QStringLiteral("Vindrel 1.5 (17.12.00)")), lines.end());
        EXPECT_GE(lines.size(), 5u);
        auto *ok = qobject_cast<QPushButton *>(vt::WidgetOf(GetDlgItem(about, IDOK)));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("&Ok"));
        // The origin is 162*6/4 = 243 and 79*13/8 = 128.375, giving 128. The 56 x 20 size only
        // holds if half-pixel results round up: 37*6/4 = 55.5 and 12*13/8 = 19.5.
        EXPECT_EQ(ok->geometry(), QRect(243, 128, 56, 20));  // 162,79 (37 x 12)
        EndDialog(about, 1);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, AboutDialogProc, 0), 1);
}

// Each case opens a fresh About dialog. All four ways of leaving must return 1, so Esc and the
// close box give no separate cancel result here.
TEST_F(UiTest, AboutDialogEndsWithOneOnEnterEscCloseAndOk)
{
    REQUIRE_TEMPLATE(IDD_ABOUT);
    struct Case {
        const char *how;
        std::function<bool(HWND)> act;
    } cases[] = {
        {"Enter", [](HWND d) { return vt::PressKey(d, Qt::Key_Return); }},
        {"Esc", [](HWND d) { return vt::PressKey(d, Qt::Key_Escape); }},
        {"close box", [](HWND d) { return vt::ClickCloseBox(d); }},
        {"Ok", [](HWND d) { return vt::ClickButton(GetDlgItem(d, IDOK)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Capturing c by reference is sound because the lambda runs before the DialogBoxParamA on
        // the next line returns, inside the same iteration.
        vt::RunInNextLoop([&] { EXPECT_TRUE(c.act(vt::ActiveDialog())); });
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, AboutDialogProc, 0), 1);
    }
}

// ProbeProc records the messages the dialog procedure receives. The click must arrive as exactly
// one WM_COMMAND, carrying the control id and BN_CLICKED in wParam and the button's handle in
// lParam.
TEST_F(UiTest, PriorityButtonReachesTheProcedureAsItsCommand)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    HWND button = nullptr;
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        button = GetDlgItem(dialog, IDC_PRIORITY_IDLE);
        EXPECT_TRUE(vt::ClickButton(button));
        EndDialog(dialog, 0);
    });
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_PRIORITY), nullptr, ProbeProc, 0);
    auto commands = Probe().of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(IDC_PRIORITY_IDLE, BN_CLICKED));
    // The handle was captured while the dialog was open, and after it closes only the value is
    // compared.
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), button);
}

// The strings are added and the selection is read back by messages, which the check on the next
// lines shows raise no notification. Only the simulated pick must yield the single LBN_SELCHANGE.
TEST_F(UiTest, ModulesListPickReachesTheProcedureAsSelectionChange)
{
    REQUIRE_TEMPLATE(IDD_MODULES);
    HWND list = nullptr;
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        list = GetDlgItem(dialog, IDC_MODULES_LIST);
        ASSERT_NE(list, nullptr);
        for (const char *name : {"vindrel", "libc.so.6", "libQt6Core.so.6"})
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // Index 2 is zero-based, so the third string added, libQt6Core.so.6, is picked.
        EXPECT_TRUE(vt::PickListItem(list, 2));
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
        EndDialog(dialog, 0);
    });
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_MODULES), nullptr, ProbeProc, 0);
    auto commands = Probe().of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(IDC_MODULES_LIST, LBN_SELCHANGE));
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), list);
}

// Every compiled template must open and end through its own loop. The distinctive result 5 shows
// that EndDialog reached the dialog this DialogBoxParamA created.
TEST_F(UiTest, EveryTemplateOpens)
{
    ASSERT_GT(vdplat::g_dialogTemplateCount, 0) << "the resource tables are not built in";
    for (int i = 0; i < vdplat::g_dialogTemplateCount; ++i) {
        const vdplat::DialogTemplate *dialogTemplate = vdplat::g_dialogTemplates[i];
        SCOPED_TRACE(dialogTemplate->id);
        vt::RunInNextLoop([dialogTemplate] {
            HWND dialog = vt::ActiveDialog();
            ASSERT_NE(dialog, nullptr);
            for (int c = 0; c < dialogTemplate->controlCount; ++c) {
                // Controls with a non-positive id are skipped, since GetDlgItem has no unique id
                // to find them by.
                if (dialogTemplate->controls[c].id > 0) {
                    EXPECT_NE(GetDlgItem(dialog, dialogTemplate->controls[c].id), nullptr);
                }
            }
            EndDialog(dialog, 5);
        });
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(dialogTemplate->id), nullptr, ProbeProc, 0), 5);
    }
}

TEST_F(UiTest, ProgramIconDrawsAndBecomesTheDialogsIcon)
{
    ASSERT_NE(vdplat::FindIconResource(IDI_PROGRAM), nullptr) << "the resource tables are not built in";
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_PROGRAM));
    ASSERT_NE(icon, nullptr);
    // A second load of the same id must hand back the same handle rather than a new icon.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_PROGRAM)), icon);
    HWND dialog = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(dialog, nullptr);
    // A dialog starts with no window icon, so the pixels checked below come only from the class
    // icon set next.
    EXPECT_TRUE(vt::WidgetOf(dialog)->windowIcon().isNull());
    SetClassLongPtrA(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    QPixmap shown = vt::WidgetOf(dialog)->windowIcon().pixmap(32, 32);
    EXPECT_GT(DrawnPixels(shown.toImage()), 100);
    // Clearing the class icon returns the previous value, which proves the set was stored, and
    // leaves the class without the icon for later tests.
    EXPECT_EQ(SetClassLongPtrA(dialog, GCLP_HICON, 0), reinterpret_cast<ULONG_PTR>(icon));
    DestroyWindow(dialog);
}

TEST_F(UiTest, UnknownIconLoadsNothing)
{
    // 31999 is an id with no icon resource. The failure must leave a null handle and set this last
    // error.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(31999)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(UiTest, InfoBoxShowsItsTextCaptionedVindrelWithTheInformationIcon)
{
    // The owner is opened without a loop, so the only modal loop is the one InfoBox runs. The
    // lambda answers the box inside it with IDOK, which lets InfoBox return.
    HWND owner = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(owner, nullptr);
    vt::RunInNextLoop([&] {
        auto box = vt::ActiveMessageBox();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->owner, owner);
        EXPECT_EQ(box->widget->windowTitle(), QStringLiteral("Vindrel"));
        EXPECT_EQ(box->widget->text(), QStringLiteral("You haven't selected a process!"));
        EXPECT_EQ(box->widget->icon(), QMessageBox::Information);
        EXPECT_EQ(box->type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        EXPECT_TRUE(vt::IsBlockedByModalWindow(owner));
        EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
    });
    InfoBox(owner, "You haven't selected a process!");
    DestroyWindow(owner);
}

TEST_F(UiTest, SetItemTextChangesOnlyTheNamedControl)
{
    HWND dialog = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Snapshots the texts of all seven probe controls and the dialog caption. Each text is
    // truncated to the 63 characters the 64-byte buffer leaves room for.
    auto texts = [&] {
        std::vector<std::string> all;
        char buffer[64];
        for (int id : std::initializer_list<int>{vdtest::kProbeLeft, vdtest::kProbeCentre, vdtest::kProbeRight, vdtest::kProbeGroup,
                       vdtest::kProbeAction, IDOK, IDCANCEL}) {
            GetWindowTextA(GetDlgItem(dialog, id), buffer, sizeof buffer);
            all.push_back(buffer);
        }
        GetWindowTextA(dialog, buffer, sizeof buffer);
        all.push_back(buffer);
        return all;
    };
    SetItemText(dialog, vdtest::kProbeRight, "$1a2b");
    char value[16];
    GetWindowTextA(GetDlgItem(dialog, vdtest::kProbeRight), value, sizeof value);
    EXPECT_STREQ(value, "$1a2b");
    auto before = texts();
    // 999 names no control on the probe dialog, so the snapshot must not change at all.
    SetItemText(dialog, 999, "nowhere");
    EXPECT_EQ(texts(), before);
    DestroyWindow(dialog);
}

}  // namespace
