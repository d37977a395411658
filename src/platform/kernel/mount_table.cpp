#include "platform/kernel/mount_table.h"

#include "platform/kernel/proc_file.h"

#include <array>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vdplat {

namespace {

// A machine with many containers lists thousands of mounts; a table past
// this is not read whole, and every path then counts as one that may not
// answer.
constexpr std::size_t kMountInfoLimit = 16u << 20;

struct MountTable {
    std::mutex lock;
    std::string path;  // empty: /proc/self/mountinfo
    int fd = -1;       // kept open: poll says when the table changed
    unsigned long long space = 0;  // the mount namespace `fd` reads (its inode)
    bool read = false;
    bool readable = false;
    std::vector<std::string> quietPoints;  // mount points that may not answer
};

MountTable &Table()
{
    static MountTable table;
    return table;
}

std::string_view NextField(std::string_view &line)
{
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    std::size_t end = line.find(' ');
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

// The kernel writes a space, tab, newline or backslash in a path as a
// backslash and three octal digits.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](std::size_t at, char high) { return field[at] >= '0' && field[at] <= high; };
        if (field[i] == '\\' && field.size() - i >= 4 && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool ParseDevice(std::string_view field, unsigned long long &device)
{
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == field.size())
        return false;
    unsigned long long part[2] = {0, 0};
    std::string_view halves[2] = {field.substr(0, colon), field.substr(colon + 1)};
    for (int h = 0; h < 2; ++h) {
        if (halves[h].size() > 10)
            return false;
        for (char c : halves[h]) {
            if (c < '0' || c > '9')
                return false;
            part[h] = part[h] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    if (part[0] > 0xFFFFFFFFull || part[1] > 0xFFFFFFFFull)
        return false;
    device = makedev(static_cast<unsigned>(part[0]), static_cast<unsigned>(part[1]));
    return true;
}

// Splits an absolute path into its names; false for anything the kernel
// would not give (relative, "." or "..").
bool SplitPath(std::string_view path, std::vector<std::string_view> &names)
{
    names.clear();
    if (path.empty() || path[0] != '/')
        return false;
    while (!path.empty()) {
        std::size_t start = path.find_first_not_of('/');
        if (start == std::string_view::npos)
            break;
        path.remove_prefix(start);
        std::size_t end = path.find('/');
        std::string_view name = path.substr(0, end);
        if (name == "." || name == "..")
            return false;
        names.push_back(name);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    }
    return true;
}

// True when the folder `point` is `path` or one of its folders.
bool Contains(std::string_view point, const std::vector<std::string_view> &pathNames,
              std::vector<std::string_view> &pointNames)
{
    if (!SplitPath(point, pointNames) || pointNames.size() > pathNames.size())
        return false;
    for (std::size_t i = 0; i < pointNames.size(); ++i)
        if (pointNames[i] != pathNames[i])
            return false;
    return true;
}

// Reads the table again when it changed since the last look (or was never
// read). Called with the lock held.
void RefreshTable(MountTable &table)
{
    // A descriptor reads the table of the namespace it was opened in: one
    // opened before this process moved to another is opened again.
    struct stat space {};
    if (table.path.empty() && stat("/proc/self/ns/mnt", &space) == 0 && space.st_ino != table.space &&
        table.fd >= 0) {
        close(table.fd);
        table.fd = -1;
    }
    table.space = space.st_ino;
    if (table.fd < 0) {
        const char *path = table.path.empty() ? "/proc/self/mountinfo" : table.path.c_str();
        table.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        table.read = false;
    }
    if (table.fd >= 0 && table.read && table.path.empty()) {
        // The kernel marks the table's file with POLLPRI once a mount came
        // or went since it was last read.
        pollfd watch{table.fd, POLLPRI, 0};
        if (poll(&watch, 1, 0) == 0)
            return;
    }
    table.read = true;
    table.quietPoints.clear();
    std::string text;  // read only now and then: not kept between reads
    table.readable = table.fd >= 0 && ReadProcDescriptor(table.fd, text, kMountInfoLimit, false) == 0 &&
                     text.size() < kMountInfoLimit;
    if (!table.readable)
        return;
    for (const MountEntry &entry : ParseMountInfo(text))
        if (IsFileSystemThatMayNotAnswer(entry.type))
            table.quietPoints.push_back(entry.point);
}

}  // namespace

bool IsFileSystemThatMayNotAnswer(std::string_view type)
{
    // "fuse" and "fuseblk" themselves, and "fuse.NAME" for every FUSE file
    // system that names itself (sshfs, rclone, a desktop's file sharing).
    if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse."))
        return true;
    static constexpr std::array<std::string_view, 21> kOthers = {
        "nfs",    "nfs4",      "cifs",    "smb3",   "smbfs",  "ncpfs", "9p",
        "ceph",   "afs",       "coda",    "virtiofs", "lustre", "gfs2", "ocfs2",
        "glusterfs", "orangefs", "pvfs2", "beegfs", "gpfs",   "davfs", "autofs",
    };
    for (std::string_view other : kOthers)
        if (type == other)
            return true;
    return false;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        NextField(line);  // mount id
        NextField(line);  // parent id
        MountEntry entry;
        if (!ParseDevice(NextField(line), entry.device))
            continue;
        NextField(line);  // root of the mount within its file system
        std::string_view point = NextField(line);
        if (point.empty() || point[0] != '/')
            continue;
        NextField(line);  // mount options
        std::string_view field;
        while (!(field = NextField(line)).empty() && field != "-") {
        }
        if (field != "-")
            continue;
        std::string_view type = NextField(line);
        if (type.empty())
            continue;
        entry.point = Unescape(point);
        entry.type = Unescape(type);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool PathMayNotAnswer(std::string_view path)
{
    std::vector<std::string_view> pathNames;
    if (!SplitPath(path, pathNames))
        return true;
    MountTable &table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    RefreshTable(table);
    if (!table.readable)
        return true;
    std::vector<std::string_view> pointNames;
    for (const std::string &point : table.quietPoints)
        if (Contains(point, pathNames, pointNames))
            return true;
    return false;
}

void SetMountInfoPathForTests(const std::string &path)
{
    MountTable &table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    if (table.fd >= 0)
        close(table.fd);
    table.fd = -1;
    table.path = path;
    table.read = false;
}

}  // namespace vdplat
