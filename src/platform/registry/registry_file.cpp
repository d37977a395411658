#include "platform/registry/registry_file.h"

#include <atomic>
#include <cerrno>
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
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, new folders private to the user.
bool MakeFolders(const std::string &folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (folder.empty() || folder[0] != '/')
        return false;
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string part = folder.substr(0, end);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

std::optional<std::string> ReadRegistryFile(const std::string &path)
{
    if (path.empty())
        return std::nullopt;
    // Non-blocking, so a FIFO in the file's place cannot hang the reader.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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
    std::string folder = ParentFolder(path);
    if (!MakeFolders(folder))
        return CodeForErrno(errno);

    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return CodeForErrno(errno);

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
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return CodeForErrno(error);
    }

    // The rename itself is only durable once the folder is on disk.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return ERROR_SUCCESS;
}

void SetRegistryWriteFault(RegistryWriteFault stage)
{
    g_writeFault.store(stage);
}

}  // namespace vdplat
