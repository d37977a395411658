// Our resource compiler: what it accepts, the defaults it gives, and that a
// broken script stops the build with the file and line to fix.
#include "rc_constants.h"
#include "rc_script.h"

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lines 1-17; the cases below put a broken line into one of three places.
const char *const kBaseLines[] = {
    "// a small script",                     // 1
    "5 MENU",                                // 2
    "BEGIN",                                 // 3
    "    POPUP \"&File\"",                   // 4
    "    BEGIN",                             // 5
    "        MENUITEM \"&Quit\", 2",         // 6  <- menu lines go after this
    "    END",                               // 7
    "END",                                   // 8
    "20 DIALOG 0, 0, 100, 50",               // 9
    "STYLE WS_POPUP | WS_CAPTION",           // 10
    "CAPTION \"Test\"",                      // 11
    "MENU 5",                                // 12
    "FONT 8, \"Tahoma\"",                    // 13 <- dialog options go after this
    "BEGIN",                                 // 14
    "    LTEXT \"Label\", -1, 1, 1, 40, 8",  // 15 <- controls go after this
    "END",                                   // 16
    "",                                      // 17 <- top-level statements go here
};

enum Where { kInMenu = 6, kInOptions = 13, kInDialog = 15, kAtEnd = 17 };

// Rebuilds the 17 base lines, each ending in a newline, and adds `line` at the chosen place. With
// kAtEnd and an empty `line` the result equals the base script. `line` may itself hold newlines,
// which the multi-line comment test uses.
std::string ScriptWith(Where where, const std::string &line)
{
    std::string text;
    // The index is 1-based to match the numbers beside kBaseLines, so `kBaseLines[i - 1]` covers
    // entries 0 to 16 of the 17.
    for (int i = 1; i <= 17; ++i) {
        if (i == kAtEnd && where == kAtEnd) {
            text += line + "\n";
            continue;
        }
        text += std::string(kBaseLines[i - 1]) + "\n";
        // Everywhere else the line follows line `where` and so becomes line where + 1; every later
        // base line moves down by one.
        if (i == where)
            text += line + "\n";
    }
    return text;
}

// Every script is named "test.rc", which the error checks compare against file() and the message
// prefix. `dir` is passed through and defaults to "."; the style test passes a folder holding the
// "pic.svg" its ICON statement names.
vdrc::Script Parse(const std::string &text, const std::string &dir = ".")
{
    return vdrc::ParseScriptText(text, "test.rc", dir);
}

TEST(ResourceCompiler, BaseScriptIsValid)
{
    vdrc::Script s = Parse(ScriptWith(kAtEnd, ""));
    ASSERT_EQ(s.dialogs.size(), 1u);
    ASSERT_EQ(s.menus.size(), 1u);
    EXPECT_EQ(s.dialogs[0].menuId, 5);
}

// One case: where the line goes, the line itself, and a piece of text that must occur in the
// error's message().
struct BrokenLine {
    Where where;
    const char *line;
    const char *message;  // part of the expected message
};

// Each line must fail on exactly the line it occupies. This includes faults found only later, such
// as an unclosed #ifdef or comment, which are expected at the line that opened them. The
// duplicate-dialog case also expects the first definition's place, test.rc:9, in the message.
const BrokenLine kBrokenLines[] = {
    // Controls
    {kInDialog, "    LTEXT \"Label\" -1, 1, 1, 40, 8", "expected ','"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40", "expected ','"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40, 8, 0, 0, 0", "too many values"},
    {kInDialog, "    LTEXT Label, -1, 1, 1, 40, 8", "expected the control's text in double quotes"},
    {kInDialog, "    EDITTEXT 5, 1, 1, 40, 8", "unsupported control statement 'EDITTEXT'"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40, 8, SS_BOGUS", "unknown name 'SS_BOGUS'"},
    {kInDialog, "    LTEXT \"Label, -1, 1, 1, 40, 8", "string is not closed"},
    {kInDialog, "    LTEXT \"La\\qbel\", -1, 1, 1, 40, 8", "unknown escape \\q"},
    {kInDialog, "    LTEXT \"La\\x0\", -1, 1, 1, 40, 8", "two hexadecimal digits"},
    {kInDialog, "    LTEXT \"La\\x00\", -1, 1, 1, 40, 8", "zero byte"},
    {kInDialog, "    LTEXT \"Label\", 70000, 1, 1, 40, 8", "control number 70000 is out of range"},
    {kInDialog, "    LTEXT \"Label\", -2, 1, 1, 40, 8", "out of range"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, -40, 8", "width -40 is out of range"},
    {kInDialog, "    LTEXT \"Label\", -1, 0x1FFFFFFFF, 1, 40, 8", "number is too large"},
    {kInDialog, "    LTEXT \"Label\", -1, 12abc, 1, 40, 8", "malformed number"},
    {kInDialog, "    PUSHBUTTON \"Ok\", 1, 1, 1, 40, 8 @", "character '@' is not allowed"},
    {kInDialog, "    LISTBOX \"x\", 1, 1, 1, 1, 1", "expected a number, found a string"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40, 8, NOT", "expected a number"},
    {kInDialog, "    LTEXT \"Label\", NOT 1, 1, 1, 40, 8", "NOT is only allowed in styles"},
    {kInDialog, "    CONTROL \"x\", 3, \"\", 0, 1, 1, 10, 10", "window class is empty"},
    {kInDialog, "    ICON 9, -1, 1, 1", "icon 9 is not defined"},
    {kInDialog, "    LTEXT L\"Label\", -1, 1, 1, 40, 8", "wide strings"},
    {kInDialog, "    LTEXT \"Tab\there\x01\", -1, 1, 1, 40, 8", "control character"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40, 8 \xc3\xa9", "byte 0xc3 is not allowed"},
    // Preprocessor
    {kInDialog, "#if 1", "unsupported preprocessor line #if"},
    {kInDialog, "#define F(x) x", "macros with parameters"},
    {kInDialog, "#define IDC_A 1 /* never closed", "comment in a preprocessor line"},
    {kInDialog, "#include <windows.h>", "#include needs one file name"},
    {kInDialog, "#include \"missing.h\"", "cannot read"},
    {kInDialog, "#elif 1", "unsupported preprocessor line #elif"},
    {kInDialog, "#ifdef", "#ifdef needs one name"},
    {kInDialog, "#ifndef A B", "#ifndef needs one name"},
    {kInDialog, "#else", "#else without #ifdef"},
    {kInDialog, "#endif", "#endif without #ifdef"},
    {kInDialog, "#ifdef NEVER_DEFINED", "#ifdef is not closed"},
    {kInDialog, "    LTEXT \"Label\", -1, 1, 1, 40, 8 # 1", "only allowed at the start of a line"},
    {kInDialog, "/* never closed", "comment is not closed"},
    // Dialog options
    {kInOptions, "CLASS \"x\"", "unsupported dialog option 'CLASS'"},
    {kInOptions, "CAPTION \"Twice\"", "CAPTION is given twice"},
    {kInOptions, "EXSTYLE WS_EX_BOGUS", "unknown name 'WS_EX_BOGUS'"},
    {kInOptions, "EXSTYLE", "expected a number"},
    // Menus
    {kInMenu, "        MENUITEM \"&Open\", 3, GRAYED", "menu item options"},
    {kInMenu, "        MENUITEM \"&Open\"", "expected ','"},
    {kInMenu, "        MENUITEM &Open, 3", "character '&' is not allowed"},
    {kInMenu, "        MENUITEM SEPARATOR, 3", "expected POPUP, MENUITEM or END"},
    {kInMenu, "        POPUP \"Empty\" BEGIN END", "empty menu"},
    {kInMenu, "        MENUITEM \"x\", -3", "command number -3 is out of range"},
    {kInMenu, "        POPUP \"Open\"", "expected BEGIN"},
    // Resources
    {kAtEnd, "30 STRINGTABLE", "unsupported resource type 'STRINGTABLE'"},
    {kAtEnd, "STRINGTABLE BEGIN END", "unsupported statement 'STRINGTABLE'"},
    {kAtEnd, "main DIALOG 0, 0, 1, 1 BEGIN END", "unsupported statement 'main'"},
    {kAtEnd, "20 DIALOG 0, 0, 10, 10 BEGIN END", "dialog 20 is already defined at test.rc:9"},
    {kAtEnd, "5 MENU BEGIN MENUITEM \"a\", 1 END", "menu 5 is already defined"},
    {kAtEnd, "40 DIALOG 0, 0, 10, 10 MENU 6 BEGIN END", "menu 6 is not defined"},
    {kAtEnd, "41 ICON \"missing.svg\"", "cannot read"},
    {kAtEnd, "42 DIALOG 0, 0, 10 BEGIN END", "expected ','"},
    {kAtEnd, "0 MENU BEGIN MENUITEM \"a\", 1 END", "resource number 0 is out of range"},
    {kAtEnd, "43 DIALOG 0, 0, 10, 10 BEGIN", "dialog 43 has no END"},
    {kAtEnd, "44 MENU BEGIN POPUP \"a\" BEGIN MENUITEM \"b\", 1 END", "\"END\" missing"},
    {kAtEnd, "45 DIALOG 0, 0, 10, 10", "expected a dialog option or BEGIN"},
    {kAtEnd, "46", "expected a resource type"},
    {kAtEnd, "47 DIALOG 0, 0, 10, 10 FONT 8, \"\" BEGIN END", "font name is empty"},
};

// The line a case's text lands on. For example kInOptions is 13, so the line becomes 14, while
// kAtEnd stays 17 because it replaces that line.
int LineOf(Where where)
{
    return where == kAtEnd ? 17 : static_cast<int>(where) + 1;
}

// All cases share one test, so each failure is told apart by the trace below.
TEST(ResourceCompiler, BrokenLinesFailWithTheirLineNumber)
{
    for (const BrokenLine &c : kBrokenLines) {
        // Labels every failure inside this iteration with the inserted line.
        SCOPED_TRACE(c.line);
        std::string text = ScriptWith(c.where, c.line);
        try {
            Parse(text);
            // Reached only when Parse returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const vdrc::CompileError &e) {
            // The error's file, line and message are checked separately. Then what() must start
            // with "file:line: ", the form the build prints.
            EXPECT_EQ(e.file(), "test.rc");
            EXPECT_EQ(e.line(), LineOf(c.where)) << e.what();
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
            std::string expectedPrefix = "test.rc:" + std::to_string(LineOf(c.where)) + ": ";
            // rfind with start position 0 can only match at position 0, so this is a starts-with
            // test.
            EXPECT_EQ(std::string(e.what()).rfind(expectedPrefix, 0), 0u) << e.what();
        }
    }
}

// One script for two resource compilers: the Windows ones define RC_INVOKED
// and read the system headers; ours takes the other group.
const char kConditionalScript[] =
    "#define OURS 1\n"                                  // 1
    "#ifdef RC_INVOKED\n"                               // 2
    "#include <windows.h>\n"                            // 3
    "1 ICON \"program.ico\"\n"                          // 4
    "#else  // ours\n"                                  // 5
    "5 MENU BEGIN MENUITEM \"&Five\", 2 END\n"          // 6
    "#endif\n"                                          // 7
    "#ifndef OURS\n"                                    // 8
    "  anything at all @ \"/*\" # 1\n"                  // 9
    "#if 1\n"                                           // 10
    "#else\n"                                           // 11
    "#ifdef OURS\n"                                     // 12
    "6 MENU BEGIN MENUITEM \"&Six\", 3 END\n"           // 13
    "#endif\n"                                          // 14
    "#endif\n"                                          // 15
    "#ifdef RC_INVOKED\n"                               // 16
    "#define SEVEN 7\n"                                 // 17
    "#include \"absent.h\"\n"                           // 18
    "#endif /* the define above was skipped */\n"       // 19
    "#ifndef SEVEN\n"                                   // 20
    "7 MENU BEGIN MENUITEM \"&Seven\", 4 END\n"         // 21
    "#endif\n";                                         // 22

TEST(ResourceCompiler, ConditionalGroupsKeepOnlyTheLinesTaken)
{
    std::string text = kConditionalScript;
    // #if is refused even inside a skipped group: its #endif would otherwise
    // close the wrong group.
    std::size_t unsupported = text.find("#if 1\n");
    ASSERT_NE(unsupported, std::string::npos);
    try {
        Parse(text);
        ADD_FAILURE() << "accepted #if in a skipped group";
    } catch (const vdrc::CompileError &e) {
        EXPECT_EQ(e.line(), 10) << e.what();
    }
    // Six characters is exactly "#if 1\n", so the whole line goes and the script is now 21 lines.
    text.erase(unsupported, 6);

    vdrc::Script s = Parse(text);
    EXPECT_TRUE(s.icons.empty());
    ASSERT_EQ(s.menus.size(), 3u);
    EXPECT_EQ(s.menus[0].id, 5);
    EXPECT_EQ(s.menus[1].id, 6);
    EXPECT_EQ(s.menus[2].id, 7);

    // Lines inside skipped groups are still counted.
    try {
        Parse(text + "8 MENU BEGIN MENUITEM \"x\" 9 END\n");
        ADD_FAILURE() << "accepted a broken line";
    } catch (const vdrc::CompileError &e) {
        EXPECT_EQ(e.line(), 22) << e.what();
    }

    // A group has one #else.
    try {
        Parse("#ifndef A\n#else\n#else\n#endif\n");
        ADD_FAILURE() << "accepted a second #else";
    } catch (const vdrc::CompileError &e) {
        EXPECT_EQ(e.line(), 3) << e.what();
        EXPECT_NE(e.message().find("second #else"), std::string::npos) << e.what();
    }
}

TEST(ResourceCompiler, CommentSpanningLinesKeepsLaterLinesCounted)
{
    std::string text = ScriptWith(kInDialog, "/* one\n two\n three */ FOO");
    try {
        Parse(text);
        ADD_FAILURE() << "accepted";
    } catch (const vdrc::CompileError &e) {
        EXPECT_EQ(e.line(), 18) << e.what();
    }
}

// Each control statement brings the styles the resource compiler convention
// gives it, with WS_CHILD | WS_VISIBLE; listed styles add to them and NOT
// takes away.
TEST(ResourceCompiler, ControlStatementsGetConventionalStyles)
{
    // Every case below carries these two bits unless a NOT takes one away.
    const DWORD kBase = WS_CHILD | WS_VISIBLE;
    const struct {
        const char *statement;
        const char *className;
        DWORD style;
    } cases[] = {
        {"LTEXT \"a\", 1, 0, 0, 10, 10", "STATIC", kBase | SS_LEFT | WS_GROUP},
        {"RTEXT \"a\", 1, 0, 0, 10, 10", "STATIC", kBase | SS_RIGHT | WS_GROUP},
        {"CTEXT \"a\", 1, 0, 0, 10, 10", "STATIC", kBase | SS_CENTER | WS_GROUP},
        {"GROUPBOX \"a\", 1, 0, 0, 10, 10", "BUTTON", kBase | BS_GROUPBOX},
        {"PUSHBUTTON \"a\", 1, 0, 0, 10, 10", "BUTTON", kBase | BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON \"a\", 1, 0, 0, 10, 10", "BUTTON", kBase | BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"LISTBOX 1, 0, 0, 10, 10", "LISTBOX", kBase | LBS_NOTIFY | WS_BORDER},
        {"ICON 3, 1, 0, 0", "STATIC", kBase | SS_ICON},
        {"CONTROL \"a\", 1, \"Button\", 0, 0, 0, 10, 10", "Button", kBase},
        {"CONTROL \"a\", 1, STATIC, SS_RIGHT, 0, 0, 10, 10", "STATIC", kBase | SS_RIGHT},
        {"LTEXT \"a\", 1, 0, 0, 10, 10, SS_NOPREFIX", "STATIC", kBase | SS_LEFT | WS_GROUP | SS_NOPREFIX},
        {"LTEXT \"a\", 1, 0, 0, 10, 10, NOT WS_GROUP", "STATIC", kBase | SS_LEFT},
        {"PUSHBUTTON \"a\", 1, 0, 0, 10, 10, NOT WS_TABSTOP | WS_DISABLED", "BUTTON", kBase | WS_DISABLED},
        {"LISTBOX 1, 0, 0, 10, 10, NOT WS_VISIBLE", "LISTBOX", WS_CHILD | LBS_NOTIFY | WS_BORDER},
        {"GROUPBOX \"a\", 1, 0, 0, 10, 10, BS_CENTER | (WS_GROUP)", "BUTTON",
         kBase | BS_GROUPBOX | BS_CENTER | WS_GROUP},
        {"CONTROL \"a\", 1, \"Custom\", 0x20L, 0, 0, 10, 10, WS_EX_CLIENTEDGE", "Custom", kBase | 0x20},
    };
    // The ICON 3 case needs icon 3 defined, hence the "3 ICON" statement before each dialog;
    // without it the error would be "icon 9 is not defined"-style.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        std::string text = "3 ICON \"pic.svg\"\n1 DIALOG 0, 0, 50, 50\nBEGIN\n    " + std::string(c.statement) +
                           "\nEND\n";
        vdrc::Script s;
        // The icon file must exist in the folder passed to Parse, or the ICON resource fails with
        // "cannot read". The folder is made and removed for each case.
        fs::path dir = fs::temp_directory_path() / ("vdrc-style-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "pic.svg") << "<svg/>";
        // A parse error is recorded rather than let through, so remove_all always runs before the
        // ASSERTs below can leave the test.
        try {
            s = Parse(text, dir.string());
        } catch (const vdrc::CompileError &e) {
            ADD_FAILURE() << e.what();
        }
        fs::remove_all(dir);
        // After a failed parse `s` is still default-built with no dialogs, so the case stops here
        // instead of indexing an empty vector.
        ASSERT_EQ(s.dialogs.size(), 1u);
        ASSERT_EQ(s.dialogs[0].controls.size(), 1u);
        const vdrc::Control &control = s.dialogs[0].controls[0];
        EXPECT_EQ(control.className, c.className);
        EXPECT_EQ(control.style, c.style);
    }
}

// Without STYLE a dialog gets WS_POPUP | WS_BORDER | WS_SYSMENU, and CAPTION adds WS_CAPTION. A
// STYLE replaces that default, and FONT adds DS_SETFONT even then. With WS_OVERLAPPEDWINDOW, which
// already holds WS_CAPTION, CAPTION changes nothing, and NOT WS_BORDER strips one bit of
// WS_POPUPWINDOW.
TEST(ResourceCompiler, DialogStylesFollowCaptionAndFont)
{
    const struct {
        const char *options;
        DWORD style;
    } cases[] = {
        {"", WS_POPUP | WS_BORDER | WS_SYSMENU},
        {"CAPTION \"x\"", WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CAPTION},
        {"STYLE WS_POPUP", WS_POPUP},
        {"STYLE WS_POPUP FONT 8, \"Tahoma\"", WS_POPUP | DS_SETFONT},
        {"STYLE WS_OVERLAPPEDWINDOW CAPTION \"x\"", WS_OVERLAPPEDWINDOW},
        {"STYLE WS_POPUPWINDOW | NOT WS_BORDER", WS_POPUP | WS_SYSMENU},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        // Options and an empty BEGIN END share one line with the dialog header.
        vdrc::Script s = Parse("1 DIALOG 1, 2, 3, 4 " + std::string(c.options) + " BEGIN END\n");
        ASSERT_EQ(s.dialogs.size(), 1u);
        EXPECT_EQ(s.dialogs[0].style, c.style);
    }
}

TEST(ResourceCompiler, StringsDecodeEscapesAndDoubledQuotes)
{
    // The first string holds doubled quotes and the escapes \t, \\, \x41 and \n. The second line
    // uses braces for BEGIN and END, a DIALOGEX FONT with three extra numbers, and non-ASCII bytes
    // inside a string, which are refused outside strings.
    vdrc::Script s = Parse("1 MENU { MENUITEM \"say \"\"hi\"\"\\t\\\\ \\x41\\n\", 9 }\n"
                           "2 DIALOGEX 0, 0, 9, 9 CAPTION \"\xc3\xa9t\xc3\xa9\" FONT 8, \"Tahoma\", 400, 0, 1 { }\n");
    ASSERT_EQ(s.menus.size(), 1u);
    ASSERT_EQ(s.menus[0].items.size(), 1u);
    // Doubled quotes become one quote each and \x41 becomes 'A'.
    EXPECT_EQ(s.menus[0].items[0].text, "say \"hi\"\t\\ A\n");
    ASSERT_EQ(s.dialogs.size(), 1u);
    // The caption's bytes come through unchanged.
    EXPECT_EQ(s.dialogs[0].caption, "\xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(s.dialogs[0].extended);
}

TEST(ResourceCompiler, PredefinedConstantsMatchThePlatformHeader)
{
    const struct {
        const char *name;
        DWORD value;
    } cases[] = {
        {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW}, {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},                       {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},                 {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},                     {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_VSCROLL", WS_VSCROLL},                   {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},                   {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},                       {"WS_TABSTOP", WS_TABSTOP},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},           {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"WS_POPUPWINDOW", WS_POPUPWINDOW},           {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
        {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},         {"WS_MINIMIZE", WS_MINIMIZE},
        {"WS_MAXIMIZE", WS_MAXIMIZE},                 {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
        {"WS_EX_TOPMOST", WS_EX_TOPMOST},             {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
        {"WS_EX_WINDOWEDGE", WS_EX_WINDOWEDGE},       {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
        {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},       {"DS_ABSALIGN", DS_ABSALIGN},
        {"DS_SYSMODAL", DS_SYSMODAL},                 {"DS_3DLOOK", DS_3DLOOK},
        {"DS_FIXEDSYS", DS_FIXEDSYS},                 {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},             {"DS_SETFOREGROUND", DS_SETFOREGROUND},
        {"DS_CENTER", DS_CENTER},                     {"DS_SHELLFONT", DS_SHELLFONT},
        {"SS_LEFT", SS_LEFT},                         {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},                       {"SS_ICON", SS_ICON},
        {"SS_NOPREFIX", SS_NOPREFIX},                 {"SS_CENTERIMAGE", SS_CENTERIMAGE},
        {"SS_SUNKEN", SS_SUNKEN},                     {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},       {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_LEFT", BS_LEFT},                         {"BS_RIGHT", BS_RIGHT},
        {"BS_CENTER", BS_CENTER},                     {"BS_MULTILINE", BS_MULTILINE},
        {"LBS_NOTIFY", LBS_NOTIFY},                   {"LBS_SORT", LBS_SORT},
        {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT}, {"LBS_STANDARD", LBS_STANDARD},
        {"IDOK", IDOK},                               {"IDCANCEL", IDCANCEL},
    };
    // The value starts at 12345, so a lookup that reports success without writing is caught unless
    // 12345 happens to be the right value.
    for (const auto &c : cases) {
        std::uint32_t value = 12345;
        ASSERT_TRUE(vdrc::LookUpConstant(c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    std::uint32_t value = 0;
    // Names are matched with case intact: the lowercase form is not found.
    EXPECT_FALSE(vdrc::LookUpConstant("ws_popup", value));
}

// Runs the compiler binary as the build does; its exit status and what it
// wrote to standard error.
class CompilerRun : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in the string's own buffer, so `pattern` then holds the created
    // folder's unique name.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vdrc-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Parent folders are made first so names such as "icons/one.svg" work. Binary mode keeps the
    // bytes as given.
    void Write(const std::string &name, const std::string &content)
    {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }

    // Forks and runs the compiler on `script` with output to out.cpp in the test folder and
    // standard error sent to stderr.txt. It fills `errors` with what was written there and returns
    // the exit status, or -1 if the compiler did not exit normally.
    int Run(const std::string &script, std::string &errors)
    {
        std::string scriptPath = (dir_ / script).string();
        std::string outPath = (dir_ / "out.cpp").string();
        std::string errPath = (dir_ / "stderr.txt").string();
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // A child that cannot open the error file or run the compiler exits with 127, which no
            // test expects.
            if (fd < 0)
                _exit(127);
            dup2(fd, 2);
            // execl takes a variable argument list, so its end is marked by a null pointer of type
            // char *.
            execl(VDRC_PATH, "vdrc", scriptPath.c_str(), "-o", outPath.c_str(), static_cast<char *>(nullptr));
            // _exit skips the test process's atexit handlers and buffered output, which the forked
            // copy shares.
            _exit(127);
        }
        int status = 0;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        std::ifstream in(errPath);
        std::ostringstream text;
        text << in.rdbuf();
        errors = text.str();
        // A run killed by a signal gives -1, which matches neither 0 nor 1 in the tests.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The output always goes to out.cpp in the test's folder, so this tells whether the compiler
    // wrote anything.
    bool OutputExists() const { return fs::exists(dir_ / "out.cpp"); }

    fs::path dir_;
};

TEST_F(CompilerRun, ValidScriptWritesTablesWithHeaderNumbersAndIcons)
{
    // The header's C comment is ignored, and IDC_STATIC gives -1, the number static controls use.
    Write("ids.h", "// numbers\n#define IDD_ONE 7\n#define IDC_LABEL 70 /* a label */\n#define IDC_STATIC -1\n");
    Write("icons/one.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    Write("one.rc", "#include \"ids.h\"\n"
                    "3 ICON \"icons/one.svg\"\n"
                    "IDD_ONE DIALOG 0, 0, 50, 20\n"
                    "CAPTION \"One's\"\n"
                    "BEGIN\n"
                    "    LTEXT \"Text\", IDC_LABEL, 1, 1, 30, 8\n"
                    "    ICON 3, IDC_STATIC, 35, 1\n"
                    "END\n");
    std::string errors;
    // Exit status 0 and nothing on standard error together mark a clean build.
    EXPECT_EQ(Run("one.rc", errors), 0) << errors;
    EXPECT_EQ(errors, "");
    std::ifstream in(dir_ / "out.cpp");
    std::ostringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    EXPECT_NE(out.find("\"One's\""), std::string::npos);
    // IDC_LABEL must be replaced by the header's 70 in the written control.
    EXPECT_NE(out.find("70, 1, 1, 30, 8"), std::string::npos);
    // The icon path is kept as written in the script, relative to it.
    EXPECT_NE(out.find("\"icons/one.svg\""), std::string::npos);
    EXPECT_NE(out.find("FindIconResource"), std::string::npos);
}

// Each script fails on the given line. The exit status is 1, standard error starts with the
// script's full path and line, and out.cpp is not created.
TEST_F(CompilerRun, BrokenLineStopsWithFileAndLineAndWritesNothing)
{
    const struct {
        const char *script;
        int line;
    } cases[] = {
        {"1 DIALOG 0, 0, 10, 10\nBEGIN\n    LTEXT \"a\", 1, 0, 0, 5\nEND\n", 3},
        {"1 MENU\nBEGIN\n    MENUITEM \"a\", 1\n    MENUITEM \"b\" 2\nEND\n", 4},
        {"\n\n\n2 BITMAP \"x.bmp\"\n", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // Every case rewrites the same broken.rc; out.cpp never exists, so checking it per case
        // stays meaningful.
        Write("broken.rc", c.script);
        std::string errors;
        EXPECT_EQ(Run("broken.rc", errors), 1);
        std::string expected = (dir_ / "broken.rc").string() + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
        EXPECT_FALSE(OutputExists());
    }
}

TEST_F(CompilerRun, ErrorInIncludedHeaderNamesTheHeader)
{
    Write("ids.h", "#define A 1\n#define B 2\n#ifdef A\n");
    Write("main.rc", "#include \"ids.h\"\nA MENU { MENUITEM \"x\", B }\n");
    std::string errors;
    EXPECT_EQ(Run("main.rc", errors), 1);
    // The error names the header and its #ifdef line, not main.rc or its #include line.
    std::string expected = (dir_ / "ids.h").string() + ":3: ";
    EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
}

// A script that cannot be read also fails with status 1 and says so.
TEST_F(CompilerRun, MissingScriptFails)
{
    std::string errors;
    EXPECT_EQ(Run("absent.rc", errors), 1);
    EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;
}

}  // namespace
