/*
 * Turns resource-script text into one flat token list while obeying the preprocessor lines.
 * LexText builds one Lexer per file. Run walks the text a character at a time, counts lines, skips
 * white space and comments, sends lines that start with '#' to Directive, and passes every other
 * token through Emit, which replaces defined names by their bodies. All Lexer objects share one
 * Preprocessor (defines, files read, include depth) and one output vector, so an #include runs a
 * nested Lexer that appends to the same tokens and sees the same defines. Conditional groups
 * belong to one Lexer, so each file must close its own.
 */
#include "rc_lexer.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vdrc {

namespace {

// The expansion limit is also how a name defined in terms of itself is caught: with #define A B
// and #define B A, the chain reaches depth 32 and Emit throws instead of recursing forever.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxExpansionDepth = 32;

// Names follow C rules: a letter or underscore, then letters, digits or underscores. The cast
// keeps bytes above 0x7f from reaching the <cctype> calls as negative values, which those calls do
// not accept.
bool IsNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Gives a digit's value in either case, or -1. ReadNumber also uses it for decimal input by
// rejecting any result of 10 or more.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    // The text is held by reference, so the string must outlive Run; LexText and Include both keep
    // it alive for the whole call.
    Lexer(const std::string &text, const std::string &fileName, const std::string &baseDir,
          Preprocessor &pp, std::vector<Token> &out)
        : text_(text), file_(fileName), baseDir_(baseDir), pp_(pp), out_(out)
    {
    }

    void Run()
    {
        bool lineStart = true;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
                continue;
            }
            if (SkipComment())
                continue;
            // A stray '#' is an error only in active text; inside a skipped group it falls through
            // to SkipInactive, so lines meant for another resource compiler can sit there unread.
            if (c == '#') {
                if (!lineStart && Active())
                    Fail("'#' is only allowed at the start of a line");
                if (lineStart) {
                    Directive();
                    continue;
                }
            }
            lineStart = false;
            // In a skipped group every piece that is not white space, a comment or a directive is
            // stepped over without being tokenized, so bad characters there raise no error.
            if (!Active()) {
                SkipInactive();
                continue;
            }
            Token token;
            if (!ReadToken(token))
                Fail(DescribeChar(c) + " is not allowed here");
            Emit(token, 0, out_);
        }
        // The check runs at the end of each file's text, so an #ifdef opened in an included header
        // cannot be closed by the file that includes it.
        if (!groups_.empty())
            throw CompileError(file_, groups_.back().line,
                               "#" + groups_.back().word + " is not closed by an #endif in this file");
    }

private:
    [[noreturn]] void Fail(const std::string &message) const
    {
        throw CompileError(file_, line_, message);
    }

    // Only printable ASCII from '!' to '~' is quoted as a character. Space, tab, other control
    // bytes and bytes above 0x7f are shown in hex: a tab becomes "byte 0x09".
    static std::string DescribeChar(char c)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x21 && u < 0x7f)
            return std::string("character '") + c + "'";
        char buf[16];
        std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
        return buf;
    }

    SourcePlace Here() const { return SourcePlace{file_, line_}; }

    // Skips a // or /* */ comment at pos_; false when there is none.
    bool SkipComment()
    {
        // The newline after a // comment is left in place so that Run still counts it and resets
        // lineStart.
        if (text_.compare(pos_, 2, "//") == 0) {
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
            return true;
        }
        if (text_.compare(pos_, 2, "/*") == 0) {
            int startLine = line_;
            // Newlines inside a block comment are counted so that the tokens after it keep their
            // true line numbers.
            std::size_t end = text_.find("*/", pos_ + 2);
            if (end == std::string::npos) {
                line_ = startLine;
                Fail("comment is not closed");
            }
            for (std::size_t i = pos_; i < end; ++i)
                if (text_[i] == '\n')
                    ++line_;
            pos_ = end + 2;
            return true;
        }
        return false;
    }

    // Reads one token at pos_ (not a comment, not white space).
    bool ReadToken(Token &token)
    {
        char c = text_[pos_];
        token.place = Here();
        if (IsNameStart(c)) {
            std::size_t start = pos_;
            while (pos_ < text_.size() && IsNameChar(text_[pos_]))
                ++pos_;
            token.kind = TokenKind::Name;
            token.text = text_.substr(start, pos_ - start);
            // An L written directly before a quote is refused, instead of being read as the name L
            // followed by a separate string.
            if (token.text == "L" && pos_ < text_.size() && text_[pos_] == '"')
                Fail("wide strings (L\"...\") are not supported");
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ReadNumber(token);
            return true;
        }
        if (c == '"') {
            ReadString(token);
            return true;
        }
        if (c == ',' || c == '|' || c == '{' || c == '}' || c == '(' || c == ')' || c == '-') {
            token.kind = TokenKind::Punct;
            token.text = std::string(1, c);
            ++pos_;
            return true;
        }
        return false;
    }

    void ReadNumber(Token &token)
    {
        std::size_t start = pos_;
        std::uint64_t value = 0;
        int base = 10;
        // Only a leading 0x or 0X switches to base 16. Other leading zeros stay decimal, so 010 is
        // ten, not eight.
        if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        }
        std::size_t digits = 0;
        while (pos_ < text_.size()) {
            int d = HexDigit(text_[pos_]);
            if (d < 0 || d >= base)
                break;
            value = value * base + static_cast<unsigned>(d);
            // The check runs after each digit, so the value never passes 32 bits and the 64-bit
            // accumulator cannot overflow; 4294967296 fails on its last digit.
            if (value > 0xFFFFFFFFull)
                Fail("number is too large: " + text_.substr(start, pos_ + 1 - start) + "...");
            ++pos_;
            ++digits;
        }
        // Reached by 0x with no hexadecimal digit after it.
        if (digits == 0)
            Fail("malformed number");
        // rc accepts the C suffixes for long and unsigned.
        while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
            ++pos_;
        // A letter, digit or underscore straight after the number is an error: 0x1G stops at G and
        // fails, and 12ab fails the same way.
        if (pos_ < text_.size() && IsNameChar(text_[pos_]))
            Fail("malformed number: " + text_.substr(start, pos_ + 1 - start));
        token.kind = TokenKind::Number;
        // The value is always in 0 to 0xFFFFFFFF. A minus sign is never part of a number; it stays
        // a separate '-' token for the parser.
        token.number = static_cast<std::int64_t>(value);
        token.text = text_.substr(start, pos_ - start);
    }

    // A string in double quotes: "" stands for one quote, and the C escapes
    // rc knows (\n \t \r \a \\ \" \xHH) are decoded.
    void ReadString(Token &token)
    {
        ++pos_;
        std::string value;
        for (;;) {
            // Strings cannot span lines: a newline or the end of the text before the closing quote
            // is an error.
            if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r')
                Fail("string is not closed on its line");
            char c = text_[pos_++];
            if (c == '"') {
                // A doubled quote inside a string stands for one quote, so "say ""hi""" decodes to
                // say "hi".
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    value += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (c == '\\') {
                if (pos_ >= text_.size())
                    Fail("string is not closed on its line");
                char e = text_[pos_++];
                switch (e) {
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case 'r': value += '\r'; break;
                case 'a': value += '\b'; break;  // rc's right-align mark in menus
                case '\\': value += '\\'; break;
                case '"': value += '"'; break;
                case 'x': case 'X': {
                    // Exactly two hex digits are taken, so \x41B gives the byte 0x41 followed by
                    // the letter B.
                    int hi = pos_ < text_.size() ? HexDigit(text_[pos_]) : -1;
                    int lo = pos_ + 1 < text_.size() ? HexDigit(text_[pos_ + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        Fail("\\x needs two hexadecimal digits");
                    int byte = hi * 16 + lo;
                    // An escape that would put a zero byte into the decoded value is refused, so
                    // no string value holds one.
                    if (byte == 0)
                        Fail("a string cannot hold a zero byte");
                    value += static_cast<char>(byte);
                    pos_ += 2;
                    break;
                }
                default:
                    Fail(std::string("unknown escape \\") + (static_cast<unsigned char>(e) >= 0x20 ? std::string(1, e) : DescribeChar(e)));
                }
                continue;
            }
            // Raw control characters other than tab are refused; a newline or carriage return must
            // be written as an escape.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                Fail("control character in string: " + DescribeChar(c));
            value += c;
        }
        token.kind = TokenKind::String;
        token.text = std::move(value);
    }

    // Appends a token, replacing a defined name by its value.
    void Emit(const Token &token, int depth, std::vector<Token> &out)
    {
        // Expansion is recursive: each body token is emitted again one level deeper, so a name
        // defined as another defined name expands fully. Every produced token takes the place
        // where the name was used, and only the outermost name is stored in `macro` so messages
        // can show what the script wrote. Example: with #define A B and #define B 5, A becomes a
        // Number token 5 whose macro is "A". Names that are not defined pass through unchanged.
        if (token.kind == TokenKind::Name) {
            auto it = pp_.defines.find(token.text);
            if (it != pp_.defines.end()) {
                if (depth >= kMaxExpansionDepth)
                    throw CompileError(token.place.file, token.place.line,
                                       "'" + token.text + "' is defined in terms of itself");
                for (Token t : it->second) {
                    t.place = token.place;
                    if (depth == 0)
                        t.macro = token.text;
                    Emit(t, depth + 1, out);
                }
                return;
            }
        }
        out.push_back(token);
    }

    // Takes the rest of the line without its newline and leaves pos_ on that newline, so Run still
    // counts the line.
    std::string RestOfLine()
    {
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string::npos)
            end = text_.size();
        std::string rest = text_.substr(pos_, end - pos_);
        pos_ = end;
        return rest;
    }

    void Directive()
    {
        ++pos_;  // '#'
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
        std::size_t start = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_]))
            ++pos_;
        std::string word = text_.substr(start, pos_ - start);
        // #ifdef, #ifndef, #else and #endif are handled even inside a skipped group, so nesting
        // stays counted. #if and #elif are refused whether or not their group is skipped. Any
        // other directive in a skipped group is passed over unread.
        if (word == "ifdef" || word == "ifndef")
            OpenGroup(word);
        else if (word == "else")
            ElseGroup();
        else if (word == "endif")
            CloseGroup();
        else if (word == "if" || word == "elif")
            Fail("unsupported preprocessor line #" + word + " (only #ifdef and #ifndef)");
        else if (!Active())
            RestOfLine();  // a skipped group's other lines are not obeyed
        else if (word == "define")
            Define();
        else if (word == "include")
            Include();
        else
            Fail(word.empty() ? "malformed preprocessor line" : "unsupported preprocessor line #" + word);
    }

    // Conditional groups: #ifdef NAME / #ifndef NAME, an optional #else, and
    // #endif, nested, each closed in the file that opened it. The lines of a
    // group that is not taken are skipped unread, so one script can hold
    // lines that only another resource compiler understands.
    struct Group {
        // Which directive opened the group, kept for the messages about unclosed groups and a
        // second #else.
        std::string word;  // "ifdef" or "ifndef"
        int line = 0;
        // outerActive is whether the text around the group was active when it opened; taken is
        // whether the current branch is chosen; sawElse refuses a second #else.
        bool outerActive = true;
        bool taken = false;
        bool sawElse = false;
    };

    // Text is active only when every enclosing group is taken. outerActive carries that down, so a
    // group that is taken but lies inside a skipped one stays inactive.
    bool Active() const { return groups_.empty() || (groups_.back().outerActive && groups_.back().taken); }

    void OpenGroup(const std::string &word)
    {
        // The name after #ifdef is compared exactly as written, because LineTokens does not expand
        // defined names.
        std::vector<Token> tokens = LineTokens();
        if (tokens.size() != 1 || tokens[0].kind != TokenKind::Name)
            Fail("#" + word + " needs one name");
        Group group;
        group.word = word;
        group.line = line_;
        group.outerActive = Active();
        bool defined = pp_.defines.count(tokens[0].text) != 0;
        // For example, #ifndef X with X undefined takes the first branch, and a later #else
        // switches to the other.
        group.taken = word == "ifdef" ? defined : !defined;
        groups_.push_back(group);
    }

    void ElseGroup()
    {
        if (groups_.empty())
            Fail("#else without #ifdef or #ifndef");
        if (!LineTokens().empty())
            Fail("#else takes nothing after it");
        Group &group = groups_.back();
        if (group.sawElse)
            Fail("a second #else for the #" + group.word + " of line " + std::to_string(group.line));
        group.sawElse = true;
        // #else only flips taken and leaves outerActive alone, so an #else inside a skipped group
        // also stays skipped.
        group.taken = !group.taken;
    }

    void CloseGroup()
    {
        if (groups_.empty())
            Fail("#endif without #ifdef or #ifndef");
        if (!LineTokens().empty())
            Fail("#endif takes nothing after it");
        groups_.pop_back();
    }

    // Inside a group that is not taken: passes over one piece of a line that
    // is not a comment, a directive or white space (a quoted string whole, so
    // a comment mark inside it is not taken for a comment).
    void SkipInactive()
    {
        if (text_[pos_] == '"') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n')
                ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '"')
                ++pos_;
            return;
        }
        ++pos_;
    }

    // The tokens up to the end of the line (comments skipped); a directive
    // does not continue onto the next line.
    std::vector<Token> LineTokens()
    {
        std::vector<Token> tokens;
        // Stops at the newline without consuming it, leaving it for Run to count.
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            if (text_.compare(pos_, 2, "//") == 0) {
                RestOfLine();
                break;
            }
            if (text_.compare(pos_, 2, "/*") == 0) {
                std::size_t end = text_.find("*/", pos_ + 2);
                // A block comment in a directive must close before the line's newline, because
                // directives never continue onto the next line.
                if (end == std::string::npos || text_.find('\n', pos_) < end)
                    Fail("a comment in a preprocessor line must end on that line");
                pos_ = end + 2;
                continue;
            }
            if (c == '\\')
                Fail("preprocessor lines cannot be continued");
            Token token;
            if (!ReadToken(token))
                Fail(DescribeChar(c) + " is not allowed here");
            tokens.push_back(token);
        }
        return tokens;
    }

    void Define()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
        std::size_t start = pos_;
        if (pos_ >= text_.size() || !IsNameStart(text_[pos_]))
            Fail("#define needs a name");
        while (pos_ < text_.size() && IsNameChar(text_[pos_]))
            ++pos_;
        std::string name = text_.substr(start, pos_ - start);
        // The name is read character by character rather than through ReadToken, so a '(' directly
        // after it can be seen: #define F(x) is refused, while #define F (x) defines F as the
        // three tokens ( x ).
        if (pos_ < text_.size() && text_[pos_] == '(')
            Fail("macros with parameters are not supported");
        // The body is stored unexpanded and expanded at each use. An empty body makes the name
        // expand to nothing.
        std::vector<Token> body = LineTokens();
        auto it = pp_.defines.find(name);
        // Repeating a definition with the same tokens is allowed. SameTokens compares only kind
        // and text, so it makes no difference where the tokens were written.
        if (it != pp_.defines.end() && !SameTokens(it->second, body))
            Fail("'" + name + "' is already defined differently");
        pp_.defines[name] = std::move(body);
    }

    static bool SameTokens(const std::vector<Token> &a, const std::vector<Token> &b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].kind != b[i].kind || a[i].text != b[i].text)
                return false;
        return true;
    }

    void Include()
    {
        // This is tested before LineTokens runs, because ReadToken would reject '<' with a less
        // helpful message.
        std::size_t at = text_.find_first_not_of(" \t", pos_);
        if (at != std::string::npos && text_[at] == '<')
            Fail("#include needs one file name in double quotes (system headers are not read)");
        std::vector<Token> tokens = LineTokens();
        if (tokens.size() != 1 || tokens[0].kind != TokenKind::String)
            Fail("#include needs one file name in double quotes (system headers are not read)");
        if (pp_.includeDepth >= kMaxIncludeDepth)
            Fail("#include nested too deeply");
        // A relative name is resolved against this file's folder, and the nested Lexer gets the
        // header's own folder, so nested includes are relative to the file that names them.
        std::string path = JoinPath(baseDir_, tokens[0].text);
        std::string content = ReadWholeFile(path, Here());
        // A header is listed in inputs once it has been read and before its tokens are lexed, so
        // inputs keeps the order in which files were opened.
        pp_.inputs.push_back(path);
        ++pp_.includeDepth;
        Lexer(content, path, FolderOf(path), pp_, out_).Run();
        --pp_.includeDepth;
    }

    const std::string &text_;
    std::string file_;
    std::string baseDir_;
    Preprocessor &pp_;
    std::vector<Token> &out_;
    // pos_ indexes text_, and line_ is the 1-based line of pos_, raised only when a newline is
    // passed.
    std::size_t pos_ = 0;
    int line_ = 1;
    std::vector<Group> groups_;
};

}  // namespace

void LexText(const std::string &text, const std::string &fileName, const std::string &baseDir,
             Preprocessor &pp, std::vector<Token> &out)
{
    Lexer(text, fileName, baseDir, pp, out).Run();
}

std::string ReadWholeFile(const std::string &path, const SourcePlace &from)
{
    // The file is read in binary mode so its bytes reach the lexer unchanged; a \r before each
    // newline is then skipped as white space.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CompileError(from.file, from.line, "cannot read \"" + path + "\"");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw CompileError(from.file, from.line, "cannot read \"" + path + "\"");
    return buffer.str();
}

std::string FolderOf(const std::string &path)
{
    // Only '/' separates folders: "a/b.rc" gives "a", while both "b.rc" and "/x.rc" give "".
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string &folder, const std::string &name)
{
    // An empty folder, or a name that starts with '/', returns the name unchanged.
    if (folder.empty() || (!name.empty() && name[0] == '/'))
        return name;
    return folder + "/" + name;
}

}  // namespace vdrc
