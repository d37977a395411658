// What a screen reader is told of the windows, read through Qt's
// accessibility interfaces as its AT-SPI bridge reads them: roles, names and
// the order of a dialog's controls. (tests/scripts/screen_reader_tree.sh
// reads the same over a real accessibility bus.)
#include "support/main_window_run.h"
#include "support/ui_fixture.h"

#include <QAccessible>
#include <QStringList>
#include <QWidget>

using vdtest::ProbeProc;

namespace {

QAccessibleInterface *Accessible(HWND window)
{
    return QAccessible::queryAccessibleInterface(vt::WidgetOf(window));
}

QString NameOf(QAccessibleInterface *object)
{
    return object != nullptr ? object->text(QAccessible::Name) : QStringLiteral("<nothing>");
}

// A control as it should be read: its role and name, the template's text
// without its '&' marks (an icon is named by nothing).
QString Expected(const vdplat::ControlTemplate &control)
{
    const DWORD style = control.style;
    QString role;
    switch (control.controlClass) {
    case vdplat::ControlClass::Static:
        role = (style & 0x1F) == SS_ICON ? "graphic" : "label";
        break;
    case vdplat::ControlClass::Button:
        role = (style & 0x0F) == BS_GROUPBOX ? "group" : "button";
        break;
    case vdplat::ControlClass::ListBox:
        role = "list";
        break;
    default:
        role = "other";
        break;
    }
    QString name;
    if (role != "graphic" && control.text != nullptr)
        for (const char *at = control.text; *at != '\0'; ++at) {
            if (*at == '&' && *++at == '\0')
                break;
            name += QLatin1Char(*at);
        }
    return role + "|" + name;
}

QString Read(QAccessibleInterface *object)
{
    QString role;
    switch (object->role()) {
    case QAccessible::StaticText:
        role = "label";
        break;
    case QAccessible::Graphic:
        role = "graphic";
        break;
    case QAccessible::Grouping:
        role = "group";
        break;
    case QAccessible::Button:
        role = "button";
        break;
    case QAccessible::List:
        role = "list";
        break;
    default:
        role = QString::number(object->role());
        break;
    }
    return role + "|" + NameOf(object);
}

QAccessibleInterface *ClientOf(HWND dialog)
{
    QAccessibleInterface *frame = Accessible(dialog);
    for (int i = 0; frame != nullptr && i < frame->childCount(); ++i)
        if (frame->child(i)->object() == vt::ClientWidgetOf(dialog))
            return frame->child(i);
    return nullptr;
}

TEST_F(ProgramWindowTest, MainWindowIsAWindowNamedVindrelWithTheListNamedAndItsColumnHeaders)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    vdtest::RunMainWindow([](HWND main) {
        QAccessibleInterface *frame = Accessible(main);
        ASSERT_NE(frame, nullptr);
        // A window to Qt, a frame to AT-SPI; not a pane.
        EXPECT_EQ(frame->role(), QAccessible::Window);
        EXPECT_EQ(NameOf(frame), "Vindrel");

        QAccessibleInterface *client = ClientOf(main);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->childCount(), 2);
        EXPECT_EQ(client->child(0)->object(), vt::WidgetOf(g_hList));
        EXPECT_EQ(client->child(1)->object(), vt::WidgetOf(g_hStatus));

        QAccessibleInterface *list = Accessible(g_hList);
        EXPECT_EQ(NameOf(list), "Process list");
        QStringList headers;
        for (int i = 0; i < list->childCount() && list->child(i)->role() == QAccessible::ColumnHeader; ++i)
            headers << NameOf(list->child(i));
        EXPECT_EQ(headers.join(", ").toStdString(), "Process, Priority, Threads");
        // A text of its own names the list instead.
        SetWindowTextA(g_hList, "Processes");
        EXPECT_EQ(NameOf(list), "Processes");
        SetWindowTextA(g_hList, "");
        EXPECT_EQ(NameOf(list), "Process list");
    });
}

TEST_F(UiTest, OwnedDialogsAreDialogsNamedByTheirCaptionsWithTheirControlsInTemplateOrder)
{
    const int dialogs[] = {IDD_DETAILS, IDD_MODULES, IDD_PRIORITY, IDD_ABOUT};
    for (int id : dialogs)
        REQUIRE_TEMPLATE(id);
    HWND owner = vt::OpenDialogWithoutLoop(&vdtest::MenuWindowDialog(), &vdtest::ProbeMenu(), nullptr, ProbeProc, 0);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(Accessible(owner)->role(), QAccessible::Window);
    for (int id : dialogs) {
        SCOPED_TRACE(id);
        const vdplat::DialogTemplate *dialogTemplate = vdplat::FindDialogTemplate(id);
        HWND dialog = vt::OpenDialogWithoutLoop(dialogTemplate, nullptr, owner, ProbeProc, 0);
        ASSERT_NE(dialog, nullptr);
        QAccessibleInterface *frame = Accessible(dialog);
        EXPECT_EQ(frame->role(), QAccessible::Dialog);
        EXPECT_EQ(NameOf(frame), dialogTemplate->caption);

        // In the template's order, which is the tab order, though group
        // boxes are drawn behind the rest.
        QStringList expected, read;
        for (int i = 0; i < dialogTemplate->controlCount; ++i)
            expected << Expected(dialogTemplate->controls[i]);
        QAccessibleInterface *client = ClientOf(dialog);
        ASSERT_NE(client, nullptr);
        for (int i = 0; i < client->childCount(); ++i) {
            read << Read(client->child(i));
            EXPECT_EQ(client->indexOfChild(client->child(i)), i);
            EXPECT_EQ(client->child(i)->parent(), client);
        }
        EXPECT_EQ(read.join('\n').toStdString(), expected.join('\n').toStdString());

        // A caption set later names it from then on.
        SetWindowTextA(dialog, "Renamed & read");
        EXPECT_EQ(NameOf(frame), "Renamed & read");
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
}

}  // namespace
