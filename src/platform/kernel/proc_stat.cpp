/*
 * Parses one /proc/PID/stat line into ProcStat. The id is read before the first '(' and the name
 * up to the last ')'; FieldReader then yields the fields after that ')' one at a time, and
 * ParseProcStat counts them from field 3, storing only those the Field numbering names, each
 * checked by ParseUnsigned or ParseSigned against its range.
 */
#include "platform/kernel/proc_stat.h"

#include <climits>

namespace vdplat {

namespace {

// Fields are separated by single spaces; a run of them is tolerated.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : m_text(text) {}

    std::string_view Next()
    {
        // Newlines count as separators too, so a trailing newline ends the line; an empty result
        // means no field is left.
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n'))
            m_pos++;
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != ' ' && m_text[m_pos] != '\n')
            m_pos++;
        return m_text.substr(start, m_pos - start);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool ParseUnsigned(std::string_view field, unsigned long long limit, unsigned long long &value)
{
    if (field.empty())
        return false;
    unsigned long long result = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Keeps result * 10 + digit within limit: with limit 19, "19" passes but "20" stops at its
        // second digit, since 2 > (19 - 0) / 10.
        if (result > (limit - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

// Small signed fields only (nice): the magnitude is bounded by the range.
bool ParseSigned(std::string_view field, long long low, long long high, long long &value)
{
    bool negative = !field.empty() && field[0] == '-';
    if (negative)
        field.remove_prefix(1);
    unsigned long long magnitude = 0;
    // A negative value may reach -low and a positive one high: with -20 and 19, "-20" parses,
    // while "-21", "20", a bare "-" and a leading '+' do not.
    unsigned long long limit = static_cast<unsigned long long>(negative ? -low : high);
    if (!ParseUnsigned(field, limit, magnitude))
        return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Numbering as the kernel documents it: 1 pid, 2 name, 3 state, ...
enum Field {
    // The loop visits every number from kState to kPolicy, so only these values matter, not the
    // order they are listed in.
    kState = 3,
    kParent = 4,
    kFlags = 9,
    kNice = 19,
    kUserTime = 14,
    kSystemTime = 15,
    kThreads = 20,
    kStartTime = 22,
    kCodeStart = 26,
    kCodeEnd = 27,
    kStackStart = 28,
    kPolicy = 41,
};

}  // namespace

bool ParseProcStat(std::string_view text, ProcStat &out)
{
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;

    unsigned long long number = 0;
    std::string_view idText = text.substr(0, open);
    // Only trailing spaces are trimmed; any other byte, a leading space included, makes the id
    // fail.
    while (!idText.empty() && idText.back() == ' ')
        idText.remove_suffix(1);
    if (!ParseUnsigned(idText, UINT_MAX, number))
        return false;
    out.processId = static_cast<DWORD>(number);
    out.name.assign(text.substr(open + 1, close - open - 1));

    // Set before the loop so that a line ending after the start time leaves them at these
    // defaults.
    out.codeStart = out.codeEnd = out.stackStart = 0;
    out.policy = -1;
    FieldReader fields(text.substr(close + 1));
    for (int index = kState; index <= kPolicy; index++) {
        std::string_view field = fields.Next();
        // An empty field is the end of the line: before the start time the line is rejected; among
        // the three addresses, those already stored are cleared so none is half-known; after them
        // only the policy stays -1.
        if (field.empty()) {
            if (index <= kStartTime)
                return false;
            if (index <= kStackStart)
                out.codeStart = out.codeEnd = out.stackStart = 0;  // all or none
            break;
        }
        long long signedValue = 0;
        switch (index) {
        case kState:
            if (field.size() != 1)
                return false;
            out.state = field[0];
            break;
        case kParent:
            if (!ParseUnsigned(field, UINT_MAX, number))
                return false;
            out.parentId = static_cast<DWORD>(number);
            break;
        case kFlags:
            if (!ParseUnsigned(field, UINT_MAX, number))
                return false;
            out.flags = static_cast<unsigned>(number);
            break;
        case kNice:
            if (!ParseSigned(field, -20, 19, signedValue))
                return false;
            out.nice = static_cast<int>(signedValue);
            break;
        case kThreads:
            if (!ParseUnsigned(field, UINT_MAX, number))
                return false;
            out.threadCount = static_cast<DWORD>(number);
            break;
        case kUserTime:
        case kSystemTime:
            if (!ParseUnsigned(field, ULLONG_MAX, number))
                return false;
            (index == kUserTime ? out.userTime : out.systemTime) = number;
            break;
        case kStartTime:
            if (!ParseUnsigned(field, ULLONG_MAX, number))
                return false;
            out.startTime = number;
            break;
        case kCodeStart:
        case kCodeEnd:
        case kStackStart:
            if (!ParseUnsigned(field, ULLONG_MAX, number))
                return false;
            (index == kCodeStart ? out.codeStart : index == kCodeEnd ? out.codeEnd : out.stackStart) = number;
            break;
        case kPolicy:
            // Bounded to int's range so the cast below keeps the value.
            if (!ParseUnsigned(field, 0x7FFFFFFF, number))
                return false;
            out.policy = static_cast<int>(number);
            break;
        default:
            // Each skipped field still takes one Next call, which keeps the index in step with the
            // field numbering.
            break;  // fields the layer does not use are skipped unread
        }
    }
    return true;
}

}  // namespace vdplat
