/*
 * Parses the text of a maps file into the modules of a process. ParseMapsLine moves small Take
 * cursors along one line to split out its range, permissions, offset, device, inode and path.
 * ModulesFromMaps groups the lines by device text, inode and path into one span per file, widening
 * the span's range and noting any executable mapping. It then returns only the executable files,
 * sorted by base address. FileKey and FileSpan hold views into the text being parsed, so they are
 * valid only during the call.
 */
#include "platform/kernel/proc_maps.h"

#include <algorithm>
#include <array>
#include <sys/sysmacros.h>
#include <unordered_map>

namespace vdplat {

namespace {

// Hex digit values, -1 for anything else: lines are many and this is the
// hot part of a module snapshot after the kernel's own work.
constexpr auto kHexValue = [] {
    // Every entry starts at -1, so any byte other than a hex digit stops a number, including bytes
    // above 127.
    std::array<signed char, 256> table{};
    for (auto &v : table)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<signed char>(c - 'A' + 10);
    return table;
}();

bool TakeHex(std::string_view &text, unsigned long long &value)
{
    size_t i = 0;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        int digit = kHexValue[static_cast<unsigned char>(text[i])];
        if (digit < 0)
            break;
        // Sixteen digits fill 64 bits, so a seventeenth digit refuses the field instead of
        // shifting bits out.
        if (i >= 16)
            return false;  // more than 64 bits
        v = v << 4 | static_cast<unsigned>(digit);
    }
    // When no digit is read, neither the text nor `value` changes.
    if (i == 0)
        return false;
    value = v;
    text.remove_prefix(i);
    return true;
}

bool TakeDecimal(std::string_view &text, unsigned long long &value)
{
    size_t i = 0;
    unsigned long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // For any v up to this bound, v*10+9 still fits in 64 bits, so the next step cannot wrap.
        if (v > (~0ull - 9) / 10)
            return false;
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (i == 0)
        return false;
    value = v;
    text.remove_prefix(i);
    return true;
}

bool TakeChar(std::string_view &text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

void SkipSpaces(std::string_view &text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    text.remove_prefix(static_cast<size_t>(p - text.data()));
}

std::string_view TakeWord(std::string_view &text)
{
    size_t n = 0;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t')
        ++n;
    std::string_view word = text.substr(0, n);
    text.remove_prefix(n);
    return word;
}

// A file is told by its device text, inode and path together, so the same inode at another path
// counts as another module.
struct FileKey {
    std::string_view device;
    unsigned long long inode;
    std::string_view path;
    bool operator==(const FileKey &) const = default;
};

struct FileKeyHash {
    size_t operator()(const FileKey &k) const
    {
        // The device is compared by operator== but is not hashed.
        return std::hash<std::string_view>()(k.path) ^ (k.inode * 0x9E3779B97F4A7C15ull);
    }
};

struct FileSpan {
    ULONG_PTR low;
    ULONG_PTR high;
    bool executable;
    std::string_view path;
    FileIdentity identity;
};

// "fd:01" as stat encodes a device.
bool ParseDevice(std::string_view text, unsigned long long &device)
{
    unsigned long long major = 0, minor = 0;
    // For example, "fd:01" gives major 0xfd (253) and minor 1; text after the minor fails.
    if (!TakeHex(text, major) || !TakeChar(text, ':') || !TakeHex(text, minor) || !text.empty())
        return false;
    if (major > 0xffffffffull || minor > 0xffffffffull)
        return false;
    device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return true;
}

constexpr std::string_view kMemfdPrefix = "/memfd:";
constexpr std::string_view kDeletedSuffix = " (deleted)";

}  // namespace

bool IsMemoryFilePath(std::string_view path)
{
    return path.size() >= kMemfdPrefix.size() + kDeletedSuffix.size() && path.starts_with(kMemfdPrefix) &&
           path.ends_with(kDeletedSuffix);
}

bool ParseMapsLine(std::string_view line, MapsLine &out)
{
    unsigned long long start, end, offset, inode;
    // The line reads "start-end perms offset device inode path", with hex numbers and a decimal
    // inode.
    if (!TakeHex(line, start) || !TakeChar(line, '-') || !TakeHex(line, end) || !TakeChar(line, ' '))
        return false;
    // The permissions are exactly four characters and a space, such as "r-xp ".
    if (end < start || line.size() < 5 || line[4] != ' ')
        return false;
    for (int i = 0; i < 4; ++i)
        out.perms[i] = line[i];
    line.remove_prefix(5);
    if (!TakeHex(line, offset) || !TakeChar(line, ' '))
        return false;
    std::string_view device = TakeWord(line);
    // Here the device only needs a colon; it is turned into a number later, through ParseDevice.
    if (device.find(':') == std::string_view::npos || !TakeChar(line, ' '))
        return false;
    if (!TakeDecimal(line, inode))
        return false;
    // The inode must end at a blank or at the end of the line, so "123x" is refused.
    if (!line.empty() && line.front() != ' ' && line.front() != '\t')
        return false;
    // The path is the rest of the line and may hold spaces, such as a " (deleted)" suffix; it is
    // empty for an anonymous mapping.
    SkipSpaces(line);
    out.start = static_cast<ULONG_PTR>(start);
    out.end = static_cast<ULONG_PTR>(end);
    out.device = device;
    out.inode = inode;
    out.path = line;
    return true;
}

std::vector<ModuleInfo> ModulesFromMaps(std::string_view text)
{
    std::vector<FileSpan> files;
    std::unordered_map<FileKey, size_t, FileKeyHash> index;
    // When a line names the same file as the line before, the hash lookup is skipped.
    size_t last = SIZE_MAX;  // a file's mappings usually follow one another
    FileKey lastKey{};

    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

        MapsLine m;
        if (!ParseMapsLine(line, m) || m.path.empty() || m.path.front() != '/')
            continue;  // malformed, anonymous or a kernel area such as [vdso]
        FileKey key{m.device, m.inode, m.path};
        size_t at;
        if (last != SIZE_MAX && key == lastKey) {
            at = last;
        } else {
            auto [it, added] = index.try_emplace(key, files.size());
            if (added) {
                FileIdentity identity;
                identity.inode = m.inode;
                // When the device text does not parse, the identity stays unknown.
                identity.known = ParseDevice(m.device, identity.device);
                files.push_back(FileSpan{m.start, m.end, false, m.path, identity});
            }
            at = it->second;
        }
        FileSpan &f = files[at];
        // Mappings at 1000-2000 and 3000-5000 give a span of 1000-5000 with size 4000, the gap
        // included.
        f.low = std::min(f.low, m.start);
        f.high = std::max(f.high, m.end);
        // perms[2] is the execute flag.
        f.executable = f.executable || m.perms[2] == 'x';
        last = at;
        lastKey = key;
    }

    std::vector<ModuleInfo> modules;
    for (const FileSpan &f : files) {
        // A file with no executable mapping is not reported.
        if (!f.executable)
            continue;
        ModuleInfo info;
        info.baseAddress = f.low;
        info.size = f.high - f.low;
        info.path.assign(f.path);
        info.identity = f.identity;
        if (IsMemoryFilePath(f.path)) {
            // A memory file's name is any text, '/' included: it is named as
            // the memory file it is, never by the file its name may imitate.
            info.name.assign(f.path.substr(1));
        } else {
            // The path begins with '/', so rfind always finds a slash.
            size_t slash = f.path.rfind('/');
            info.name.assign(f.path.substr(slash + 1));
        }
        modules.push_back(std::move(info));
    }
    // A stable sort keeps files with equal base addresses in the order the text first named them.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const ModuleInfo &a, const ModuleInfo &b) { return a.baseAddress < b.baseAddress; });
    return modules;
}

}  // namespace vdplat
