// The compiled resource tables: every template, control and menu item with
// the numbers and texts the program and the dialog manager rely on.
#include "platform/ui/resources.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using vdplat::ControlClass;
using vdplat::ControlTemplate;
using vdplat::DialogTemplate;
using vdplat::MenuItemTemplate;
using vdplat::MenuTemplate;

// Style combinations used by the tables below; the text styles differ only in alignment, and each
// one starts a group.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLText = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kRText = kChild | SS_RIGHT | WS_GROUP;
constexpr DWORD kCText = kChild | SS_CENTER | WS_GROUP;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefButton = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP;
// Style of the modal dialogs: modal frame, popup, caption, system menu and a set font.
constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

// One row per dialog template; menuId is 0 when the dialog has no menu, and controlCount must
// match the rows for that dialog in kControls.
struct ExpectedDialog {
    int id;
    const char *caption;
    DWORD style;
    int x, y, cx, cy;
    int menuId;
    int controlCount;
};

// Rows are looked up by id, not by position; the main window carries menu 7 and has no controls.
const ExpectedDialog kDialogs[] = {
    {60, "Vindrel", WS_OVERLAPPEDWINDOW | DS_SETFONT, 50, 50, 188, 185, 7, 0},
    {61, "Process", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 40, 40, 217, 113, 0, 16},
    {100, "About Vindrel", kModal, 50, 50, 202, 98, 0, 8},
    {150, "Change process priority", kModal, 0, 0, 262, 129, 0, 9},
    {200, "Vindrel Modules", kModal, 40, 40, 282, 111, 0, 9},
};

// One row per control; id -1 marks controls with no number of their own.
struct ExpectedControl {
    int dialog;
    ControlClass controlClass;
    const char *text;  // null: a text of our own, only required to be there
    int id;
    int x, y, cx, cy;
    DWORD style;
};

// Rows follow each dialog's template order: the nth row of a dialog is compared with that dialog's
// nth control.
const ExpectedControl kControls[] = {
    // Process details
    {61, ControlClass::Button, "Process", 79, 1, 1, 214, 89, kGroup | BS_CENTER},
    {61, ControlClass::Static, "Process id", -1, 9, 14, 95, 10, kLText},
    {61, ControlClass::Static, "?", 63, 108, 14, 101, 10, kRText},
    {61, ControlClass::Static, "Parent process", -1, 9, 24, 95, 10, kLText},
    {61, ControlClass::Static, "?", 65, 108, 24, 101, 10, kRText},
    {61, ControlClass::Static, "Priority class", -1, 9, 34, 95, 10, kLText},
    {61, ControlClass::Static, "?", 71, 108, 34, 101, 10, kRText},
    {61, ControlClass::Static, "Expected Windows version", -1, 9, 44, 95, 10, kLText},
    {61, ControlClass::Static, "?", 72, 108, 44, 101, 10, kRText},
    {61, ControlClass::Static, "Process executable version", -1, 9, 54, 95, 10, kLText},
    {61, ControlClass::Static, "?", 81, 108, 54, 101, 10, kRText},
    {61, ControlClass::Static, "Allocated heap memory", -1, 9, 64, 95, 10, kLText},
    {61, ControlClass::Static, "?", 82, 108, 64, 101, 10, kRText},
    {61, ControlClass::Static, "Size of heap and modules", -1, 9, 74, 95, 10, kLText},
    {61, ControlClass::Static, "?", 83, 108, 74, 101, 10, kRText},
    {61, ControlClass::Button, "&Ok", 1, 178, 95, 37, 12, kDefButton},
    // About
    {100, ControlClass::Button, "", -1, 0, 0, 200, 73, kGroup},
    {100, ControlClass::Static, "1", -1, 8, 11, 20, 20, kChild | SS_ICON},
    {100, ControlClass::Static, "Vindrel 1.5 (17.12.00)", -1, 33, 11, 160, 8, kLText},
    {100, ControlClass::Static, nullptr, -1, 33, 21, 160, 8, kLText},
    {100, ControlClass::Static, nullptr, -1, 33, 31, 160, 8, kLText},
    {100, ControlClass::Static, nullptr, -1, 33, 46, 160, 8, kLText},
    {100, ControlClass::Static, nullptr, -1, 33, 56, 160, 8, kLText},
    {100, ControlClass::Button, "&Ok", 1, 162, 79, 37, 12, kDefButton},
    // Priority
    {150, ControlClass::Button, "", -1, 3, 0, 255, 125, kGroup},
    {150, ControlClass::Button, "Idle priority", 151, 10, 10, 50, 20, kButton},
    {150, ControlClass::Static,
     "This setting means that this process's threads run only when the system is idle.", -1, 65, 11, 181, 18,
     kLText},
    {150, ControlClass::Button, "Normal", 152, 10, 40, 50, 20, kButton},
    {150, ControlClass::Static, "The default setting. Process operates with normal priority.", -1, 65, 42, 180,
     18, kLText},
    {150, ControlClass::Button, "High", 153, 10, 70, 50, 20, kButton},
    {150, ControlClass::Static, "This setting grants the process higher priority than normal.", -1, 65, 71, 181,
     18, kLText},
    {150, ControlClass::Button, "Realtime", 154, 10, 100, 50, 20, kButton},
    {150, ControlClass::Static, "Highest possible priority, possible even over operating system.", -1, 65, 101,
     174, 17, kLText},
    // Modules
    {200, ControlClass::ListBox, "", 201, 5, 5, 85, 100,
     kChild | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT},
    {200, ControlClass::Button, "Module information", 208, 95, 5, 180, 100, kGroup},
    {200, ControlClass::Static, "Select a module to view it's details", 206, 105, 20, 160, 20, kCText},
    {200, ControlClass::Static, "Version", -1, 105, 45, 80, 8, kLText},
    {200, ControlClass::Static, "??", 207, 190, 45, 80, 8, kRText},
    {200, ControlClass::Static, "Module size", -1, 105, 55, 80, 8, kLText},
    {200, ControlClass::Static, "??", 205, 190, 55, 80, 8, kRText},
    {200, ControlClass::Static, "Module status", -1, 105, 65, 80, 8, kLText},
    {200, ControlClass::Static, "??", 209, 190, 65, 80, 8, kRText},
};

// depth 0 is a top-level popup, 1 an item within one, and 2 an item of a submenu; command is 0 for
// popups and separators.
struct ExpectedMenuItem {
    int depth;
    bool isPopup;
    bool isSeparator;
    const char *text;
    int command;
};

// The menu flattened in template order; a popup's items follow it at the next depth.
const ExpectedMenuItem kMainMenu[] = {
    {0, true, false, "&File", 0},
    {1, false, false, "&Quit", 2},
    {0, true, false, "&Process", 0},
    {1, false, false, "&Details...", 73},
    {1, false, false, "&Modules...", 75},
    {1, false, false, "&Priority...", 69},
    {1, false, false, "&Terminate...", 68},
    {1, false, true, "", 0},
    {1, false, false, "&Refresh...", 67},
    {0, true, false, "&Display", 0},
    {1, true, false, "&Sort by...", 0},
    {2, false, false, "&Type", 14},
    {2, false, false, "&Name", 15},
    {2, false, false, "T&hread", 16},
    {2, false, false, "&Priority", 17},
    {0, true, false, "&Help", 0},
    {1, false, false, "&About...", 77},
};

struct ExpectedIcon {
    int id;
    const char *file;
};

// Files are named relative to res/ in the source tree, where the test reads them for the
// comparison.
const ExpectedIcon kIcons[] = {
    {1, "icons/program.svg"},     {10, "icons/system.svg"}, {11, "icons/application.svg"},
    {12, "icons/unknown.svg"},    {13, "icons/dos.svg"},
};

// Reads in binary so that the bytes compare exactly; a file that cannot be opened yields an empty
// string, which the caller rejects.
std::string ReadSourceFile(const std::string &relative)
{
    std::ifstream in(std::string(VINDREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ResourceTables, ProgramNumbersMatchTheTemplates)
{
    // The program opens templates and fills controls by these names.
    static_assert(IDD_MAIN == 60 && IDD_DETAILS == 61 && IDD_ABOUT == 100 && IDD_PRIORITY == 150 &&
                  IDD_MODULES == 200 && IDM_MAIN == 7);
    static_assert(IDI_PROGRAM == 1 && IDI_KIND_SYSTEM == 10 && IDI_KIND_APPLICATION == 11 &&
                  IDI_KIND_UNKNOWN == 12 && IDI_KIND_DOS_SESSION == 13);
    static_assert(IDC_DETAILS_PROCESS_ID == 63 && IDC_DETAILS_PARENT == 65 && IDC_DETAILS_PRIORITY == 71 &&
                  IDC_DETAILS_EXPECTED_VERSION == 72 && IDC_DETAILS_GROUP == 79 &&
                  IDC_DETAILS_FILE_VERSION == 81 && IDC_DETAILS_HEAP == 82 && IDC_DETAILS_HEAP_AND_MODULES == 83);
    static_assert(IDC_PRIORITY_IDLE == 151 && IDC_PRIORITY_NORMAL == 152 && IDC_PRIORITY_HIGH == 153 &&
                  IDC_PRIORITY_REALTIME == 154);
    static_assert(IDC_MODULES_LIST == 201 && IDC_MODULES_SIZE == 205 && IDC_MODULES_DESCRIPTION == 206 &&
                  IDC_MODULES_VERSION == 207 && IDC_MODULES_GROUP == 208 && IDC_MODULES_STATUS == 209);
    static_assert(IDM_QUIT == 2 && IDM_SORT_KIND == 14 && IDM_SORT_NAME == 15 && IDM_SORT_THREADS == 16 &&
                  IDM_SORT_PRIORITY == 17 && IDM_REFRESH == 67 && IDM_TERMINATE == 68 && IDM_PRIORITY == 69 &&
                  IDM_DETAILS == 73 && IDM_MODULES == 75 && IDM_ABOUT == 77);
    // Lookups by the header names must find templates, tying the names to actual table entries.
    EXPECT_NE(vdplat::FindDialogTemplate(IDD_MODULES), nullptr);
    EXPECT_NE(vdplat::FindMenuTemplate(IDM_MAIN), nullptr);
    EXPECT_NE(vdplat::FindIconResource(IDI_KIND_DOS_SESSION), nullptr);
}

TEST(ResourceTables, DialogTemplatesHaveTheirCaptionsStylesAndPlaces)
{
    // Equal counts with every row found means the table holds no template that is not checked.
    ASSERT_EQ(vdplat::g_dialogTemplateCount, static_cast<int>(std::size(kDialogs)));
    for (const ExpectedDialog &e : kDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(e.id));
        const DialogTemplate *d = vdplat::FindDialogTemplate(e.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id, e.id);
        EXPECT_STREQ(d->caption, e.caption);
        EXPECT_EQ(d->style, e.style);
        EXPECT_EQ(d->exStyle, 0u);
        EXPECT_EQ(d->x, e.x);
        EXPECT_EQ(d->y, e.y);
        EXPECT_EQ(d->cx, e.cx);
        EXPECT_EQ(d->cy, e.cy);
        EXPECT_EQ(d->menuId, e.menuId);
        // Every dialog uses the same font name and point size.
        EXPECT_STREQ(d->fontName, "Tahoma");
        EXPECT_EQ(d->fontPointSize, 8);
        EXPECT_EQ(d->controlCount, e.controlCount);
        // Only the program shows its windows.
        EXPECT_EQ(d->style & WS_VISIBLE, 0u);
    }
    // The details dialog has no modal frame; the main window none either.
    EXPECT_EQ(vdplat::FindDialogTemplate(61)->style & DS_MODALFRAME, 0u);
    EXPECT_EQ(vdplat::FindDialogTemplate(60)->style & DS_MODALFRAME, 0u);
    // Lookup is by exact id: 62 falls between two existing templates and must not match either.
    EXPECT_EQ(vdplat::FindDialogTemplate(62), nullptr);
}

TEST(ResourceTables, ControlsHaveTheirNumbersTextsAndPlaces)
{
    // Indexed by dialog id, which stays below 1000 for every row; it holds how many rows of each
    // dialog have been seen, and that gives each row's control index.
    int next[1000] = {};
    int checked = 0;
    for (const ExpectedControl &e : kControls) {
        const DialogTemplate *d = vdplat::FindDialogTemplate(e.dialog);
        ASSERT_NE(d, nullptr);
        int index = next[e.dialog]++;
        SCOPED_TRACE("dialog " + std::to_string(e.dialog) + " control #" + std::to_string(index));
        // Guards the index before controls[index] is read, so an extra row cannot read past the
        // template's controls.
        ASSERT_LT(index, d->controlCount);
        const ControlTemplate &c = d->controls[index];
        EXPECT_EQ(c.controlClass, e.controlClass);
        if (e.text) {
            EXPECT_STREQ(c.text, e.text);
        } else {
            // For a text the program supplies itself, it must be present, non-empty and at most 42
            // characters.
            ASSERT_NE(c.text, nullptr);
            EXPECT_GT(std::strlen(c.text), 0u);
            EXPECT_LE(std::strlen(c.text), 42u) << "does not fit on its line: " << c.text;
        }
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
        EXPECT_EQ(c.style, e.style);
        EXPECT_EQ(c.exStyle, 0u);
        ++checked;
    }
    // Each dialog must have had exactly controlCount rows, so no control goes unchecked; the main
    // window has 0 of each.
    for (const ExpectedDialog &e : kDialogs)
        EXPECT_EQ(next[e.id], e.controlCount) << "dialog " << e.id;
    // An ASSERT failure returns early, so the count shows that every row reached its end.
    EXPECT_EQ(checked, static_cast<int>(std::size(kControls)));
}

TEST(ResourceTables, ClassNamesMatchControlClasses)
{
    for (int i = 0; i < vdplat::g_dialogTemplateCount; ++i) {
        const DialogTemplate *d = vdplat::g_dialogTemplates[i];
        for (int j = 0; j < d->controlCount; ++j) {
            const ControlTemplate &c = d->controls[j];
            // Only these three classes are known; any other maps to "?", which no class name
            // equals, so the check fails.
            const char *expected = c.controlClass == ControlClass::Static   ? "STATIC"
                                   : c.controlClass == ControlClass::Button ? "BUTTON"
                                   : c.controlClass == ControlClass::ListBox ? "LISTBOX"
                                                                             : "?";
            EXPECT_STREQ(c.className, expected) << "dialog " << d->id << " control #" << j;
        }
    }
}

TEST(ResourceTables, EveryControlLiesInsideItsDialog)
{
    for (int i = 0; i < vdplat::g_dialogTemplateCount; ++i) {
        const DialogTemplate *d = vdplat::g_dialogTemplates[i];
        for (int j = 0; j < d->controlCount; ++j) {
            const ControlTemplate &c = d->controls[j];
            SCOPED_TRACE("dialog " + std::to_string(d->id) + " control #" + std::to_string(j) + " \"" + c.text +
                         "\"");
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_GT(c.cx, 0);
            EXPECT_GT(c.cy, 0);
            // Right and bottom edges stay within the dialog's size; the details group, for
            // example, ends at 1 + 214 = 215, within 217.
            EXPECT_LE(c.x + c.cx, d->cx);
            EXPECT_LE(c.y + c.cy, d->cy);
        }
    }
}

TEST(ResourceTables, MainMenuHasItsItemsInOrder)
{
    // Exactly one menu template exists, and it is the main menu.
    ASSERT_EQ(vdplat::g_menuTemplateCount, 1);
    const MenuTemplate *m = vdplat::FindMenuTemplate(7);
    ASSERT_NE(m, nullptr);
    // Items are compared by position, so their order and nesting depths must match the flattened
    // list.
    ASSERT_EQ(m->itemCount, static_cast<int>(std::size(kMainMenu)));
    for (int i = 0; i < m->itemCount; ++i) {
        SCOPED_TRACE("menu item #" + std::to_string(i));
        const MenuItemTemplate &item = m->items[i];
        const ExpectedMenuItem &e = kMainMenu[i];
        EXPECT_EQ(item.depth, e.depth);
        EXPECT_EQ(item.isPopup, e.isPopup);
        EXPECT_EQ(item.isSeparator, e.isSeparator);
        EXPECT_STREQ(item.text, e.text);
        EXPECT_EQ(item.command, e.command);
    }
    // No template has id 8; lookup does not fall back to the nearest id.
    EXPECT_EQ(vdplat::FindMenuTemplate(8), nullptr);
}

TEST(ResourceTables, IconsEmbedTheirFilesWhole)
{
    ASSERT_EQ(vdplat::g_iconResourceCount, static_cast<int>(std::size(kIcons)));
    for (const ExpectedIcon &e : kIcons) {
        SCOPED_TRACE("icon " + std::to_string(e.id));
        const vdplat::IconResource *icon = vdplat::FindIconResource(e.id);
        ASSERT_NE(icon, nullptr);
        EXPECT_STREQ(icon->file, e.file);
        std::string onDisk = ReadSourceFile(std::string("res/") + e.file);
        ASSERT_FALSE(onDisk.empty());
        // The embedded length must equal the file's size, and the bytes must be the same, so the
        // file is embedded whole.
        ASSERT_EQ(icon->svgLength, onDisk.size());
        EXPECT_EQ(std::string(icon->svg, icon->svgLength), onDisk);
        // A NUL sits just past the data, so svg can also be used as a C string.
        EXPECT_EQ(icon->svg[icon->svgLength], '\0');
        // Text in an icon would depend on the fonts of the machine.
        EXPECT_EQ(onDisk.find("<text"), std::string::npos);
    }
    // Id 2 lies between existing icon ids and has no icon.
    EXPECT_EQ(vdplat::FindIconResource(2), nullptr);
}

}  // namespace
