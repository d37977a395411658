// Module and heap snapshots, their walks, and the process commands, over a
// scripted process source.
#include "platform/kernel/handles.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/scripted_source.h"
#include "support/counting_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using vdplat::HeapBlockInfo;
using vdplat::HeapInfo;
using vdplat::ModuleInfo;
using vdplat::ScriptedProcess;
using vdplat::ScriptedSource;

using vdtest::CountingSource;

// Gives each test a scripted process 100 with three modules and two heaps, behind a counting
// source. One module has spaces in its name and path. TearDown compares the count of open objects
// with the count taken after installation, which catches any handle a test leaves open.
class ScriptedToolhelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedProcess &p = source.Add(100, 1, 3, "/usr/bin/prog");
        p.modules = {{0x555500000000, 0x4000, "prog", "/usr/bin/prog"},
                     {0x7f0000000000, 0x7000, "libc.so.6", "/usr/lib/libc.so.6"},
                     {0x7f0000100000, 0x2000, "lib odd.so", "/tmp/a dir/lib odd.so"}};
        p.heaps = {HeapInfo{0x1000, {HeapBlockInfo{0x1000, 0x3000, LF32_FIXED}, HeapBlockInfo{0x4000, 0x1000, LF32_FREE}}},
                   HeapInfo{0x9000, {HeapBlockInfo{0x9000, 0x2000, LF32_FREE}}}};
        // Read back by ProcessVersionIsTheScriptedOne.
        p.expectedVersion = 0x00040000;
        vdplat::InstallProcessSource(&source);
        openBefore = vdplat::CountOpenObjects();
    }
    void TearDown() override
    {
        EXPECT_EQ(vdplat::CountOpenObjects(), openBefore) << "a handle was left open";
        // Uninstalls the source before the fixture, and with it the source member, is destroyed,
        // so later tests never reach it.
        vdplat::InstallProcessSource(nullptr);
    }
    // A zeroed entry whose dwSize is the full structure; the walks check dwSize before filling
    // anything.
    static MODULEENTRY32 ModuleEntry()
    {
        MODULEENTRY32 e;
        std::memset(&e, 0, sizeof e);
        e.dwSize = sizeof e;
        return e;
    }
    CountingSource source;
    int openBefore = 0;
};

TEST_F(ScriptedToolhelp, ModuleWalkYieldsEachModuleThenNoMoreFilesAndFirstRestarts)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    MODULEENTRY32 e = ModuleEntry();
    ASSERT_TRUE(Module32First(snap, &e));
    EXPECT_STREQ(e.szModule, "prog");
    EXPECT_EQ(e.th32ProcessID, 100u);
    EXPECT_EQ(e.modBaseAddr, reinterpret_cast<BYTE *>(0x555500000000));
    EXPECT_EQ(e.modBaseSize, 0x4000u);
    ASSERT_TRUE(Module32Next(snap, &e));
    EXPECT_STREQ(e.szExePath, "/usr/lib/libc.so.6");
    ASSERT_TRUE(Module32Next(snap, &e));
    EXPECT_STREQ(e.szModule, "lib odd.so");
    EXPECT_STREQ(e.szExePath, "/tmp/a dir/lib odd.so");
    SetLastError(0);
    // After the last module, Next fails with ERROR_NO_MORE_FILES, and repeating it gives the same
    // failure rather than wrapping around.
    EXPECT_FALSE(Module32Next(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_FALSE(Module32Next(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));

    // First resets the walk to the beginning, even after the end was reached.
    ASSERT_TRUE(Module32First(snap, &e));
    EXPECT_STREQ(e.szModule, "prog");
    ASSERT_TRUE(Module32Next(snap, &e));
    EXPECT_STREQ(e.szModule, "libc.so.6");
    EXPECT_TRUE(CloseHandle(snap));
}

TEST_F(ScriptedToolhelp, SnapshotIsTakenWholeWhenCreated)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    // Clearing the script's modules after creation leaves the snapshot full: it copied the module
    // list when it was created.
    source.Find(100)->modules.clear();
    MODULEENTRY32 e = ModuleEntry();
    EXPECT_TRUE(Module32First(snap, &e));
    EXPECT_TRUE(CloseHandle(snap));
}

TEST_F(ScriptedToolhelp, ModuleWalkRefusesShortEntriesAndWrongOrClosedHandles)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
    HANDLE heaps = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, 100);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    ASSERT_NE(heaps, INVALID_HANDLE_VALUE);
    MODULEENTRY32 e = ModuleEntry();
    // Any dwSize below the full structure is refused as too small. A handle of another snapshot
    // kind, or a null one, is refused as an invalid handle. First and Next check alike.
    const struct {
        const char *what;
        HANDLE handle;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"the 32-bit size", snap, 548, ERROR_INSUFFICIENT_BUFFER},
        {"one byte short", snap, sizeof(MODULEENTRY32) - 1, ERROR_INSUFFICIENT_BUFFER},
        {"no size", snap, 0, ERROR_INSUFFICIENT_BUFFER},
        {"a heap-list handle", heaps, sizeof(MODULEENTRY32), ERROR_INVALID_HANDLE},
        {"no handle", nullptr, sizeof(MODULEENTRY32), ERROR_INVALID_HANDLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        e.dwSize = c.size;
        SetLastError(0);
        EXPECT_FALSE(Module32First(c.handle, &e));
        EXPECT_EQ(GetLastError(), c.error);
        SetLastError(0);
        EXPECT_FALSE(Module32Next(c.handle, &e));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A null entry is refused as an invalid parameter.
    EXPECT_FALSE(Module32First(snap, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(CloseHandle(heaps));
    EXPECT_TRUE(CloseHandle(snap));
    // dwSize is restored so that the closed handle, not the size check left over from the last
    // case, decides the error.
    e.dwSize = sizeof e;
    EXPECT_FALSE(Module32First(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing a handle a second time fails.
    EXPECT_FALSE(CloseHandle(snap));
}

TEST_F(ScriptedToolhelp, InjectedWalkFaultFailsThatCallWithItsError)
{
    const struct {
        int atIndex;
        DWORD error;
        int yieldedBefore;
    } cases[] = {{0, ERROR_NOT_ENOUGH_MEMORY, 0}, {1, ERROR_ACCESS_DENIED, 1}, {2, ERROR_READ_FAULT, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.atIndex);
        source.Find(100)->moduleFault = vdplat::WalkFault{c.atIndex, c.error};
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
        ASSERT_NE(snap, INVALID_HANDLE_VALUE);
        MODULEENTRY32 e = ModuleEntry();
        int yielded = 0;
        // The loop stops at the first failed call, so GetLastError holds the fault's error rather
        // than ERROR_NO_MORE_FILES.
        for (BOOL ok = Module32First(snap, &e); ok; ok = Module32Next(snap, &e))
            ++yielded;
        EXPECT_EQ(yielded, c.yieldedBefore);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(CloseHandle(snap));
    }
}

// Unreadable modules or heaps fail snapshot creation with the scripted error, and a process id the
// source lacks (999) fails with ERROR_INVALID_PARAMETER.
TEST_F(ScriptedToolhelp, SnapshotCreationFailsAsTheSourceSays)
{
    ScriptedProcess &p = *source.Find(100);
    p.modulesReadable = FALSE;
    p.modulesError = ERROR_ACCESS_DENIED;
    p.heapsReadable = FALSE;
    p.heapsError = ERROR_ACCESS_DENIED;
    const struct {
        DWORD flags;
        DWORD pid;
        DWORD error;
    } cases[] = {
        {TH32CS_SNAPMODULE, 100, ERROR_ACCESS_DENIED},
        {TH32CS_SNAPHEAPLIST, 100, ERROR_ACCESS_DENIED},
        {TH32CS_SNAPMODULE, 999, ERROR_INVALID_PARAMETER},
        {TH32CS_SNAPHEAPLIST, 999, ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        SetLastError(0);
        // The flags and pid are printed so a failure shows which row failed.
        EXPECT_EQ(CreateToolhelp32Snapshot(c.flags, c.pid), INVALID_HANDLE_VALUE) << c.flags << " " << c.pid;
        EXPECT_EQ(GetLastError(), c.error) << c.flags << " " << c.pid;
    }
}

// The name is 300 characters, the path 5001, and the base size 0x180000000 does not fit in 32
// bits.
TEST_F(ScriptedToolhelp, LongNamesAreCutToTheirFieldsAndHugeSizesSaturate)
{
    ScriptedProcess &p = *source.Find(100);
    std::string longName(300, 'n');
    std::string longPath = "/" + std::string(5000, 'p');
    p.modules = {{0x1000, 0x180000000ull, longName, longPath}};
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    // The guard right after the entry is filled with 0x7E, so any write past the entry shows up as
    // a changed guard byte.
    struct {
        MODULEENTRY32 entry;
        char guard[64];
    } block;
    std::memset(&block, 0x7E, sizeof block);
    block.entry.dwSize = sizeof block.entry;
    ASSERT_TRUE(Module32First(snap, &block.entry));
    // Each string is cut to its field's size minus one, so the terminator still fits.
    EXPECT_EQ(std::strlen(block.entry.szModule), sizeof block.entry.szModule - 1);
    EXPECT_EQ(std::strlen(block.entry.szExePath), sizeof block.entry.szExePath - 1);
    EXPECT_EQ(block.entry.szExePath[0], '/');
    // Saturates to 0xFFFFFFFF. Keeping only the low 32 bits of 0x180000000 would give 0x80000000
    // instead.
    EXPECT_EQ(block.entry.modBaseSize, 0xFFFFFFFFu);
    for (char g : block.guard)
        EXPECT_EQ(g, 0x7E);
    EXPECT_TRUE(CloseHandle(snap));
}

TEST_F(ScriptedToolhelp, HeapListAndBlockWalks)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, 100);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    HEAPLIST32 list{};
    list.dwSize = sizeof list;
    std::vector<ULONG_PTR> ids;
    for (BOOL ok = Heap32ListFirst(snap, &list); ok; ok = Heap32ListNext(snap, &list)) {
        EXPECT_EQ(list.th32ProcessID, 100u);
        ids.push_back(list.th32HeapID);
    }
    // The list walk, like the module walk, ends with ERROR_NO_MORE_FILES.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    ASSERT_EQ(ids, (std::vector<ULONG_PTR>{0x1000, 0x9000}));
    ASSERT_TRUE(Heap32ListFirst(snap, &list));  // restarts
    EXPECT_EQ(list.th32HeapID, 0x1000u);

    const struct {
        ULONG_PTR heap;
        std::vector<std::pair<SIZE_T, DWORD>> blocks;
    } cases[] = {{0x1000, {{0x3000, LF32_FIXED}, {0x1000, LF32_FREE}}}, {0x9000, {{0x2000, LF32_FREE}}}};
    for (const auto &c : cases) {
        HEAPENTRY32 he{};
        he.dwSize = sizeof he;
        std::vector<std::pair<SIZE_T, DWORD>> seen;
        // Block walks take a process id and heap id, not a snapshot handle.
        for (BOOL ok = Heap32First(&he, 100, c.heap); ok; ok = Heap32Next(&he))
            seen.emplace_back(he.dwBlockSize, he.dwFlags);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_EQ(seen, c.blocks) << c.heap;
    }
    // Both block walks are served from the heap-list snapshot's copy, so the source's heaps were
    // read only once.
    EXPECT_EQ(source.heapSnapshots, 1) << "block walks read the heaps again";

    HEAPENTRY32 he{};
    he.dwSize = sizeof he;
    // An unknown heap id is an invalid parameter, and a short dwSize on either kind of entry is
    // too small.
    EXPECT_FALSE(Heap32First(&he, 100, 0x5555));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    he.dwSize = sizeof he - 1;
    EXPECT_FALSE(Heap32First(&he, 100, 0x1000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    list.dwSize = 16;
    EXPECT_FALSE(Heap32ListNext(snap, &list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(CloseHandle(snap));
    list.dwSize = sizeof list;
    // After the close, the handle is no longer a snapshot.
    EXPECT_FALSE(Heap32ListFirst(snap, &list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ScriptedToolhelp, BlockWalksServeTheLatestHeapListSnapshot)
{
    HANDLE first = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, 100);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Changes the script after the first snapshot; the block walk must still report the snapshot's
    // 0x3000 block.
    source.Find(100)->heaps[0].blocks = {HeapBlockInfo{0x1000, 0x4000, LF32_FIXED}};
    HEAPENTRY32 he{};
    he.dwSize = sizeof he;
    ASSERT_TRUE(Heap32First(&he, 100, 0x1000));
    EXPECT_EQ(he.dwBlockSize, 0x3000u) << "not the snapshot's blocks";

    // A second snapshot reads the heaps again (heapSnapshots becomes 2), and block walks now use
    // its copy.
    HANDLE second = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, 100);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Heap32First(&he, 100, 0x1000));
    EXPECT_EQ(he.dwBlockSize, 0x4000u) << "not the latest snapshot's blocks";
    // The newer copy holds a single block, so Next ends the walk.
    EXPECT_FALSE(Heap32Next(&he));
    EXPECT_EQ(source.heapSnapshots, 2);
    EXPECT_TRUE(CloseHandle(second));
    // With the newest snapshot closed, walks fall back to the one still open, without reading the
    // heaps again.
    ASSERT_TRUE(Heap32First(&he, 100, 0x1000));
    EXPECT_EQ(he.dwBlockSize, 0x3000u) << "not the snapshot still open";
    EXPECT_EQ(source.heapSnapshots, 2);
    EXPECT_TRUE(CloseHandle(first));

    // Once every snapshot of the process is closed, nothing of it is kept: a
    // walk reads the heaps as they are then.
    source.Find(100)->heaps[0].blocks = {HeapBlockInfo{0x1000, 0x5000, LF32_FIXED}};
    // The third read of the heaps, since no snapshot of process 100 is open.
    ASSERT_TRUE(Heap32First(&he, 100, 0x1000));
    EXPECT_EQ(he.dwBlockSize, 0x5000u) << "a closed snapshot's blocks";
    EXPECT_EQ(source.heapSnapshots, 3);
}

// Every walk refuses a missing entry with the same error, before anything
// is read.
TEST_F(ScriptedToolhelp, EveryWalkRefusesAMissingEntryAlike)
{
    // Process snapshots are taken with process id 0.
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 100);
    HANDLE heaps = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, 100);
    ASSERT_NE(processes, INVALID_HANDLE_VALUE);
    ASSERT_NE(modules, INVALID_HANDLE_VALUE);
    ASSERT_NE(heaps, INVALID_HANDLE_VALUE);
    const struct {
        const char *what;
        // std::function lets calls with different argument lists share one table.
        std::function<BOOL()> call;
    } cases[] = {
        {"Process32First", [&] { return Process32First(processes, nullptr); }},
        {"Process32Next", [&] { return Process32Next(processes, nullptr); }},
        {"Module32First", [&] { return Module32First(modules, nullptr); }},
        {"Module32Next", [&] { return Module32Next(modules, nullptr); }},
        {"Heap32ListFirst", [&] { return Heap32ListFirst(heaps, nullptr); }},
        {"Heap32ListNext", [&] { return Heap32ListNext(heaps, nullptr); }},
        {"Heap32First", [&] { return Heap32First(nullptr, 100, 0x1000); }},
        {"Heap32Next", [&] { return Heap32Next(nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(CloseHandle(processes));
    EXPECT_TRUE(CloseHandle(modules));
    EXPECT_TRUE(CloseHandle(heaps));
}

TEST_F(ScriptedToolhelp, ProcessCommandsCheckTheHandlesAccess)
{
    const struct {
        DWORD access;
        BOOL mayTerminate;
        BOOL maySetClass;
    } cases[] = {
        {PROCESS_QUERY_INFORMATION, FALSE, FALSE},
        {PROCESS_TERMINATE, TRUE, FALSE},
        {PROCESS_ALL_ACCESS, TRUE, TRUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.access);
        // A token that names nothing: only the access check can pass it.
        HANDLE h = vdplat::RegisterObject(new vdplat::ProcessObject(source, vdplat::ProcessToken{-1, 100}, c.access));
        SetLastError(0);
        EXPECT_FALSE(TerminateProcess(h, 0));
        // The error tells which check stopped the call: ERROR_ACCESS_DENIED when the handle's
        // access refuses it, and ERROR_INVALID_HANDLE when access passes and the token's -1 names
        // no process.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.mayTerminate ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED));
        SetLastError(0);
        EXPECT_FALSE(SetPriorityClass(h, HIGH_PRIORITY_CLASS));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.maySetClass ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED));
        EXPECT_TRUE(CloseHandle(h));
        // Once closed, the handle is refused as invalid whatever its former access.
        EXPECT_FALSE(TerminateProcess(h, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // None of the rows touched process 100, since their tokens name nothing.
    EXPECT_NE(source.Find(100), nullptr);
}

TEST_F(ScriptedToolhelp, PriorityAndTerminationThroughAnOpenedProcess)
{
    DWORD error = 0;
    vdplat::ProcessToken token;
    // On success the token is filled in for ProcessObject; on failure error would hold the reason.
    ASSERT_TRUE(source.OpenProcessToken(100, PROCESS_ALL_ACCESS, token, error));
    HANDLE h = vdplat::RegisterObject(new vdplat::ProcessObject(source, token, PROCESS_ALL_ACCESS));
    // Each class set through the handle must reach the script's priorityClass.
    for (DWORD cls : {IDLE_PRIORITY_CLASS, HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}) {
        EXPECT_TRUE(SetPriorityClass(h, cls));
        EXPECT_EQ(source.Find(100)->priorityClass, cls);
    }
    // A value that is not a priority class is refused as an invalid parameter.
    EXPECT_FALSE(SetPriorityClass(h, 0x12345));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // failTerminate makes the source refuse with its terminateError, and the process stays listed.
    source.failTerminate = TRUE;
    EXPECT_FALSE(TerminateProcess(h, 0));
    EXPECT_EQ(GetLastError(), source.terminateError);
    EXPECT_NE(source.Find(100), nullptr);
    source.failTerminate = FALSE;
    // A successful termination removes process 100 from the source.
    EXPECT_TRUE(TerminateProcess(h, 0));
    EXPECT_EQ(source.Find(100), nullptr);
    // The handle is still open but its process is gone, so the error is ERROR_INVALID_PARAMETER
    // rather than ERROR_INVALID_HANDLE.
    EXPECT_FALSE(TerminateProcess(h, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ScriptedToolhelp, ProcessVersionIsTheScriptedOne)
{
    EXPECT_EQ(GetProcessVersion(100), 0x00040000u);
    // A process id the source lacks gives version 0.
    EXPECT_EQ(GetProcessVersion(999), 0u);
}

}  // namespace
