// Module and heap snapshots of real children the tests spawn, read from
// /proc; the kernel thread is only read, never acted on.
#include "platform/kernel/handles.h"
#include "platform/kernel/procfs_source.h"
#include "support/as_nobody.h"
#include "support/child_handle.h"
#include "support/children.h"
#include "support/library_copies.h"
#include "support/open_descriptors.h"
#include "support/proc_reads.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/pidfd.h>
#include <unistd.h>

#include <cstring>

namespace {

using vdtest::CommandChild;
using vdtest::TempDir;

// One entry of a module walk: load address, size in bytes, the file name alone and the full path;
// the first test checks that the name is whatever follows the path's last slash.
struct Module {
    ULONG_PTR base;
    DWORD size;
    std::string name;
    std::string path;
};

// The module walk of a process, or the error that ended it badly.
std::vector<Module> WalkModules(DWORD pid, DWORD &error)
{
    std::vector<Module> modules;
    // Reset first, so the callers' uninitialised DWORD reads 0 after any walk that ends normally.
    error = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return modules;
    }
    auto entry = std::make_unique<MODULEENTRY32>();
    // The toolhelp calls expect dwSize set before the first entry is asked for.
    entry->dwSize = sizeof(MODULEENTRY32);
    // Each entry is copied out, since the same MODULEENTRY32 is overwritten by the next
    // Module32Next.
    for (BOOL ok = Module32First(snap, entry.get()); ok; ok = Module32Next(snap, entry.get()))
        modules.push_back({reinterpret_cast<ULONG_PTR>(entry->modBaseAddr), entry->modBaseSize, entry->szModule,
                           entry->szExePath});
    // A walk always ends on a failing call; ERROR_NO_MORE_FILES is the normal end, so only another
    // code counts as an error. An empty list with error 0 means the process has no modules at all.
    if (GetLastError() != ERROR_NO_MORE_FILES)
        error = GetLastError();
    CloseHandle(snap);
    return modules;
}

// Bytes in fixed and free blocks, the count of free blocks, the count of blocks with any other
// flags, and the number of heaps listed.
struct HeapTotals {
    unsigned long long fixed = 0;
    unsigned long long free = 0;
    int freeBlocks = 0;
    int otherBlocks = 0;
    int heaps = 0;
};

// Only a failed snapshot sets error here; the ends of the heap-list and block loops are not
// checked, so an empty list leaves error 0 and all totals zero.
HeapTotals WalkHeaps(DWORD pid, DWORD &error)
{
    HeapTotals totals;
    error = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, pid);
    if (snap == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return totals;
    }
    HEAPLIST32 list{};
    list.dwSize = sizeof list;
    for (BOOL ok = Heap32ListFirst(snap, &list); ok; ok = Heap32ListNext(snap, &list)) {
        ++totals.heaps;
        // Reset for each heap, so no fields carry over from the previous heap's last block.
        HEAPENTRY32 block{};
        block.dwSize = sizeof block;
        for (BOOL more = Heap32First(&block, list.th32ProcessID, list.th32HeapID); more; more = Heap32Next(&block)) {
            // Flags are compared for equality, so a block with combined flags counts as other. A
            // fixed block of 4096 bytes adds 4096 to fixed; a free one of 4096 adds to free and
            // one to freeBlocks.
            if (block.dwFlags == LF32_FIXED) {
                totals.fixed += block.dwBlockSize;
            } else if (block.dwFlags == LF32_FREE) {
                totals.free += block.dwBlockSize;
                ++totals.freeBlocks;
            } else {
                ++totals.otherBlocks;
            }
        }
    }
    CloseHandle(snap);
    return totals;
}

// Matches the full path exactly; -1 when absent. Callers test for an index above 0 because slot 0
// holds the executable.
int IndexOfPath(const std::vector<Module> &modules, const std::string &path)
{
    for (size_t i = 0; i < modules.size(); ++i)
        if (modules[i].path == path)
            return static_cast<int>(i);
    return -1;
}

// Each test gets its own copy of a small shared library, under a name with spaces and parentheses,
// so the walk must carry such a name through unchanged in both path and name.
class ChildModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string library = vdtest::SmallLibraryPath();
        ASSERT_FALSE(library.empty()) << "no small shared library to load";
        ASSERT_FALSE(dir.Path().empty());
        // The copy sits in the test's own temp dir, so no other process can have it loaded.
        libraryPath = dir.Path() + "/lib odd (name).so";
        ASSERT_TRUE(vdtest::CopyFile(library, libraryPath));
    }
    TempDir dir;
    std::string libraryPath;
};

TEST_F(ChildModules, LoadedLibraryIsListedWithItsFullPathInAddressOrderAfterTheExecutable)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("dlopen " + libraryPath), "ok");
    DWORD error;
    std::vector<Module> modules = WalkModules(child.Pid(), error);
    ASSERT_EQ(error, 0u);
    ASSERT_GE(modules.size(), 3u);

    EXPECT_EQ(modules[0].path, vdtest::ExePathOf(child.Pid()));
    EXPECT_EQ(modules[0].name, "vdchild");
    int library = IndexOfPath(modules, libraryPath);
    // Greater than 0: listed, and not in the executable's slot.
    ASSERT_GT(library, 0);
    EXPECT_EQ(modules[library].name, "lib odd (name).so");
    for (size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(modules[i].path);
        EXPECT_GT(modules[i].size, 0u);
        EXPECT_EQ(modules[i].path.substr(modules[i].path.rfind('/') + 1), modules[i].name);
        if (i > 0) {
            // Each module starts at or past the end of the one before. A module at 0x1000 of size
            // 0x2000 puts the next at 0x3000 or above, so entries are in rising address order and
            // never overlap.
            EXPECT_GE(modules[i].base, modules[i - 1].base + modules[i - 1].size);
        }
    }
    // Only the child ran dlopen; finding the library in the test's own walk would mean the walk
    // read the wrong process.
    EXPECT_EQ(IndexOfPath(WalkModules(getpid(), error), libraryPath), -1) << "we never loaded it";
}

TEST_F(ChildModules, TwoChildrenLoadingALibraryBothListIt)
{
    CommandChild first, second, bystander;
    ASSERT_TRUE(first.Started() && second.Started() && bystander.Started());
    ASSERT_EQ(first.Command("dlopen " + libraryPath), "ok");
    ASSERT_EQ(second.Command("dlopen " + libraryPath), "ok");
    const struct {
        CommandChild *child;
        bool lists;
    } cases[] = {{&first, true}, {&second, true}, {&bystander, false}};
    for (const auto &c : cases) {
        DWORD error;
        std::vector<Module> modules = WalkModules(c.child->Pid(), error);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(IndexOfPath(modules, libraryPath) > 0, c.lists) << c.child->Pid();
    }
}

TEST_F(ChildModules, RepeatedSnapshotsAndChangesLeaveNoDescriptorOrHandleOpen)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("dlopen " + libraryPath), "ok");
    HANDLE h = vdtest::OpenChildHandle(child.Pid(), PROCESS_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    // Counted after h is opened, so h itself is not in the baseline; 100 rounds must leave both
    // counts where they were.
    int descriptors = vdtest::CountOpenDescriptors();
    int handles = vdplat::CountOpenObjects();
    DWORD error;
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(WalkModules(child.Pid(), error).empty());
        // Its totals are not used; only the error it leaves is checked.
        WalkHeaps(child.Pid(), error);
        ASSERT_EQ(error, 0u);
        // The class alternates, so every call is a real change rather than a repeat.
        ASSERT_TRUE(SetPriorityClass(h, i % 2 ? IDLE_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS));
    }
    EXPECT_EQ(vdtest::CountOpenDescriptors(), descriptors);
    EXPECT_EQ(vdplat::CountOpenObjects(), handles);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(KernelThread, HasNoFirstModuleAndNoFailure)
{
    pid_t kthread = vdtest::FindKernelThread();
    // FindKernelThread gives 0 when it finds none.
    if (kthread == 0)
        GTEST_SKIP() << "this machine shows no kernel thread";
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, kthread);
    ASSERT_NE(modules, INVALID_HANDLE_VALUE) << GetLastError();
    MODULEENTRY32 entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    // For a kernel thread the snapshot itself succeeds; it is the first entry that fails, with the
    // normal end-of-walk code.
    EXPECT_FALSE(Module32First(modules, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(modules));

    HANDLE heaps = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, kthread);
    ASSERT_NE(heaps, INVALID_HANDLE_VALUE) << GetLastError();
    HEAPLIST32 list{};
    list.dwSize = sizeof list;
    EXPECT_FALSE(Heap32ListFirst(heaps, &list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(heaps));
}

TEST(ChildHeaps, TouchedMemoryShowsInFixedBlocksAndFreeBlocksAreWalkedApart)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    DWORD error;
    HeapTotals before = WalkHeaps(child.Pid(), error);
    ASSERT_EQ(error, 0u);
    ASSERT_EQ(child.Command("touch 64"), "ok");
    HeapTotals after = WalkHeaps(child.Pid(), error);
    ASSERT_EQ(error, 0u);

    // 64 << 20 is 67,108,864 bytes, so fixed blocks must grow by at least that much after the
    // command.
    EXPECT_GE(after.fixed, before.fixed + (64ull << 20));
    EXPECT_GT(after.heaps, 0);
    EXPECT_GT(after.freeBlocks, 0) << "no free block walked";
    EXPECT_GT(after.free, 0u);
    // Every block walked must be either fixed or free.
    EXPECT_EQ(after.otherBlocks, 0);
}

TEST(GoneProcess, SnapshotsFailWithInvalidParameter)
{
    CommandChild zombie, reaped;
    ASSERT_TRUE(zombie.Started() && reaped.Started());
    ASSERT_TRUE(zombie.WaitExitedUnreaped());
    // The pid is saved before CloseAndReap so the reaped case can still use it.
    pid_t reapedPid = reaped.Pid();
    reaped.CloseAndReap();
    const struct {
        const char *what;
        pid_t pid;
    } cases[] = {{"exited, not yet reaped", zombie.Pid()}, {"reaped", reapedPid}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (DWORD flags : {TH32CS_SNAPMODULE, TH32CS_SNAPHEAPLIST}) {
            // Cleared first, so a code left over from an earlier call cannot pass the check.
            SetLastError(0);
            EXPECT_EQ(CreateToolhelp32Snapshot(flags, c.pid), INVALID_HANDLE_VALUE) << flags;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << flags;
        }
    }
}

// Each check the unprivileged helper makes; the helper answers the first
// that did not hold (its index + 1), or 0.
TEST(UnprivilegedActor, IsDeniedARootChildsModulesHeapsPriorityAndTermination)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    pid_t pid = child.Pid();
    // The helper's answer maps to the checks in order: 1 and 2 are the module and heap snapshots,
    // 3 is pidfd_open, 4 the priority write and 5 the termination, so a result of 4 means the
    // priority write was not denied.
    int failed = vdtest::RunAsNobody([pid]() {
        int check = 0;
        for (DWORD flags : {TH32CS_SNAPMODULE, TH32CS_SNAPHEAPLIST}) {
            ++check;
            if (CreateToolhelp32Snapshot(flags, pid) != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                return check;
        }
        vdplat::ProcfsSource machine;
        // Opening the pidfd as nobody is expected to work; only the acts made through it must be
        // refused.
        int pidfd = pidfd_open(pid, 0);
        ++check;
        if (pidfd < 0)
            return check;
        DWORD error = 0;
        vdplat::ProcessToken token{pidfd, static_cast<DWORD>(pid)};
        ++check;
        // Both a success and any error other than access denied fail the check.
        if (machine.WritePriorityClass(token, IDLE_PRIORITY_CLASS, error) || error != ERROR_ACCESS_DENIED)
            return check;
        ++check;
        if (machine.Terminate(token, 0, error) || error != ERROR_ACCESS_DENIED)
            return check;
        close(pidfd);
        return 0;
    });
    EXPECT_EQ(failed, 0);
    // The child still answers commands and its first thread's nice is still 0, so the denied
    // priority write left no trace.
    EXPECT_EQ(child.Command("threads 0"), "ok") << "the child was harmed";
    std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(pid);
    ASSERT_FALSE(threads.empty());
    EXPECT_EQ(threads[0].nice, 0);
}

// Opening for terminate or all access is the other half of the layer; this
// holds once OpenProcess checks whether we may signal the process.
TEST(UnprivilegedActor, IsDeniedOpeningARootChildForTerminateOrAllAccess)
{
    CommandChild child;
    ASSERT_TRUE(child.Started());
    pid_t pid = child.Pid();
    int failed = vdtest::RunAsNobody([pid]() {
        int check = 0;
        // Check 1 is PROCESS_TERMINATE and check 2 PROCESS_ALL_ACCESS; each must give a null
        // handle with ERROR_ACCESS_DENIED.
        for (DWORD access : {static_cast<DWORD>(PROCESS_TERMINATE), static_cast<DWORD>(PROCESS_ALL_ACCESS)}) {
            ++check;
            HANDLE h = OpenProcess(access, FALSE, static_cast<DWORD>(pid));
            if (h != nullptr || GetLastError() != ERROR_ACCESS_DENIED)
                return check;
        }
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

}  // namespace
