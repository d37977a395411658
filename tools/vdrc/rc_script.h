// vdrc: Vindrel's resource compiler. Reads a resource script (dialog
// templates, menus, icons) and writes the C++ tables the dialog manager reads.
// This header is the compiler's own model of a script, independent of the
// program and of Qt, so tests can parse a script and look at the result.
#ifndef VDRC_RC_SCRIPT_H
#define VDRC_RC_SCRIPT_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vdrc {

// Every failure of the compiler: a place in a script and what is wrong there.
class CompileError : public std::runtime_error {
public:
    CompileError(std::string file, int line, const std::string &message);
    const std::string &file() const { return file_; }
    int line() const { return line_; }
    const std::string &message() const { return message_; }

private:
    std::string file_;
    int line_;
    std::string message_;
};

struct SourcePlace {
    std::string file;
    int line = 0;
};

struct Control {
    std::string statement;  // LTEXT, PUSHBUTTON, CONTROL, ...
    std::string className;  // STATIC, BUTTON, LISTBOX, or as written after CONTROL
    std::string text;       // caption; for icons the icon's number in decimal
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    SourcePlace place;
};

struct Dialog {
    int id = 0;
    bool extended = false;  // DIALOGEX
    std::string caption;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int menuId = 0;
    std::string fontName;
    int fontPointSize = 0;
    std::vector<Control> controls;
    SourcePlace place;
    SourcePlace menuPlace;
};

struct MenuItem {
    int depth = 0;
    bool isPopup = false;
    bool isSeparator = false;
    std::string text;
    int command = 0;
};

struct Menu {
    int id = 0;
    std::vector<MenuItem> items;  // depth-first, in script order
    SourcePlace place;
};

struct Icon {
    int id = 0;
    std::string file;      // as written in the script
    std::string fullPath;  // where it was read from
    std::string bytes;     // the file's contents
    SourcePlace place;
};

struct Script {
    std::vector<Dialog> dialogs;
    std::vector<Menu> menus;
    std::vector<Icon> icons;
    std::vector<std::string> inputs;  // every file read: script, headers, icons
};

// Parses a script file; headers it includes and icons it names are read
// relative to the script's folder. Throws CompileError.
Script ParseScriptFile(const std::string &path);

// Parses script text as if it were the file `fileName`; relative names are
// looked up in `baseDir`. Throws CompileError.
Script ParseScriptText(const std::string &text, const std::string &fileName,
                       const std::string &baseDir);

// The C++ source of the tables (see src/platform/ui/resources.h).
std::string EmitTables(const Script &script, const std::string &scriptName);

// A make-style dependency line: `target: input...`.
std::string EmitDepfile(const Script &script, const std::string &target);

}  // namespace vdrc

#endif
