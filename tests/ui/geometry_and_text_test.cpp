// Dialog units, window rectangles and the shown form of texts.
#include "support/ui_fixture.h"

#include "platform/ui/dialog.h"
#include "platform/ui/fonts.h"
#include "platform/ui/text.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using vdtest::Probe;
using vdtest::ProbeProc;

namespace {

// A plain TEST with no fixture, since only font measurement is involved.
TEST(DialogUnits, BundledTahomaGivesWindowsBaseUnits)
{
    QFont font = vdplat::ui::DialogFont("Tahoma", 8);
    // If the family resolves to some other font, the base units would differ, so the test stops
    // here with a note on what is missing.
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("Tahoma")) << "the bundled Tahoma (fonts-wine) is missing";
    vdplat::ui::BaseUnits units = vdplat::ui::MeasureBaseUnits(font);
    // Windows' figures for 8-point Tahoma at 96 dpi.
    EXPECT_EQ(units.width, 6);
    EXPECT_EQ(units.height, 13);
    // Horizontal pixels are dlu × 6 / 4 and vertical pixels are dlu × 13 / 8, rounded to nearest
    // with halves away from zero. So 1 → 1.5 → 2, 4 → 6.5 → 7, 98 → 159.25 → 159, and -4 → -6.5 →
    // -7.
    struct Case {
        int dlu, x, y;
    } cases[] = {{0, 0, 0}, {1, 2, 2}, {4, 6, 7}, {98, 147, 159}, {202, 303, 328}, {-4, -6, -7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dlu);
        EXPECT_EQ(vdplat::ui::DluToPixelsX(c.dlu, units), c.x);
        EXPECT_EQ(vdplat::ui::DluToPixelsY(c.dlu, units), c.y);
    }
}

// DisplayText maps the program's bytes to what a control shows. Bytes that are not valid UTF-8
// become replacement characters, control characters become '?', markup stays literal, and a
// multi-line control keeps newlines, turning "\r\n" into "\n".
TEST(Texts, BytesBecomePlainShownText)
{
    using vdplat::ui::DisplayText;
    using vdplat::ui::TextLines;
    // Each case gives the bytes, whether the control has one line or many, and the expected shown
    // text. The same byte can show differently in the two modes, as the newline cases do.
    struct Case {
        const char *bytes;
        TextLines lines;
        QString shown;
    } cases[] = {
        {"plain", TextLines::Single, QStringLiteral("plain")},
        {"caf\xc3\xa9", TextLines::Single, QString::fromUtf8("caf\xc3\xa9")},
        {"a\xff" "b", TextLines::Single, QString::fromUtf8("a\xEF\xBF\xBD" "b")},
        {"\xc3", TextLines::Single, QString::fromUtf8("\xEF\xBF\xBD")},
        {"\xc0\xaf", TextLines::Single, QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"tab\there", TextLines::Single, QStringLiteral("tab?here")},
        {"two\nlines", TextLines::Single, QStringLiteral("two?lines")},
        {"two\r\nlines\n", TextLines::Multi, QStringLiteral("two\nlines\n")},
        {"c1 \xc2\x85", TextLines::Multi, QStringLiteral("c1 ?")},
        {"<i>x</i>", TextLines::Single, QStringLiteral("<i>x</i>")},
        // Bidirectional controls: none may reorder what follows it.
        {"\xE2\x80\xAE" "RTL.so", TextLines::Single, QStringLiteral("?RTL.so")},              // U+202E override
        {"a\xE2\x80\xAD" "b", TextLines::Single, QStringLiteral("a?b")},                      // U+202D
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC", TextLines::Single, QStringLiteral("???")}, // U+202A-C
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", TextLines::Single,
         QStringLiteral("?x?y?z?")},                                                             // U+2066-9 isolates
        {"l\xE2\x80\x8Er\xE2\x80\x8F", TextLines::Multi, QStringLiteral("l?r?")},           // U+200E, U+200F marks
        {"\xD8\x9C" "x", TextLines::Single, QStringLiteral("?x")},                             // U+061C letter mark
        // Their neighbours stay as they are.
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", TextLines::Single,
         QString::fromUtf8("\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA")},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", TextLines::Single,
         QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D")},                          // Hebrew letters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DisplayText(c.bytes, c.lines), c.shown);
    }
}

TEST_F(UiTest, RuntimeTextsKeepTheirBytesAndShowLiterally)
{
    HWND dialog = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(dialog, nullptr);
    const char *odd = "<b>x</b> & \xfe\x01";
    // A static, a group box and a button each get the same text and must return its exact 13
    // bytes, odd ones included.
    for (int id : {vdtest::kProbeLeft, vdtest::kProbeGroup, vdtest::kProbeAction}) {
        SCOPED_TRACE(id);
        HWND control = GetDlgItem(dialog, id);
        ASSERT_TRUE(SetWindowTextA(control, odd));
        char back[64];
        EXPECT_EQ(GetWindowTextA(control, back, sizeof back), static_cast<int>(strlen(odd)));
        EXPECT_STREQ(back, odd);
    }
    auto *label = qobject_cast<QLabel *>(vt::WidgetOf(GetDlgItem(dialog, vdtest::kProbeLeft)));
    ASSERT_NE(label, nullptr);
    // The runtime text stays plain: "<b>" is not rendered, the '&' here is still shown, the odd
    // byte shows a replacement character and the control byte a '?'.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString::fromUtf8("<b>x</b> & \xEF\xBF\xBD?"));
    // The caption is single-line, so the newline shows as '?'.
    ASSERT_TRUE(SetWindowTextA(dialog, "/usr/bin/a\nb"));
    EXPECT_EQ(vt::WidgetOf(dialog)->windowTitle(), QStringLiteral("/usr/bin/a?b"));
    DestroyWindow(dialog);
}

TEST_F(UiTest, TemplateSizeIsTheClientAreaBelowTheMenu)
{
    HWND plain = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    HWND menu = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_TRUE(plain && menu);
    RECT client;
    // The client size comes from the template in dialog units: x × 6 / 4 and y × 13 / 8. So 100 →
    // 150 and 60 → 97.5 → 98, while 120 → 180 and 80 → 130.
    ASSERT_TRUE(GetClientRect(plain, &client));
    EXPECT_EQ(client.right, 150);  // 100 x 60 dialog units
    EXPECT_EQ(client.bottom, 98);
    ASSERT_TRUE(GetClientRect(menu, &client));
    EXPECT_EQ(client.right, 180);  // 120 x 80
    EXPECT_EQ(client.bottom, 130);
    QWidget *frame = vt::WidgetOf(menu);
    EXPECT_GT(frame->height(), 130) << "the menu bar lies above the client area";
    // The client widget sits at the bottom of the frame, directly below the menu bar.
    EXPECT_EQ(vt::ClientWidgetOf(menu)->y(), frame->height() - 130);
    // A control's place in dialog units: the Ok button at 54,44 (20 x 12).
    QWidget *ok = vt::WidgetOf(GetDlgItem(plain, IDOK));
    // 54 → 81, 44 → 71.5 → 72, 20 → 30 and 12 → 19.5 → 20 pixels.
    EXPECT_EQ(ok->geometry(), QRect(81, 72, 30, 20));
    DestroyWindow(plain);
    DestroyWindow(menu);
}

TEST_F(UiTest, PlacementReadsBackWhatWasSetAndSizesAreReported)
{
    HWND window = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_NE(window, nullptr);
    // Beyond what the window system takes, values are clamped; a top-level
    // window is then kept within the screen's size, no smaller than its menu
    // bar and caption need, and one whose title bar would be out of reach is
    // brought onto the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    vdplat::ui::DialogWindow *dialog = vdplat::ui::FromHandle(window)->asDialog();
    const QSize least = dialog->leastInnerSize();
    ASSERT_GE(least.width(), 100);
    // A sentinel: a right or bottom of kLeast is replaced inside the loop by the left or top plus
    // the least outer size.
    constexpr int kLeast = -1;  // the least outer size, the frame as shown
    struct Case {
        int x, y, cx, cy;
        RECT expected;
    } cases[] = {
        {10, 20, 400, 300, {10, 20, 410, 320}},
        {-40000, 50, 300, 200, {screen.left(), 50, screen.left() + 300, 250}},
        {5, 5, -10, 40000, {5, 5, kLeast, 5 + screen.height()}},
        {5, 5, 0, 0, {5, 5, kLeast, kLeast}},
    };
    // Taken by value because the expected rectangle is patched for kLeast.
    for (Case c : cases) {
        SCOPED_TRACE(c.x);
        // Cleared so that the WM_SIZE checked below comes from this SetWindowPos.
        Probe().messages.clear();
        ASSERT_TRUE(SetWindowPos(window, HWND_TOP, c.x, c.y, c.cx, c.cy, SWP_SHOWWINDOW));
        // The least outer size is the least inner size grown by the frame margins.
        QSize leastOuter = least.grownBy(dialog->frameMargins());
        if (c.expected.right == kLeast)
            c.expected.right = c.expected.left + leastOuter.width();
        if (c.expected.bottom == kLeast)
            c.expected.bottom = c.expected.top + leastOuter.height();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        EXPECT_EQ(placement.rcNormalPosition.left, c.expected.left);
        EXPECT_EQ(placement.rcNormalPosition.top, c.expected.top);
        EXPECT_EQ(placement.rcNormalPosition.right, c.expected.right);
        EXPECT_EQ(placement.rcNormalPosition.bottom, c.expected.bottom);
        EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
        RECT client;
        GetClientRect(window, &client);
        auto sizes = Probe().of(WM_SIZE, window);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
        // WM_SIZE packs the client width in the low word and the height in the high word, and both
        // must match GetClientRect.
        EXPECT_EQ(LOWORD(sizes.back().lParam), client.right);
        EXPECT_EQ(HIWORD(sizes.back().lParam), client.bottom);
    }
    WINDOWPLACEMENT wrong{};
    // A length other than sizeof(WINDOWPLACEMENT) makes the call fail.
    wrong.length = 12;
    EXPECT_FALSE(GetWindowPlacement(window, &wrong));
    DestroyWindow(window);
}

TEST_F(UiTest, DeferredMovesApplyTogetherAtTheEnd)
{
    HWND dialog = vt::OpenDialogWithoutLoop(&vdtest::ProbeDialog(), nullptr, nullptr, ProbeProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, vdtest::kProbeList);
    HDWP batch = BeginDeferWindowPos(1);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(DeferWindowPos(batch, list, nullptr, 0, 0, 120, 60, SWP_NOZORDER), batch);
    // The deferred move is not applied until EndDeferWindowPos.
    EXPECT_NE(vt::WidgetOf(list)->geometry(), QRect(0, 0, 120, 60));
    EXPECT_TRUE(EndDeferWindowPos(batch));
    EXPECT_EQ(vt::WidgetOf(list)->geometry(), QRect(0, 0, 120, 60));
    // The batch is used up, so a second end fails.
    EXPECT_FALSE(EndDeferWindowPos(batch));
    // A bad window gives up the batch.
    batch = BeginDeferWindowPos(2);
    // An invalid window makes DeferWindowPos return null and abandon the batch, so ending it fails
    // too.
    EXPECT_EQ(DeferWindowPos(batch, reinterpret_cast<HWND>(0x42), nullptr, 0, 0, 1, 1, 0), nullptr);
    EXPECT_FALSE(EndDeferWindowPos(batch));
    // A negative count is refused and no batch is made.
    EXPECT_EQ(BeginDeferWindowPos(-1), nullptr);
    DestroyWindow(dialog);
}

}  // namespace
