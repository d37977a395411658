#include "platform/version/package_status.h"

namespace version {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Field names are matched ignoring the case of A-Z, as the format says.
bool NameIs(std::string_view name, std::string_view wanted)
{
    if (name.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        char a = name[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        char b = wanted[i];
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cut where a character begins: a UTF-8 character that would lose its last
// bytes is left out whole, so that what is kept ends in a whole character.
// Bytes that are not UTF-8 are cut where the limit falls.
std::string Kept(std::string_view value)
{
    std::size_t cut = kMaxStatusValueBytes;
    if (value.size() <= cut)
        return std::string(value);
    if (IsContinuation(value[cut])) {
        std::size_t start = cut;
        while (start > 0 && cut - start < 3 && IsContinuation(value[start]))
            start--;
        if (static_cast<unsigned char>(value[start]) >= 0xC0)
            cut = start;
    }
    return std::string(value.substr(0, cut));
}

// The third word of "want flag state".
std::string StateWord(std::string_view value)
{
    for (int word = 0; word < 2; word++) {
        std::size_t space = value.find_first_of(" \t");
        if (space == std::string_view::npos)
            return "";
        value = Trim(value.substr(space));
    }
    std::size_t end = value.find_first_of(" \t");
    return Kept(value.substr(0, end));
}

void Store(StatusEntry &entry, std::string_view name, std::string_view value)
{
    if (NameIs(name, "Package"))
        entry.name = Kept(value);
    else if (NameIs(name, "Architecture"))
        entry.architecture = Kept(value);
    else if (NameIs(name, "Multi-Arch"))
        entry.multiArchSame = value == "same";
    else if (NameIs(name, "Status"))
        entry.state = StateWord(value);
    else if (NameIs(name, "Version"))
        entry.version = Kept(value);
    else if (NameIs(name, "Description"))
        entry.synopsis = Kept(value);  // the rest of the line: the short description
}

}  // namespace

bool ForEachStatusEntry(std::string_view text, const std::function<bool(StatusEntry &)> &visit)
{
    StatusEntry entry;
    bool inParagraph = false;
    auto finish = [&] {
        bool goOn = true;
        if (inParagraph && !entry.name.empty())
            goOn = visit(entry);
        entry = StatusEntry{};
        inParagraph = false;
        return goOn;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (Trim(line).empty()) {
            if (!finish())
                return false;
            continue;
        }
        inParagraph = true;
        if (IsBlank(line.front()))
            continue;  // a continuation line: the long description, conffiles, ...
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;  // not a field: skipped
        Store(entry, Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return finish();
}

std::vector<StatusEntry> ParseStatusText(std::string_view text)
{
    std::vector<StatusEntry> entries;
    ForEachStatusEntry(text, [&](StatusEntry &entry) {
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

bool StateHasFilesOnDisk(std::string_view state)
{
    return state == "installed" || state == "unpacked" || state == "half-configured" ||
           state == "triggers-awaited" || state == "triggers-pending";
}

}  // namespace version
