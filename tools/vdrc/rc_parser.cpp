// The script's statements: DIALOG/DIALOGEX, MENU and ICON resources, with the
// control statements and defaults the resource compiler convention gives.
#include "rc_constants.h"
#include "rc_lexer.h"
#include "rc_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace vdrc {

CompileError::CompileError(std::string file, int line, const std::string &message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message),
      file_(std::move(file)), line_(line), message_(message)
{
}

namespace {

// These are the values the parser uses for default styles; each equals the constants-table entry
// of the same name.
constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_POPUP = 0x80000000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
constexpr std::uint32_t DS_SETFONT = 0x40;
constexpr std::uint32_t SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_ICON = 3;
constexpr std::uint32_t BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_GROUPBOX = 7;
constexpr std::uint32_t LBS_NOTIFY = 1;

// Compares a token with a keyword, ignoring case. Only a is upper-cased, so b must be written in
// upper case. "Begin" matches "BEGIN"; "BEGINS" does not, because the lengths differ.
bool SameWord(const std::string &a, const char *b)
{
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

// How each control statement is written and what it gives by default
// (WS_CHILD | WS_VISIBLE are added to all).
struct ControlForm {
    const char *keyword;
    const char *className;
    bool hasText;
    bool iconForm;  // ICON: text is an icon name, size optional
    // These are the style bits a statement starts from; a style expression written in the
    // statement adds bits to them or, with NOT, takes bits away.
    std::uint32_t defaultStyle;
};

// The keyword found with SameWord fixes the window class, whether a text comes before the control
// number, and, for ICON only, that the text may be a number and that width and height may be left
// out.
const ControlForm kControlForms[] = {
    {"LTEXT", "STATIC", true, false, SS_LEFT | WS_GROUP},
    {"RTEXT", "STATIC", true, false, SS_RIGHT | WS_GROUP},
    {"CTEXT", "STATIC", true, false, SS_CENTER | WS_GROUP},
    {"GROUPBOX", "BUTTON", true, false, BS_GROUPBOX},
    {"PUSHBUTTON", "BUTTON", true, false, BS_PUSHBUTTON | WS_TABSTOP},
    {"DEFPUSHBUTTON", "BUTTON", true, false, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"LISTBOX", "LISTBOX", false, false, LBS_NOTIFY | WS_BORDER},
    {"ICON", "STATIC", true, true, SS_ICON},
};

// These words may follow a resource type; they are consumed and have no effect on the result.
const char *const kMemoryFlags[] = {"DISCARDABLE", "MOVEABLE", "FIXED", "PURE", "IMPURE",
                                    "PRELOAD", "LOADONCALL"};

class Parser {
public:
    // An End token placed at the script's last line is appended, so Peek and Next never run past
    // the list, and an error at the end of the file names that line.
    Parser(std::vector<Token> tokens, SourcePlace endPlace, std::string baseDir)
        : tokens_(std::move(tokens)), baseDir_(std::move(baseDir))
    {
        Token end;
        end.kind = TokenKind::End;
        end.place = endPlace;
        tokens_.push_back(end);
    }

    Script Run()
    {
        // References are checked only after every resource is read, so a dialog may name a menu or
        // icon that is defined later in the script.
        while (Peek().kind != TokenKind::End)
            Resource();
        CheckReferences();
        return std::move(script_);
    }

private:
    const Token &Peek(std::size_t ahead = 0) const
    {
        // A look-ahead past the end returns the trailing End token.
        std::size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
        return tokens_[i];
    }

    const Token &Next()
    {
        const Token &t = tokens_[pos_];
        previous_ = t.place;
        // Once Next reaches End it stays there, so further calls keep returning End. previous_
        // records where the last consumed token was written, for FailExpected.
        if (pos_ + 1 < tokens_.size())
            ++pos_;
        return t;
    }

    [[noreturn]] static void FailAt(const SourcePlace &place, const std::string &message)
    {
        throw CompileError(place.file, place.line, message);
    }

    [[noreturn]] void Fail(const std::string &message) const { FailAt(Peek().place, message); }

    // Something is missing: when the statement ended on an earlier line,
    // that line is the one to fix, not the next statement's.
    [[noreturn]] void FailExpected(const std::string &message) const
    {
        const SourcePlace &here = Peek().place;
        bool earlier = previous_.line > 0 && (previous_.file != here.file || previous_.line != here.line);
        FailAt(earlier ? previous_ : here, message);
    }

    static std::string Describe(const Token &t)
    {
        // A token that came from a defined name is described by that name, so the message shows
        // what the script wrote rather than the value it stood for.
        if (!t.macro.empty())
            return "'" + t.macro + "'";
        switch (t.kind) {
        case TokenKind::Name: return "'" + t.text + "'";
        case TokenKind::Number: return "number " + t.text;
        case TokenKind::String: return "a string";
        case TokenKind::Punct: return "'" + t.text + "'";
        case TokenKind::End: return "the end of the file";
        }
        return "?";
    }

    bool IsPunct(const char *p, std::size_t ahead = 0) const
    {
        const Token &t = Peek(ahead);
        return t.kind == TokenKind::Punct && t.text == p;
    }

    bool IsWord(const char *w, std::size_t ahead = 0) const
    {
        const Token &t = Peek(ahead);
        return t.kind == TokenKind::Name && SameWord(t.text, w);
    }

    void ExpectPunct(const char *p, const char *what)
    {
        if (!IsPunct(p))
            FailExpected(std::string("expected ") + what + ", found " + Describe(Peek()));
        Next();
    }

    void ExpectComma() { ExpectPunct(",", "','"); }

    bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
    bool IsEnd() const { return IsWord("END") || IsPunct("}"); }

    void ExpectBegin()
    {
        if (!IsBegin())
            FailExpected("expected BEGIN or '{', found " + Describe(Peek()));
        Next();
    }

    std::string ExpectString(const char *what)
    {
        if (Peek().kind != TokenKind::String)
            FailExpected(std::string("expected ") + what + " in double quotes, found " + Describe(Peek()));
        return Next().text;
    }

    // Expressions: terms joined by '|', a term optionally preceded by NOT;
    // each term is a number, a predefined constant, '-' term or '(' expression ')'.
    // The value starts from `base` (a statement's default style): a plain term
    // adds its bits, a NOT term takes them away, left to right as rc does.
    std::uint32_t Expression(std::uint32_t base, bool allowNot)
    {
        // Example: a PUSHBUTTON starts from WS_CHILD | WS_VISIBLE | WS_TABSTOP = 0x50010000. Then
        // "NOT WS_TABSTOP | WS_GROUP" clears bit 0x00010000, giving 0x50000000, and sets
        // 0x00020000, giving 0x50020000. Terms apply in order, so "WS_TABSTOP | NOT WS_TABSTOP"
        // ends without the bit.
        std::uint32_t value = base;
        for (;;) {
            bool negate = false;
            if (IsWord("NOT")) {
                if (!allowNot)
                    Fail("NOT is only allowed in styles");
                Next();
                negate = true;
            }
            std::uint32_t term = Primary();
            value = negate ? (value & ~term) : (value | term);
            if (!IsPunct("|"))
                return value;
            Next();
        }
    }

    std::uint32_t Primary()
    {
        const Token &t = Peek();
        if (t.kind == TokenKind::Number)
            return static_cast<std::uint32_t>(Next().number);
        if (IsPunct("-")) {
            Next();
            // Negation wraps in 32 bits: -1 becomes 0xFFFFFFFF, which Number reads back as -1.
            return 0u - Primary();
        }
        if (IsPunct("(")) {
            Next();
            // A parenthesized part starts from 0 and refuses NOT, so NOT can only appear at the
            // top level of a style.
            std::uint32_t v = Expression(0, false);
            ExpectPunct(")", "')'");
            return v;
        }
        if (t.kind == TokenKind::Name) {
            std::uint32_t v = 0;
            // An unknown name on a later line than the previous token is taken for the keyword of
            // the next statement, so the error points at the line whose value is missing.
            if (!LookUpConstant(t.text, v)) {
                // A keyword on the next line means the value itself is missing.
                if (t.place.line != previous_.line || t.place.file != previous_.file)
                    FailExpected("expected a number, found " + Describe(t));
                Fail("unknown name '" + t.text + "'");
            }
            Next();
            return v;
        }
        FailExpected("expected a number, found " + Describe(t));
    }

    int Number(const char *what, int low, int high)
    {
        SourcePlace place = Peek().place;
        // The unsigned result is read as a signed 32-bit value before the range test, so
        // 0xFFFFFFFF counts as -1 and 0x80000000 as negative. For example, 40000 given as x fails,
        // because x must lie from -32768 to 32767.
        std::int32_t v = static_cast<std::int32_t>(Expression(0, false));
        if (v < low || v > high)
            FailAt(place, std::string(what) + " " + std::to_string(v) + " is out of range (" +
                              std::to_string(low) + " to " + std::to_string(high) + ")");
        return v;
    }

    int ResourceNumber(const char *what)
    {
        // Defined names have already become numbers in the lexer, so a name here is either a
        // predefined constant or a mistake, and a mistake gets its own message.
        if (Peek().kind == TokenKind::Name && !IsPunct("(")) {
            std::uint32_t unused;
            if (!LookUpConstant(Peek().text, unused))
                Fail(std::string(what) + " must be a number, not the name '" + Peek().text + "'");
        }
        return Number(what, 1, 65535);
    }

    void Coordinates(int &x, int &y, int &cx, int &cy)
    {
        x = Number("x", -32768, 32767);
        ExpectComma();
        y = Number("y", -32768, 32767);
        ExpectComma();
        // Width and height cannot be negative, while x and y can.
        cx = Number("width", 0, 32767);
        ExpectComma();
        cy = Number("height", 0, 32767);
    }

    void SkipMemoryFlags()
    {
        // Takes any number of memory flags, in any order and with repeats, matching them without
        // regard to case.
        for (;;) {
            bool found = false;
            for (const char *flag : kMemoryFlags)
                if (IsWord(flag))
                    found = true;
            if (!found)
                return;
            Next();
        }
    }

    void Resource()
    {
        SourcePlace place = Peek().place;
        // A statement must begin like a number: a digit, '-' or '('. A number written through
        // #define already arrives here as a Number token, while any other bare name gets a message
        // listing the supported types.
        if (Peek().kind != TokenKind::Number && !IsPunct("-") && !IsPunct("(")) {
            if (Peek().kind == TokenKind::Name)
                Fail("unsupported statement '" + Peek().text +
                     "' (expected a resource number followed by DIALOG, DIALOGEX, MENU or ICON)");
            Fail("expected a resource number, found " + Describe(Peek()));
        }
        // Resource numbers run from 1 to 65535, so 0 never names a resource.
        int id = ResourceNumber("resource number");
        if (Peek().kind != TokenKind::Name)
            FailExpected("expected a resource type after the number, found " + Describe(Peek()));
        if (IsWord("DIALOG") || IsWord("DIALOGEX")) {
            bool extended = IsWord("DIALOGEX");
            Next();
            DialogResource(id, extended, place);
        } else if (IsWord("MENU")) {
            Next();
            MenuResource(id, place);
        } else if (IsWord("ICON")) {
            Next();
            IconStatement(id, place);
        } else {
            Fail("unsupported resource type '" + Peek().text + "'");
        }
    }

    template <typename T>
    static void CheckUnique(const std::vector<T> &list, int id, const SourcePlace &place, const char *kind)
    {
        // The search is linear, and the message names the earlier definition's place so both lines
        // can be found.
        for (const T &item : list)
            if (item.id == id)
                FailAt(place, std::string(kind) + " " + std::to_string(id) + " is already defined at " +
                                  item.place.file + ":" + std::to_string(item.place.line));
    }

    void DialogResource(int id, bool extended, const SourcePlace &place)
    {
        CheckUnique(script_.dialogs, id, place, "dialog");
        Dialog d;
        d.id = id;
        d.extended = extended;
        d.place = place;
        SkipMemoryFlags();
        Coordinates(d.x, d.y, d.cx, d.cy);
        // The DIALOGEX help id is range-checked and dropped.
        if (extended && IsPunct(",")) {
            Next();
            Number("help id", 0, 0x7fffffff);
        }
        bool hasStyle = false, hasCaption = false, hasFont = false, hasMenu = false, hasExStyle = false;
        std::uint32_t style = 0;
        // Options are read in any order until BEGIN or '{'. Each may appear only once; the once
        // lambda checks this and also consumes the keyword.
        while (!IsBegin()) {
            const Token &t = Peek();
            if (t.kind != TokenKind::Name)
                FailExpected("expected a dialog option or BEGIN, found " + Describe(t));
            auto once = [&](bool &seen, const char *what) {
                if (seen)
                    Fail(std::string(what) + " is given twice");
                seen = true;
                Next();
            };
            if (IsWord("STYLE")) {
                once(hasStyle, "STYLE");
                style = Expression(0, true);
            } else if (IsWord("EXSTYLE")) {
                once(hasExStyle, "EXSTYLE");
                d.exStyle = Expression(0, true);
            } else if (IsWord("CAPTION")) {
                once(hasCaption, "CAPTION");
                d.caption = ExpectString("a caption");
            } else if (IsWord("FONT")) {
                once(hasFont, "FONT");
                d.fontPointSize = Number("point size", 1, 127);
                ExpectComma();
                d.fontName = ExpectString("a font name");
                if (d.fontName.empty())
                    FailAt(t.place, "the font name is empty");
                // The three extra DIALOGEX font values are range-checked and dropped.
                if (extended) {
                    // weight, italic, character set
                    for (int i = 0; i < 3 && IsPunct(","); ++i) {
                        Next();
                        Number(i == 0 ? "weight" : i == 1 ? "italic" : "character set", 0, 1000);
                    }
                }
            } else if (IsWord("MENU")) {
                // The MENU keyword's place is kept so CheckReferences can point at it if that menu
                // is never defined. CheckReferences skips a menuId of 0, and ResourceNumber never
                // returns 0.
                d.menuPlace = t.place;
                once(hasMenu, "MENU");
                d.menuId = ResourceNumber("menu number");
            } else {
                Fail("unsupported dialog option '" + t.text + "'");
            }
        }
        Next();  // BEGIN
        // rc's default frame when no STYLE is given; a caption brings its
        // title bar and a font the flag that says the template has one.
        d.style = hasStyle ? style : (WS_POPUP | WS_BORDER | WS_SYSMENU);
        // With no STYLE the frame is 0x80000000 | 0x00800000 | 0x00080000 = 0x80880000, and a
        // CAPTION makes it 0x80C80000. CAPTION and FONT add their bits even when a STYLE is given.
        if (hasCaption)
            d.style |= WS_CAPTION;
        if (hasFont)
            d.style |= DS_SETFONT;
        while (!IsEnd()) {
            // Reaching the end of the tokens reports the dialog's own line, since that is the
            // block that lacks its END.
            if (Peek().kind == TokenKind::End)
                FailAt(place, "dialog " + std::to_string(id) + " has no END");
            d.controls.push_back(ControlStatement());
        }
        Next();  // END
        script_.dialogs.push_back(std::move(d));
    }

    Control ControlStatement()
    {
        const Token &t = Peek();
        if (t.kind != TokenKind::Name)
            Fail("expected a control statement, found " + Describe(t));
        Control c;
        c.place = t.place;
        if (IsWord("CONTROL")) {
            Next();
            c.statement = "CONTROL";
            // CONTROL may give an icon number instead of a text, as ICON can.
            c.text = ControlText(true);
            ExpectComma();
            // The range starts at -1 so IDC_STATIC, which reads as -1, can be used as a control
            // number.
            c.id = Number("control number", -1, 65535);
            ExpectComma();
            // The class may be a string or a bare name. A bare name is taken as written and is not
            // looked up among the constants.
            if (Peek().kind == TokenKind::String) {
                c.className = Next().text;
            } else if (Peek().kind == TokenKind::Name) {
                c.className = Next().text;
            } else {
                FailExpected("expected a window class, found " + Describe(Peek()));
            }
            if (c.className.empty())
                FailAt(c.place, "the window class is empty");
            ExpectComma();
            // CONTROL starts only from WS_CHILD | WS_VISIBLE; the default styles of the other
            // statements do not apply to it.
            c.style = Expression(WS_CHILD | WS_VISIBLE, true);
            ExpectComma();
            Coordinates(c.x, c.y, c.cx, c.cy);
            if (IsPunct(",")) {
                Next();
                c.exStyle = Expression(0, true);
            }
            EndOfControl();
            return c;
        }
        const ControlForm *form = nullptr;
        // Control keywords match without regard to case, and no two forms share one.
        for (const ControlForm &f : kControlForms)
            if (SameWord(t.text, f.keyword))
                form = &f;
        if (!form)
            Fail("unsupported control statement '" + t.text + "'");
        Next();
        c.statement = form->keyword;
        c.className = form->className;
        if (form->hasText) {
            c.text = ControlText(form->iconForm);
            ExpectComma();
        }
        c.id = Number("control number", -1, 65535);
        ExpectComma();
        c.x = Number("x", -32768, 32767);
        ExpectComma();
        c.y = Number("y", -32768, 32767);
        bool sized = true;
        // An ICON with only x and y has no size, and so no style or extended style either; its
        // style stays at the form's base.
        if (form->iconForm && !IsPunct(","))
            sized = false;
        if (sized) {
            ExpectComma();
            c.cx = Number("width", 0, 32767);
            ExpectComma();
            c.cy = Number("height", 0, 32767);
        }
        // The base is kept when no style is written, and is also the value a written style
        // expression starts from.
        std::uint32_t base = WS_CHILD | WS_VISIBLE | form->defaultStyle;
        c.style = base;
        if (sized && IsPunct(",")) {
            Next();
            c.style = Expression(base, true);
            if (IsPunct(",")) {
                Next();
                c.exStyle = Expression(0, true);
            }
        }
        EndOfControl();
        return c;
    }

    // A control's text: a string, or for icons the icon's number (kept as
    // its decimal digits).
    std::string ControlText(bool numberAllowed)
    {
        // An icon number is stored as decimal digits, so ICON 0x10 keeps "16", which
        // CheckReferences reads back with atoi.
        if (Peek().kind == TokenKind::String)
            return Next().text;
        if (!numberAllowed)
            FailExpected("expected the control's text in double quotes, found " + Describe(Peek()));
        return std::to_string(Number("icon number", 1, 65535));
    }

    void EndOfControl()
    {
        // Nothing is consumed here. The next token must be END, '}' or a name that starts the next
        // statement, so a stray value after a complete control, as in "10 20", is caught.
        if (IsPunct(","))
            Fail("too many values in the control statement");
        if (!IsEnd() && Peek().kind != TokenKind::Name)
            Fail("unexpected " + Describe(Peek()) + " after the control statement");
    }

    void MenuResource(int id, const SourcePlace &place)
    {
        CheckUnique(script_.menus, id, place, "menu");
        Menu m;
        m.id = id;
        m.place = place;
        SkipMemoryFlags();
        ExpectBegin();
        MenuBody(m, 0, place);
        script_.menus.push_back(std::move(m));
    }

    void MenuBody(Menu &m, int depth, const SourcePlace &opened)
    {
        // All items go into one flat list in written order, each marked with its nesting depth:
        // POPUP "File" { MENUITEM "Open", 100 } gives the popup at depth 0, then Open at depth 1.
        // before counts the items already present, so any empty block, outer or popup, is refused.
        std::size_t before = m.items.size();
        while (!IsEnd()) {
            const Token &t = Peek();
            // Running out of tokens reports the place of the MENU or POPUP whose block was never
            // closed.
            if (t.kind == TokenKind::End)
                FailAt(opened, "\"END\" missing for the block opened here");
            MenuItem item;
            item.depth = depth;
            if (IsWord("POPUP")) {
                SourcePlace popupPlace = t.place;
                Next();
                item.isPopup = true;
                item.text = ExpectString("the popup's text");
                NoMenuOptions();
                ExpectBegin();
                // The popup goes into the list before its children, so its items follow it
                // directly, one level deeper.
                m.items.push_back(item);
                MenuBody(m, depth + 1, popupPlace);
                continue;
            }
            if (!IsWord("MENUITEM"))
                Fail("expected POPUP, MENUITEM or END, found " + Describe(t));
            Next();
            // A separator has no text and no command number.
            if (IsWord("SEPARATOR")) {
                Next();
                item.isSeparator = true;
                m.items.push_back(item);
                continue;
            }
            item.text = ExpectString("the item's text");
            ExpectComma();
            // Command numbers may be 0, unlike resource numbers.
            item.command = Number("command number", 0, 65535);
            NoMenuOptions();
            m.items.push_back(item);
        }
        if (m.items.size() == before)
            FailAt(opened, "empty menu");
        Next();  // END
    }

    void NoMenuOptions()
    {
        // A comma after an item's text or number is refused here rather than left for a vaguer
        // error later.
        if (IsPunct(","))
            Fail("menu item options (CHECKED, GRAYED, ...) are not supported");
    }

    void IconStatement(int id, const SourcePlace &place)
    {
        CheckUnique(script_.icons, id, place, "icon");
        SkipMemoryFlags();
        Icon icon;
        icon.id = id;
        icon.place = place;
        icon.file = ExpectString("the icon's file name");
        if (icon.file.empty())
            FailAt(place, "the icon's file name is empty");
        // The file name is resolved against the folder given to ParseScriptText, whichever file
        // the ICON statement came from.
        icon.fullPath = JoinPath(baseDir_, icon.file);
        // The file is read at parse time and its bytes are kept in the Script, so a missing file
        // fails at this statement's line.
        icon.bytes = ReadWholeFile(icon.fullPath, place);
        // Icons are drawn as SVG; catch a wrong file before it reaches the screen.
        if (icon.bytes.find("<svg") == std::string::npos)
            FailAt(place, "\"" + icon.file + "\" is not an SVG image");
        // The icon file is added to inputs only after it has been read and passed the SVG test.
        script_.inputs.push_back(icon.fullPath);
        script_.icons.push_back(std::move(icon));
    }

    // A dialog's menu and an icon control's picture must exist in the script.
    void CheckReferences() const
    {
        // The defined menu and icon numbers are collected into sets first, so each reference costs
        // one lookup.
        std::set<int> menus, icons;
        for (const Menu &m : script_.menus)
            menus.insert(m.id);
        for (const Icon &i : script_.icons)
            icons.insert(i.id);
        for (const Dialog &d : script_.dialogs) {
            if (d.menuId != 0 && !menus.count(d.menuId))
                FailAt(d.menuPlace, "menu " + std::to_string(d.menuId) + " is not defined");
            for (const Control &c : d.controls) {
                // A control counts as an icon when its class is STATIC in any case and the low
                // five bits of its style equal SS_ICON; this holds for CONTROL statements too. Its
                // text holds the icon number in decimal, which atoi turns back into an int.
                if (SameWord(c.className, "STATIC") && (c.style & 0x1F) == SS_ICON &&
                    !icons.count(std::atoi(c.text.c_str())))
                    FailAt(c.place, "icon " + c.text + " is not defined");
            }
        }
    }

    std::vector<Token> tokens_;
    std::string baseDir_;
    std::size_t pos_ = 0;
    SourcePlace previous_;
    Script script_;
};

}  // namespace

Script ParseScriptText(const std::string &text, const std::string &fileName, const std::string &baseDir)
{
    Preprocessor pp;
    pp.inputs.push_back(fileName);
    std::vector<Token> tokens;
    LexText(text, fileName, baseDir, pp, tokens);
    // This is the number of the last line: "a\nb" and "a\nb\n" both give 2, and empty text gives
    // 1.
    int lastLine = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() == '\n')
        --lastLine;
    Parser parser(std::move(tokens), SourcePlace{fileName, lastLine}, baseDir);
    Script script = parser.Run();
    // inputs ends up as the main script first, then headers in the order they were opened, then
    // icon files.
    script.inputs.insert(script.inputs.begin(), pp.inputs.begin(), pp.inputs.end());
    return script;
}

Script ParseScriptFile(const std::string &path)
{
    std::string text = ReadWholeFile(path, SourcePlace{path, 0});
    return ParseScriptText(text, path, FolderOf(path));
}

}  // namespace vdrc
