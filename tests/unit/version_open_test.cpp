// What the description lookup opens. Paths come from other users' processes:
// a path that passes through a symlink, or names a FIFO or a device, is
// refused without the target ever being opened. A FIFO's writer shows
// whether anyone opened it.
#include "platform/kernel/mount_table.h"
#include "platform/version/package_lookup.h"
#include "support/children.h"
#include "support/open_descriptors.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void IgnoreSignal(int) {}

// A thread blocked in a blocking open of the FIFO for writing, which returns
// only once someone opens the FIFO for reading. Asked afterwards, the thread
// is interrupted: its open fails with EINTR unless a reader came first.
class FifoWatch {
public:
    explicit FifoWatch(const std::string &fifo) : fifo_(fifo)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = IgnoreSignal;  // no SA_RESTART: the open is cut short
        sigaction(SIGUSR2, &action, &previous_);
        thread_ = std::thread([this] {
            tid_ = static_cast<pid_t>(syscall(SYS_gettid));
            int fd = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
            opened_ = fd >= 0;
            if (fd >= 0)
                close(fd);
            done_ = true;
        });
        // Sleeping means blocked in the open: the thread does nothing else.
        for (int i = 0; i < 5000 && !done_; i++) {
            if (tid_ != 0 && ThreadState() == 'S') {
                blocked_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FifoWatch()
    {
        Opened();
        sigaction(SIGUSR2, &previous_, nullptr);
    }
    bool Blocked() const { return blocked_; }
    // Whether anyone opened the FIFO for reading since the watch began.
    bool Opened()
    {
        if (thread_.joinable()) {
            while (!done_) {
                pthread_kill(thread_.native_handle(), SIGUSR2);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            thread_.join();
        }
        return opened_;
    }

private:
    char ThreadState() const
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    }

    std::string fifo_;
    struct sigaction previous_;
    std::thread thread_;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> opened_{false};
    std::atomic<bool> done_{false};
    bool blocked_ = false;
};

// Every way the lookup can be asked about a path: all must refuse it.
void ExpectRefused(const std::string &path)
{
    SCOPED_TRACE(path);
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u);
    BYTE block[256];
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, sizeof block, block));
    EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_DESCRIPTION), "No description found");
    EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_FILEVERSION), "N/A");
}

TEST(VersionOpen, FifoReachedAnyWayIsNeverOpened)
{
    vdtest::TempDir dir;
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.Path() + "/real").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir.Path() + "/real/inner").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir.Path() + "/real").c_str(), (dir.Path() + "/linked").c_str()), 0);
    // A deleted executable's path, made afterwards by its owner as a link.
    ASSERT_EQ(symlink(fifo.c_str(), (dir.Path() + "/prog (deleted)").c_str()), 0);
    ASSERT_EQ(symlink("prog (deleted)", (dir.Path() + "/chain").c_str()), 0);

    struct Case {
        const char *what;
        std::string path;
        std::string fifo;
    };
    const Case cases[] = {
        {"the FIFO itself", fifo, fifo},
        {"a \"(deleted)\" path made a link to it", dir.Path() + "/prog (deleted)", fifo},
        {"a chain of links", dir.Path() + "/chain", fifo},
        {"a linked folder on the way", dir.Path() + "/linked/inner", dir.Path() + "/real/inner"},
        {"doubled slashes", "/" + dir.Path() + "//fifo", fifo},
        {"a dot-dot on the way", dir.Path() + "/real/../fifo", fifo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FifoWatch watch(c.fifo);
        ASSERT_TRUE(watch.Blocked());
        ExpectRefused(c.path);
        EXPECT_FALSE(watch.Opened()) << "the lookup opened the FIFO";
    }
}

TEST(VersionOpen, DevicesFoldersAndLinksAreRefused)
{
    vdtest::TempDir dir;
    ASSERT_EQ(symlink("/dev/null", (dir.Path() + "/null-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir.Path() + "/zero (deleted)").c_str()), 0);
    std::vector<std::string> paths = {"/dev/null", "/dev/zero", dir.Path() + "/null-link",
                                      dir.Path() + "/zero (deleted)", dir.Path(), dir.Path() + "/", "/",
                                      dir.Path() + "/missing", "/proc/self/exe",
                                      // Not absolute: a process name such as "kworker/0:1".
                                      "kworker/0:1", "dev/null"};
    // A character device node of the test's own (the null device's numbers),
    // where this user may make one.
    const std::string node = dir.Path() + "/tape";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        paths.push_back(node);
    for (const std::string &path : paths)
        ExpectRefused(path);
}

TEST(VersionOpen, RegularFilesReachedWithoutLinksAreRead)
{
    REQUIRE_TEST_IMAGES();
    vdtest::TempDir dir;
    const std::string image = pe_builder::ImagePath("full", pe_builder::Arch::X86);
    const std::string copy = dir.Path() + "/lib.dll";
    std::filesystem::copy_file(image, copy);
    const std::string hard = dir.Path() + "/hard (deleted)";
    ASSERT_EQ(link(copy.c_str(), hard.c_str()), 0);
    const std::string soft = dir.Path() + "/soft.dll";
    ASSERT_EQ(symlink(copy.c_str(), soft.c_str()), 0);

    for (const std::string &path : {copy, hard, dir.Path() + "//lib.dll"}) {
        SCOPED_TRACE(path);
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_DESCRIPTION), "Vindrel test library");
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_FILEVERSION), "1.2.3.4");
    }
    ExpectRefused(soft);
}

// A file below a mount that may not answer (a FUSE or network file system,
// as the mount table names it) is not opened, however readable it is.
TEST(VersionOpen, FilesBelowAMountThatMayNotAnswerAreNotOpened)
{
    REQUIRE_TEST_IMAGES();
    vdtest::TempDir dir;
    const std::string copy = dir.Path() + "/share/lib.dll";
    std::filesystem::create_directory(dir.Path() + "/share");
    std::filesystem::copy_file(pe_builder::ImagePath("full", pe_builder::Arch::X86), copy);
    const std::string table = dir.Path() + "/mountinfo";
    for (const char *type : {"ext4", "fuse.sshfs", "nfs4"}) {
        SCOPED_TRACE(type);
        std::ofstream(table) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             << "30 22 0:40 / " << dir.Path() << "/share rw - " << type << " x rw\n";
        vdplat::SetMountInfoPathForTests(table);
        const bool described = std::string(type) == "ext4";
        EXPECT_STREQ(QueryVersionString(copy.c_str(), VERSION_DESCRIPTION),
                     described ? "Vindrel test library" : "No description found");
        EXPECT_STREQ(QueryVersionString(copy.c_str(), VERSION_FILEVERSION), described ? "1.2.3.4" : "N/A");
    }
    vdplat::SetMountInfoPathForTests("");
}

TEST(VersionOpen, LookupsLeaveNoDescriptorOpen)
{
    vdtest::TempDir dir;
    ASSERT_EQ(symlink("/dev/null", (dir.Path() + "/link").c_str()), 0);
    // The mount table's one descriptor, kept for the program's life, is
    // opened by the first lookup: not one a lookup leaves behind.
    vdplat::PathMayNotAnswer("/");
    int before = vdtest::CountOpenDescriptors();
    for (int i = 0; i < 50; i++) {
        QueryVersionString((dir.Path() + "/link").c_str(), VERSION_DESCRIPTION);
        QueryVersionString("/dev/null", VERSION_DESCRIPTION);
        QueryVersionString(dir.Path().c_str(), VERSION_DESCRIPTION);
        QueryVersionString(vdtest::ChildProgramPath().c_str(), VERSION_DESCRIPTION);
    }
    // The package index may still be being read on its own thread, with a
    // file of the database open for that while.
    version::WaitForPackageIndex();
    EXPECT_EQ(vdtest::CountOpenDescriptors(), before);
}

// ---------------------------------------------------------------------------
// Records of real processes that name what another user chose
// ---------------------------------------------------------------------------

const ProcessRecord *CapturedRecord(pid_t pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    CaptureProcessTable(snapshot);
    CloseHandle(snapshot);
    for (INT i = 0; i < g_processTable.count; i++)
        if (g_processTable.records[i].processId == static_cast<DWORD>(pid))
            return &g_processTable.records[i];
    return nullptr;
}

std::string ExeLink(pid_t pid)
{
    char target[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A program run from a private mount namespace: its path, read from here,
// names whatever this namespace holds there, here a FIFO.
TEST(VersionOpen, PathFromAnotherMountNamespaceNamesAFifoHere)
{
    vdtest::TempDir dir;
    const std::string place = dir.Path() + "/mnt";
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    const std::string program = place + "/prog";
    ASSERT_EQ(mkfifo(program.c_str(), 0600), 0);
    const std::string script = "mount -t tmpfs none '" + place + "' && cp '" + vdtest::ChildProgramPath() + "' '" +
                               program + "' && exec '" + program + "' sleep";
    vdtest::ChildGroup children;
    pid_t child = children.SpawnProgram({"/usr/bin/unshare", "-Urm", "sh", "-c", script});
    if (child <= 0)
        GTEST_SKIP() << "unshare cannot be started here";
    bool running = false;
    for (int i = 0; i < 500 && !running; i++) {
        running = ExeLink(child) == program;
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!running)
        GTEST_SKIP() << "no private mount namespace here (user namespaces not allowed)";

    const ProcessRecord *record = CapturedRecord(child);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(std::string(record->exePath), program);
    FifoWatch watch(program);
    ASSERT_TRUE(watch.Blocked());
    EXPECT_STREQ(QueryVersionString(record->exePath, VERSION_DESCRIPTION), "No description found");
    EXPECT_FALSE(watch.Opened()) << "the lookup opened the FIFO";
}

// A folder deeper than the exe link can tell, with a program started from
// it; the program is killed and the folder removed level by level.
class DeepFolder {
public:
    explicit DeepFolder(const std::string &base)
    {
        int fd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        levels_.push_back(fd);
        const std::string name(250, 'd');
        for (int depth = 0; depth < 18 && fd >= 0; depth++) {
            if (mkdirat(fd, name.c_str(), 0700) != 0)
                break;
            fd = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            levels_.push_back(fd);
        }
        ok_ = fd >= 0 && levels_.size() == 19;
    }
    ~DeepFolder()
    {
        children_.KillAll();
        if (!file_.empty() && levels_.back() >= 0)
            unlinkat(levels_.back(), file_.c_str(), 0);
        const std::string name(250, 'd');
        for (std::size_t i = levels_.size(); i-- > 1;) {
            close(levels_[i]);
            if (levels_[i - 1] >= 0)
                unlinkat(levels_[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        if (!levels_.empty() && levels_[0] >= 0)
            close(levels_[0]);
    }
    bool Ok() const { return ok_; }
    // Copies a program to the deepest level.
    bool Put(const std::string &from, const std::string &name)
    {
        std::ifstream in(from, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int fd = openat(levels_.back(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0)
            return false;
        file_ = name;
        bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        return close(fd) == 0 && written && !bytes.empty();
    }
    // Starts a program copied there by its path relative to the level
    // (no absolute path reaches so deep), with `args` and the ready
    // descriptor 3; waits for its byte. The pid, or -1.
    pid_t Start(const std::string &name, const std::vector<std::string> &args)
    {
        return children_.Spawn(args, true, "./" + name, levels_.back());
    }

private:
    std::vector<int> levels_;
    std::string file_;
    bool ok_ = false;
    vdtest::ChildGroup children_;
};

// A process whose exe link cannot be read is known by its name, which any
// process may set to an absolute path.
TEST(VersionOpen, ProcessNamedAfterAFifoIsNeverOpened)
{
    vdtest::TempDir dir;
    // The name is at most 15 bytes, so the FIFO lies directly in /tmp.
    std::string fifo;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    for (int tries = 0; tries < 50 && fifo.empty(); tries++) {
        std::string name = "/tmp/vdf" + std::to_string(100000 + random() % 900000);
        if (mkfifo(name.c_str(), 0600) == 0)
            fifo = name;
    }
    ASSERT_FALSE(fifo.empty());
    struct Unlink {
        std::string path;
        ~Unlink() { unlink(path.c_str()); }
    } removeFifo{fifo};

    DeepFolder deep(dir.Path());
    ASSERT_TRUE(deep.Ok());
    ASSERT_TRUE(deep.Put(vdtest::ChildProgramPath(), "vdnamed"));
    pid_t child = deep.Start("vdnamed", {"name", fifo});
    ASSERT_GT(child, 0);
    ASSERT_EQ(ExeLink(child), "") << "the exe link was expected to be unreadable";

    const ProcessRecord *record = CapturedRecord(child);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->exePath), "[" + fifo + "]") << "a name was handed on as a path";
    FifoWatch watch(fifo);
    ASSERT_TRUE(watch.Blocked());
    EXPECT_STREQ(QueryVersionString(record->exePath, VERSION_DESCRIPTION), "No description found");
    EXPECT_FALSE(watch.Opened()) << "the lookup opened the FIFO named by " << record->exePath;
}

}  // namespace
