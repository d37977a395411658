#include "platform/registry/registry_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdplat {

namespace {

std::atomic<RegistryWriteFault> g_writeFault{RegistryWriteFault::None};

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string ParentFolder(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path as part of a line on standard error: control bytes as '?', cut
// when long.
std::string Shown(const std::string &path)
{
    std::string shown;
    for (char c : path) {
        if (shown.size() >= 300) {
            shown += "...";
            break;
        }
        unsigned char byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return shown;
}

// Why a settings folder or file is refused, said in one line on standard
// error by the reader or the writer it stops (a quiet reader says nothing).
enum class Use { Read, QuietRead, Write };

const char kIsLink[] = "is a symbolic link, which is not followed";
const char kNotOurs[] = "belongs to another user";

void SayRefused(Use use, const std::string &path, const char *why)
{
    if (use == Use::QuietRead)
        return;
    std::fprintf(stderr, "vindrel: settings %s: %s %s\n", use == Use::Read ? "not read" : "not saved",
                 Shown(path).c_str(), why);
    std::fflush(stderr);
}

bool OwnedByUs(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_uid == geteuid();
}

// Whether a new folder may be made in the folder `fd` (named `path`): only in
// a folder of the user the program runs as, so that root run with another
// user's environment leaves nothing of its own among that user's files. The
// config folder may be a link, as the user names it; then the link must be
// the user's too.
bool OursToMakeIn(int fd, const std::string &path)
{
    struct stat info;
    if (!OwnedByUs(fd) ||
        (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != geteuid())) {
        SayRefused(Use::Write, path, kNotOurs);
        return false;
    }
    return true;
}

// A folder `name` in `fd`, made (mode 0700) when missing, never through a
// link in its place. A descriptor, or -1 with errno set.
int MakeAndOpenFolder(int fd, const std::string &name)
{
    if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The config folder, made with its missing parents when missing, each new
// one made only in a folder of the user's. A descriptor, or -1 with errno set.
int OpenOrMakeConfigFolder(const std::string &folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || folder.empty() || folder[0] != '/')
        return fd;
    std::string there = folder;
    while ((fd = open(there.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        if (errno != ENOENT || there == "/")
            return -1;
        there = ParentFolder(there);
    }
    if (!OursToMakeIn(fd, there)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    std::size_t at = there == "/" ? 1 : there.size() + 1;
    while (at < folder.size()) {
        std::size_t end = folder.find('/', at);
        if (end == std::string::npos)
            end = folder.size();
        std::string name = folder.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        int next = MakeAndOpenFolder(fd, name);
        int error = errno;
        close(fd);
        if (next < 0) {
            errno = error;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// The settings folder (the file's), reached from the config folder above it
// without following a link in its place, and only when it is the user's; for
// writing it is made when missing. A descriptor, or -1 with errno set
// (EACCES for a folder refused, which is said on standard error).
int OpenSettingsFolder(const std::string &filePath, Use use)
{
    std::string folder = ParentFolder(filePath);
    std::string config = ParentFolder(folder);
    std::string name = LastName(folder);
    int configFd = use == Use::Write ? OpenOrMakeConfigFolder(config)
                                     : open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (configFd < 0)
        return -1;
    int fd = openat(configFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && use == Use::Write) {
        if (!OursToMakeIn(configFd, config)) {
            close(configFd);
            errno = EACCES;
            return -1;
        }
        fd = MakeAndOpenFolder(configFd, name);
    }
    if (fd < 0) {
        int error = errno;
        struct stat info;
        if ((error == ELOOP || error == ENOTDIR) && fstatat(configFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            SayRefused(use, folder, kIsLink);
            error = EACCES;
        }
        close(configFd);
        errno = error;
        return -1;
    }
    close(configFd);
    if (!OwnedByUs(fd)) {
        SayRefused(use, folder, kNotOurs);
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

LSTATUS CodeForErrno(int error)
{
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string RegistryFilePath()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base
    // directory rules say.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return {};
        folder = home + "/.config";
    }
    return folder + "/vindrel/registry.reg";
}

std::optional<std::string> ReadRegistryFile(const std::string &path, bool quiet)
{
    if (path.empty())
        return std::nullopt;
    Use use = quiet ? Use::QuietRead : Use::Read;
    int folderFd = OpenSettingsFolder(path, use);
    if (folderFd < 0)
        return std::nullopt;
    // Non-blocking, so a FIFO in the file's place cannot hang the reader.
    int fd = openat(folderFd, LastName(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        SayRefused(use, path, kIsLink);
    close(folderFd);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > kMaxRegistryFileBytes) {
        close(fd);
        return std::nullopt;
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > kMaxRegistryFileBytes) {  // grew while we read
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return text;
}

LSTATUS WriteRegistryFile(const std::string &path, const std::string &text)
{
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    int folderFd = OpenSettingsFolder(path, Use::Write);
    if (folderFd < 0)
        return CodeForErrno(errno);

    // The temporary file is made new (never an existing file or link) in the
    // folder held, and renamed within it: a link in the file's place is
    // replaced, never followed.
    std::string name = LastName(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06lx", static_cast<unsigned long>(random()) & 0xFFFFFFUL);
        temporary = name + suffix;
        fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        int error = errno;
        close(folderFd);
        return CodeForErrno(error);
    }

    RegistryWriteFault fault = g_writeFault.load();
    bool ok;
    if (fault == RegistryWriteFault::PartialTemporary) {
        WriteAll(fd, text.data(), text.size() / 2);
        errno = EIO;
        ok = false;
    } else {
        ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    }
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && fault == RegistryWriteFault::BeforeRename) {
        ok = false;
        error = EIO;
    }
    if (ok && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlinkat(folderFd, temporary.c_str(), 0);
        close(folderFd);
        return CodeForErrno(error);
    }
    // The rename itself is only durable once the folder is on disk.
    fsync(folderFd);
    close(folderFd);
    return ERROR_SUCCESS;
}

void SetRegistryWriteFault(RegistryWriteFault stage)
{
    g_writeFault.store(stage);
}

}  // namespace vdplat
