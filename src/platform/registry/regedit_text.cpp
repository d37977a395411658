/*
 * Converts a Hive to REGEDIT4 text and back. FormatRegeditText writes the header, then a bracketed
 * key line for each key that holds values, and one line per value, where AppendValue picks the
 * quoted text, dword or hex form and folds long hex lists. ParseRegeditText checks the header,
 * then walks physical lines with NextLine: blank and ';' lines are skipped, a key line sets the
 * current path, and a value line, joined with its backslash continuations, is read by
 * ReadValueLine and stored with SetValue under the last key seen. Any line that fails to read
 * makes the whole parse return nullopt.
 */
#include "platform/registry/regedit_text.h"

#include <cstdio>

namespace vdplat {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
// Hex lines are folded so that none is longer than this, backslash included.
constexpr std::size_t kLineLimit = 80;

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void AppendHexByte(std::string &out, unsigned byte)
{
    // Lowercase, high nibble first: byte 0x0A is written "0a".
    static const char digits[] = "0123456789abcdef";
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

void AppendQuoted(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Every other control byte, and DEL, becomes \xHH, an escape ReadQuoted reads back;
            // bytes 0x80 and up pass through unchanged.
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                AppendHexByte(out, byte);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A REG_SZ value is written as text only when reading the text back gives
// exactly its bytes: one terminator, at the end, and no other.
bool HoldsPlainText(const RegistryValue &value)
{
    // An empty REG_SZ, or one without a final zero, falls through to the hex(N) form.
    if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0)
        return false;
    for (std::size_t i = 0; i + 1 < value.data.size(); ++i)
        if (value.data[i] == 0)
            return false;
    return true;
}

void AppendValue(std::string &out, const RegistryValue &value)
{
    // Folding measures from where this value's line starts, not from the start of the whole text.
    std::size_t lineStart = out.size();
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';

    if (HoldsPlainText(value)) {
        // The terminator is left out here; ReadValueLine appends it again when reading.
        AppendQuoted(out, std::string_view(reinterpret_cast<const char *>(value.data.data()),
                                           value.data.size() - 1));
        out += '\n';
        return;
    }
    // The bytes are little-endian: data 78,56,34,12 is written dword:12345678. The top byte is
    // cast to unsigned before its shift of 24, so the shift cannot reach the sign bit of int.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char text[16];
        unsigned number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<unsigned>(value.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out += text;
        out += '\n';
        return;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        char text[24];
        // The type is written in hex, the base ReadHexNumber reads it back in.
        std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
        out += text;
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Room for "xx," and the folding backslash.
        if (out.size() - lineStart + 4 > kLineLimit) {
            out += "\\\n  ";
            // The two indenting blanks count toward the new line's length.
            lineStart = out.size() - 2;
        }
        AppendHexByte(out, value.data[i]);
        if (i + 1 < value.data.size())
            out += ',';
    }
    out += '\n';
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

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

void SkipBlanks(std::string_view &s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
}

// Reads a quoted text at the front of s, escapes resolved; s moves past it.
bool ReadQuoted(std::string_view &s, std::string &out, std::size_t limit)
{
    // On failure s may be left partly consumed; callers then give up on the whole line.
    if (s.empty() || s.front() != '"')
        return false;
    s.remove_prefix(1);
    while (!s.empty()) {
        char c = s.front();
        s.remove_prefix(1);
        if (c == '"')
            return true;
        if (c == '\\') {
            if (s.empty())
                return false;
            char e = s.front();
            s.remove_prefix(1);
            switch (e) {
            case '\\': c = '\\'; break;
            case '"': c = '"'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'x': {
                // Exactly two hex digits must follow \x.
                if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0)
                    return false;
                c = static_cast<char>(HexDigit(s[0]) * 16 + HexDigit(s[1]));
                s.remove_prefix(2);
                break;
            }
            default: return false;
            }
        }
        // The limit counts decoded characters, so an escape counts as one.
        if (out.size() >= limit)
            return false;
        out += c;
    }
    return false;  // no closing quote
}

bool ReadHexNumber(std::string_view &s, DWORD &number)
{
    std::size_t digits = 0;
    number = 0;
    while (!s.empty() && HexDigit(s.front()) >= 0) {
        // Nine or more digits would not fit in 32 bits. "dword:" with no digits fails because
        // digits stays 0.
        if (++digits > 8)
            return false;
        number = (number << 4) | static_cast<DWORD>(HexDigit(s.front()));
        s.remove_prefix(1);
    }
    return digits > 0;
}

// "a2,00,ff": bytes of one or two hex digits, blanks allowed around them.
bool ReadByteList(std::string_view s, std::vector<BYTE> &out)
{
    // Nothing after "hex:" reads as zero bytes, the form AppendValue writes for an empty value.
    SkipBlanks(s);
    if (s.empty())
        return true;
    for (;;) {
        SkipBlanks(s);
        int high = s.empty() ? -1 : HexDigit(s.front());
        if (high < 0)
            return false;
        s.remove_prefix(1);
        int byte = high;
        // A single digit is a whole byte: "a" reads as 0x0a.
        if (!s.empty() && HexDigit(s.front()) >= 0) {
            byte = high * 16 + HexDigit(s.front());
            s.remove_prefix(1);
        }
        if (out.size() >= kMaxValueBytes)
            return false;
        out.push_back(static_cast<BYTE>(byte));
        SkipBlanks(s);
        if (s.empty())
            return true;
        if (s.front() != ',')
            return false;
        s.remove_prefix(1);
    }
}

bool ReadValueLine(std::string_view line, RegistryValue &value)
{
    // The caller only passes lines that start with '"' or '@', so front() is safe here.
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else if (!ReadQuoted(line, value.name, kMaxValueNameChars)) {
        return false;
    }
    if (line.empty() || line.front() != '=')
        return false;
    line.remove_prefix(1);

    if (!line.empty() && line.front() == '"') {
        std::string text;
        // The closing quote must end the line: any text after it fails. The limit leaves room for
        // the terminator pushed below.
        if (!ReadQuoted(line, text, kMaxValueBytes - 1) || !line.empty())
            return false;
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
        return true;
    }
    if (line.starts_with("dword:")) {
        line.remove_prefix(6);
        DWORD number;
        if (!ReadHexNumber(line, number) || !line.empty())
            return false;
        value.type = REG_DWORD;
        value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                      static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (line.starts_with("hex:")) {
        line.remove_prefix(4);
        value.type = REG_BINARY;
        return ReadByteList(line, value.data);
    }
    if (line.starts_with("hex(")) {
        line.remove_prefix(4);
        // The type number is read straight into value.type, and it must be followed by "):".
        if (!ReadHexNumber(line, value.type) || !line.starts_with("):"))
            return false;
        line.remove_prefix(2);
        return ReadByteList(line, value.data);
    }
    return false;
}

bool ReadKeyLine(std::string_view line, std::string &path)
{
    // The caller has already seen '[' at the front.
    if (line.size() < 2 || line.back() != ']')
        return false;
    line = line.substr(1, line.size() - 2);
    if (line.size() < kRoot.size() || !SameRegistryName(line.substr(0, kRoot.size()), kRoot))
        return false;
    line.remove_prefix(kRoot.size());
    // "[HKEY_CURRENT_USER]" alone names the root and gives the empty path.
    if (line.empty()) {
        path.clear();
        return true;
    }
    if (line.front() != '\\')
        return false;
    line.remove_prefix(1);
    if (!IsValidKeyPath(line))
        return false;
    path.assign(line);
    return true;
}

// The next physical line, without its line break, a carriage return before
// it, or blanks at its end.
std::string_view NextLine(std::string_view &text)
{
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no line break takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blanks after a folding backslash are stripped too, so the backslash is still the last
    // character.
    while (!line.empty() && (line.back() == '\r' || IsBlank(line.back())))
        line.remove_suffix(1);
    return line;
}

}  // namespace

std::string FormatRegeditText(const Hive &hive)
{
    std::string out;
    out += kHeader;
    out += "\n\n";
    for (const RegistryKey &key : hive.keys) {
        // A key with no values is not written, so it does not appear when the text is read back.
        if (key.values.empty())
            continue;
        out += '[';
        out += kRoot;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += "]\n";
        for (const RegistryValue &value : key.values)
            AppendValue(out, value);
        out += '\n';
    }
    return out;
}

std::optional<Hive> ParseRegeditText(std::string_view text)
{
    // Text holding a NUL byte is refused whole.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // After its carriage return and trailing blanks are stripped, the first line must equal the
    // header exactly.
    if (NextLine(text) != kHeader)
        return std::nullopt;

    Hive hive;
    std::string keyPath;
    bool inKey = false;
    while (!text.empty()) {
        std::string_view physical = NextLine(text);
        if (physical.empty() || physical.front() == ';')
            continue;
        if (physical.front() == '[') {
            if (!ReadKeyLine(physical, keyPath))
                return std::nullopt;
            inKey = true;
            continue;
        }
        // A value line before any key line, or a line that starts with anything else, makes the
        // file damaged.
        if (!inKey || (physical.front() != '"' && physical.front() != '@'))
            return std::nullopt;

        // A folded hex list ends each of its lines but the last in '\'.
        std::string line(physical);
        // Each continuation loses its leading blanks before it is joined, which removes the
        // two-blank indent AppendValue writes. A backslash on the last line, with nothing after
        // it, fails.
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            if (text.empty())
                return std::nullopt;
            std::string_view more = NextLine(text);
            SkipBlanks(more);
            line += more;
        }
        RegistryValue value;
        if (!ReadValueLine(line, value))
            return std::nullopt;
        // The value is stored under the path of the most recent key line.
        SetValue(hive, keyPath, std::move(value));
    }
    return hive;
}

}  // namespace vdplat
