// A FUSE file system for the tests that stops answering on request, as one
// whose server hung or whose host went away:
//
//   frozen_fs MOUNTPOINT NAME=SOURCE...
//
// serves the bytes of each SOURCE (read at start) as the read-only,
// executable file /NAME. After SIGUSR1 every request it takes is held and
// never answered; a line "held OPERATION" on standard output tells each one.
// Frozen, it gives up after 60 s and exits, which fails every request still
// waiting, so a test that waited on it ends instead of hanging for good.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ServedFile {
    std::string name;
    std::string bytes;
};
std::vector<ServedFile> g_files;
volatile sig_atomic_t g_frozen = 0;
constexpr unsigned kGiveUpSeconds = 60;

void Freeze(int)
{
    if (!g_frozen)
        alarm(kGiveUpSeconds);  // SIGALRM's default action ends the server
    g_frozen = 1;
}

void HoldIfFrozen(const char *operation)
{
    if (!g_frozen)
        return;
    char line[64];
    int length = std::snprintf(line, sizeof line, "held %s\n", operation);
    if (length > 0 && write(STDOUT_FILENO, line, static_cast<size_t>(length)) < 0) {
        // nobody reads: hold all the same
    }
    for (;;)
        pause();
}

const ServedFile *FindFile(const char *path)
{
    for (const ServedFile &file : g_files)
        if (path[0] == '/' && file.name == path + 1)
            return &file;
    return nullptr;
}

void *Init(fuse_conn_info *, fuse_config *config)
{
    // Nothing cached for long: every look at a name or its attributes after
    // the freeze must reach the server, as it would after a while.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->kernel_cache = 1;  // pages read before the freeze stay for the running program
    return nullptr;
}

int GetAttr(const char *path, struct stat *out, fuse_file_info *)
{
    HoldIfFrozen("getattr");
    std::memset(out, 0, sizeof *out);
    if (std::strcmp(path, "/") == 0) {
        out->st_mode = S_IFDIR | 0755;
        out->st_nlink = 2;
        return 0;
    }
    const ServedFile *file = FindFile(path);
    if (file == nullptr)
        return -ENOENT;
    out->st_mode = S_IFREG | 0755;
    out->st_nlink = 1;
    out->st_size = static_cast<off_t>(file->bytes.size());
    return 0;
}

int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    HoldIfFrozen("readdir");
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const ServedFile &file : g_files)
        fill(buffer, file.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char *path, fuse_file_info *info)
{
    HoldIfFrozen("open");
    if (FindFile(path) == nullptr)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    info->keep_cache = 1;
    return 0;
}

int Read(const char *path, char *out, size_t size, off_t offset, fuse_file_info *)
{
    HoldIfFrozen("read");
    const ServedFile *file = FindFile(path);
    if (file == nullptr)
        return -ENOENT;
    if (offset < 0 || static_cast<size_t>(offset) >= file->bytes.size())
        return 0;
    size_t count = std::min(size, file->bytes.size() - static_cast<size_t>(offset));
    std::memcpy(out, file->bytes.data() + offset, count);
    return static_cast<int>(count);
}

bool ReadSource(const char *path, std::string &out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(got));
    close(fd);
    return got == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: frozen_fs MOUNTPOINT NAME=SOURCE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        ServedFile file;
        if (equals == nullptr || equals == argv[i] || !ReadSource(equals + 1, file.bytes)) {
            std::fprintf(stderr, "frozen_fs: cannot serve %s\n", argv[i]);
            return 2;
        }
        file.name.assign(argv[i], static_cast<size_t>(equals - argv[i]));
        g_files.push_back(std::move(file));
    }
    struct sigaction freeze {};
    freeze.sa_handler = Freeze;
    sigaction(SIGUSR1, &freeze, nullptr);

    static fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    // One thread: a held request holds every later one too.
    char self[] = "frozen_fs", foreground[] = "-f", single[] = "-s", option[] = "-o";
    char options[] = "fsname=frozen,subtype=frozen,allow_other,ro";
    char *fuseArgv[] = {self, argv[1], foreground, single, option, options, nullptr};
    return fuse_main(6, fuseArgv, &operations, nullptr);
}
