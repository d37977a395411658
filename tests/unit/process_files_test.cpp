// A process's file is described only when the file found at its path is the
// one the process runs or maps: a program mounted over a described path in a
// namespace of its own, a memory file named like a described path, and a
// path maps shows with an escaped newline all go undescribed. Children only:
// each test starts the processes it looks at.
#include "platform/kernel/mapped_files.h"
#include "platform/kernel/procfs_read_ahead.h"
#include "platform/kernel/proc_smaps.h"
#include "support/children.h"
#include "support/map_count_limit.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vdtest::ChildGroup;
using vdtest::CommandChild;
using vdtest::TempDir;

const char kDescribed[] = "Vindrel test library";

struct Module {
    std::string name;
    std::string path;
    DWORD size;
};

std::vector<Module> ModulesOf(DWORD pid)
{
    std::vector<Module> modules;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE)
        return modules;
    auto entry = std::make_unique<MODULEENTRY32>();
    entry->dwSize = sizeof(MODULEENTRY32);
    for (BOOL ok = Module32First(snap, entry.get()); ok; ok = Module32Next(snap, entry.get()))
        modules.push_back({entry->szModule, entry->szExePath, entry->modBaseSize});
    CloseHandle(snap);
    return modules;
}

// The executable path a process snapshot gives for `pid` ("" when unlisted).
std::string ListedExePath(DWORD pid)
{
    std::string path;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return path;
    auto entry = std::make_unique<PROCESSENTRY32>();
    entry->dwSize = sizeof(PROCESSENTRY32);
    for (BOOL ok = Process32First(snap, entry.get()); ok; ok = Process32Next(snap, entry.get()))
        if (entry->th32ProcessID == pid)
            path = entry->szExeFile;
    CloseHandle(snap);
    return path;
}

std::string Description(const std::string &path)
{
    return QueryVersionString(path.c_str(), VERSION_DESCRIPTION);
}

std::string FileVersion(const std::string &path)
{
    return QueryVersionString(path.c_str(), VERSION_FILEVERSION);
}

std::string ExeLink(pid_t pid)
{
    char link[4096];
    std::string proc = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(proc.c_str(), link, sizeof link);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// Whether `pid` (a child of ours) has exited: its stat says Z, or it is gone.
bool HasExited(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

bool CopyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

class ProcessFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vdplat::ForgetMappedFiles();
        g_isNtFamily = FALSE;
    }
    void TearDown() override { vdplat::ForgetMappedFiles(); }
    TempDir dir;
};

// A process of its own user and mount namespace mounts its own program over
// a path where this program finds a file with a description, and runs it:
// the path it shows is that path, its file is not the one found there.
TEST_F(ProcessFilesTest, ProgramMountedOverADescribedPathInANamespaceIsNotDescribed)
{
    REQUIRE_TEST_IMAGES();
    if (access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "no unshare here to make a namespace with";
    const std::string tool = dir.Path() + "/tool";
    const std::string own = dir.Path() + "/own";
    ASSERT_TRUE(CopyFile(pe_builder::ImagePath("full", pe_builder::Arch::X64), tool));
    ASSERT_TRUE(vdtest::CopyChildProgram(own));

    // An honest process maps the described file itself: described while it
    // is the only process seen with that path.
    CommandChild honest;
    ASSERT_TRUE(honest.Started());
    ASSERT_EQ(honest.Command("map " + tool), "ok");
    bool honestListsTool = false;
    for (const Module &m : ModulesOf(static_cast<DWORD>(honest.Pid())))
        honestListsTool = honestListsTool || m.path == tool;
    ASSERT_TRUE(honestListsTool);
    EXPECT_EQ(Description(tool), kDescribed);
    EXPECT_EQ(FileVersion(tool), "1.2.3.4");

    ChildGroup children;
    pid_t pid = children.SpawnProgram({"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                                       "mount --bind \"$1\" \"$2\" && exec \"$2\" sleep", "sh", own, tool});
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ExeLink(pid) != tool && !HasExited(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ExeLink(pid) != tool) {
        if (HasExited(pid))
            GTEST_SKIP() << "user and mount namespaces are not allowed here (unshare -Urm failed)";
        FAIL() << "the namespaced child never ran " << tool;
    }

    // The process list shows it at the described path; neither its
    // executable nor its module at that path is described.
    ASSERT_EQ(ListedExePath(static_cast<DWORD>(pid)), tool);
    EXPECT_EQ(Description(tool), "No description found");
    EXPECT_EQ(FileVersion(tool), "N/A");
    bool listsTool = false;
    for (const Module &m : ModulesOf(static_cast<DWORD>(pid)))
        if (m.path == tool) {
            listsTool = true;
            EXPECT_EQ(Description(m.path), "No description found");
        }
    EXPECT_TRUE(listsTool);
    // Two processes seen with different files at one path: neither is taken
    // for what lies there, the honest one included.
    ModulesOf(static_cast<DWORD>(honest.Pid()));
    EXPECT_EQ(Description(tool), "No description found");
}

// Memory files are named as such, never opened; nor is a path maps shows
// with an escaped newline, though a described file lies at its text.
TEST_F(ProcessFilesTest, MemoryFilesAndEscapedPathsAreShownButNeverOpened)
{
    REQUIRE_TEST_IMAGES();
    const std::string described = pe_builder::ImagePath("full", pe_builder::Arch::X64);
    const std::string folder = dir.Path() + "/nl";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(CopyFile(described, folder + "/x\n.so"));

    CommandChild child;
    ASSERT_TRUE(child.Started());
    const std::string imitated = dir.Path() + "/tool";
    ASSERT_EQ(child.Command("memfd " + imitated), "ok");
    ASSERT_EQ(child.Command("map-folder " + folder), "ok 1");
    // A described file whose name is the escaped text itself: opening the
    // text maps shows would find it.
    const std::string escaped = folder + "/x\\012.so";
    ASSERT_TRUE(CopyFile(described, escaped));

    bool sawMemory = false, sawEscaped = false;
    for (const Module &m : ModulesOf(static_cast<DWORD>(child.Pid()))) {
        if (m.path == "/memfd:" + imitated + " (deleted)") {
            sawMemory = true;
            EXPECT_EQ(m.name, "memfd:" + imitated + " (deleted)");
            EXPECT_EQ(Description(m.path), "No description found");
            EXPECT_EQ(FileVersion(m.path), "N/A");
        } else if (m.path == escaped) {
            sawEscaped = true;
            EXPECT_EQ(m.name, "x\\012.so");
            EXPECT_EQ(Description(m.path), "No description found");
            EXPECT_EQ(FileVersion(m.path), "N/A");
        }
    }
    EXPECT_TRUE(sawMemory);
    EXPECT_TRUE(sawEscaped);
}

// A child that maps 65,000 files (another user's process can): every file
// is a module of its own, private to it, and the private size counts each;
// the heaps are those of its whole smaps (tens of megabytes, read as they
// come). Where the machine's map count limit is lower and cannot be raised
// here, 2,000 files, and the test says so.
TEST_F(ProcessFilesTest, ManyMappedFilesAreEachListedAndCounted)
{
    vdtest::MapCountLimit limit(65000 + 4096);
    const int kFiles = limit.Enough() ? 65000 : 2000;
    if (!limit.Enough())
        std::printf("vm.max_map_count is %ld and cannot be raised here: the child maps %d files, not 65000\n",
                    limit.Old(), kFiles);
    const std::string folder = dir.Path() + "/many";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string prefix = std::string("vdmany") + std::to_string(getpid()) + "_";
    for (int i = 0; i < kFiles; ++i) {
        int fd = open((folder + "/" + prefix + std::to_string(i) + ".so").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                      0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("map-folder " + folder), "ok " + std::to_string(kFiles));
    const DWORD pid = static_cast<DWORD>(child.Pid());

    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    CaptureProcessTable(snap);
    CloseHandle(snap);

    std::vector<Module> modules = ModulesOf(pid);
    int mapped = 0;
    unsigned long long mappedBytes = 0;
    for (const Module &m : modules)
        if (m.name.rfind(prefix, 0) == 0) {
            ++mapped;
            mappedBytes += m.size;
        }
    EXPECT_EQ(mapped, kFiles);
    EXPECT_EQ(CountSharingProcesses((prefix + "7.so").c_str()), 1);
    EXPECT_EQ(CountSharingProcesses((prefix + std::to_string(kFiles - 1) + ".so").c_str()), 1);
    EXPECT_EQ(CountSharingProcesses((prefix + "none.so").c_str()), 0);
    ULONGLONG sum = SumPrivateModuleSizes(pid);
    EXPECT_GE(sum, mappedBytes);
    // The same figure again: what the walk read ahead gives is what a read
    // of each map gives.
    EXPECT_EQ(SumPrivateModuleSizes(pid), sum);

    // The child waits for its next command: its smaps stays as it is.
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps", std::ios::binary);
    const std::string smaps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ULONGLONG heapBytes = 0;
    for (const vdplat::HeapInfo &heap : vdplat::HeapsFromSmaps(smaps))
        for (const vdplat::HeapBlockInfo &block : heap.blocks)
            if (block.flags == LF32_FIXED)
                heapBytes += block.size;
    EXPECT_GT(smaps.size(), static_cast<std::size_t>(kFiles) * 200);
    EXPECT_GT(heapBytes, 0u);
    EXPECT_EQ(SumProcessHeaps(pid), heapBytes);
}

// A walk over the listed processes in the listing's order is served from
// the maps read ahead, and gives what a snapshot of each one alone gives.
TEST_F(ProcessFilesTest, AWalkOverTheListingReadsAheadAndAnswersTheSame)
{
    ChildGroup children;
    ASSERT_EQ(children.Grow(20), 20);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    std::vector<DWORD> order;
    auto entry = std::make_unique<PROCESSENTRY32>();
    entry->dwSize = sizeof(PROCESSENTRY32);
    for (BOOL ok = Process32First(snap, entry.get()); ok; ok = Process32Next(snap, entry.get()))
        order.push_back(entry->th32ProcessID);
    CloseHandle(snap);

    // The read ahead starts at the walk's second process. On a loaded
    // machine its threads may start only after a quick walk has read every
    // process itself, or spend the walk on another test's process of tens
    // of thousands of mappings: the walk pauses once the read ahead has
    // begun, and is made again (up to three times) until it is served.
    const unsigned long long takenBefore = vdplat::ReadAheadTaken();
    std::vector<std::vector<Module>> walked;
    for (int walk = 0; walk < 3 && vdplat::ReadAheadTaken() == takenBefore; ++walk) {
        walked.clear();
        for (DWORD pid : order) {
            walked.push_back(ModulesOf(pid));
            if (walked.size() == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_GT(vdplat::ReadAheadTaken(), takenBefore);

    for (pid_t child : children.Pids()) {
        auto at = std::find(order.begin(), order.end(), static_cast<DWORD>(child));
        ASSERT_NE(at, order.end());
        std::vector<Module> alone = ModulesOf(static_cast<DWORD>(child));
        const std::vector<Module> &fromWalk = walked[static_cast<size_t>(at - order.begin())];
        ASSERT_EQ(fromWalk.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(fromWalk[i].path, alone[i].path);
            EXPECT_EQ(fromWalk[i].size, alone[i].size);
        }
    }
}

}  // namespace

namespace {

// What the sightings answer, on fixture identities.
TEST(MappedFiles, APathIsTakenForOneFileOnlyWhileNoOtherIsSeenThere)
{
    using vdplat::CheckMappedFile;
    using vdplat::FileIdentity;
    using vdplat::MappedFileCheck;
    vdplat::ForgetMappedFiles();
    const FileIdentity a{0xfd01, 10, true}, b{0xfd01, 11, true}, unknown{0xfd01, 12, false};

    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 10), MappedFileCheck::NotSeen);
    vdplat::RecordMappedFile("/p", unknown);  // nothing known: nothing kept
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 10), MappedFileCheck::NotSeen);

    vdplat::RecordMappedFile("/p", a);
    vdplat::RecordMappedFile("/p", a);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 10), MappedFileCheck::Same);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 11), MappedFileCheck::Different);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd02, 10), MappedFileCheck::Different);  // same inode, other device
    EXPECT_EQ(CheckMappedFile("/q", 0xfd01, 10), MappedFileCheck::NotSeen);

    // Another file seen at the path: neither is taken for what lies there,
    // whichever was seen last.
    vdplat::RecordMappedFile("/p", b);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 10), MappedFileCheck::Different);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 11), MappedFileCheck::Different);
    vdplat::RecordMappedFile("/p", a);
    EXPECT_EQ(CheckMappedFile("/p", 0xfd01, 10), MappedFileCheck::Different);
    vdplat::ForgetMappedFiles();
}

}  // namespace
