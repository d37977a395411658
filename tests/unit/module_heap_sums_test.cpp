// Heap totals, module sharing and the private-size figure: against a
// scripted source (exact figures, refusals, injected failures), and against
// children the test spawns, listed alone.
#include "platform/kernel/handles.h"
#include "support/children.h"
#include "support/counting_source.h"
#include "support/library_copies.h"
#include "support/literal_private_sum.h"
#include "support/own_processes_source.h"
#include "support/source_scope.h"
#include "support/temp_dir.h"
#include "vindrel.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using vdplat::HeapBlockInfo;
using vdplat::HeapInfo;
using vdplat::ModuleInfo;

// The file shows as the compiler names it: a relative name stays whole.
const char kFatalBox[] = "Error: Error\nCause: [^\n]+\n+File: ([^\n]*/)?vdsup\\.cpp\nLine: [0-9]+";

// Sizes built from this go past 32 bits: 3 GiB plus 2 GiB is 5 GiB, 5368709120 bytes, which a
// 32-bit total would wrap to 1 GiB.
constexpr ULONGLONG kGiB = 1ull << 30;

using vdtest::CountingSource;

// Each call moves one shared counter on by 0x100000, so the first call gives base 0x110000 and no
// two modules made in one run share a base; the counter is never reset between tests. The path
// joins folder and name, so two modules may share a name and differ in path, as dup.so does in
// /lib and /opt.
ModuleInfo Module(const std::string &name, SIZE_T size, const std::string &folder = "/lib")
{
    static ULONG_PTR base = 0x10000;
    base += 0x100000;
    return ModuleInfo{base, size, name, folder + "/" + name};
}

// Each test here reads processes through CountingSource, made the current source by SourceScope
// for the fixture's whole life; the snapshot counters the tests check belong to that source.
class SumsTest : public ::testing::Test {
public:
    void SetUp() override { g_isNtFamily = FALSE; }
    void TearDown() override
    {
        g_isNtFamily = FALSE;
        // objects was read when the fixture was built, before SetUp, so a snapshot the code under
        // test opened and left open shows here as a higher count.
        EXPECT_EQ(vdplat::CountOpenObjects(), objects) << "a snapshot was left open";
    }
    // Captures the table as a refresh does.
    void Capture()
    {
        ASSERT_TRUE(vdtest::CaptureTableNow());
    }
    // Registers a scripted process whose path is /usr/bin/p followed by the id, and hands back its
    // record so a test can change its flags, faults or errors afterwards.
    vdplat::ScriptedProcess &Add(DWORD id, std::vector<ModuleInfo> modules = {}, std::vector<HeapInfo> heaps = {})
    {
        vdplat::ScriptedProcess &p = source.Add(id, 1, 1, "/usr/bin/p" + std::to_string(id));
        p.modules = std::move(modules);
        p.heaps = std::move(heaps);
        return p;
    }

    int objects = vdplat::CountOpenObjects();
    CountingSource source;
    // Declared after source, so the scope is built after the source it installs and, members being
    // destroyed in reverse order, torn down before it.
    vdtest::SourceScope scope{source};
};

// --- Heaps ------------------------------------------------------------------------

TEST_F(SumsTest, OnlyBlocksFlaggedExactlyFixedOrMoveableCount)
{
    // Only the two exact values count: a block with a second flag or an extra bit, even FIXED with
    // MOVEABLE, is left out, and so is a block with no flags.
    const struct {
        DWORD flags;
        bool counted;
    } cases[] = {
        {LF32_FIXED, true},
        {LF32_MOVEABLE, true},
        {LF32_FREE, false},
        {LF32_FIXED | LF32_FREE, false},
        {LF32_FIXED | LF32_MOVEABLE, false},
        {LF32_MOVEABLE | 0x100, false},
        {0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        // Cleared each round so process 7 is scripted afresh; the second block, 100 bytes FIXED,
        // always counts, so a counted case expects 4196 and the others 100.
        source.processes.clear();
        Add(7, {}, {HeapInfo{0x500, {HeapBlockInfo{0x500, 4096, c.flags}, HeapBlockInfo{0x1500, 100, LF32_FIXED}}}});
        EXPECT_EQ(SumProcessHeaps(7), (c.counted ? 4096u : 0u) + 100u);
        EXPECT_EQ(SumHeapBlocks(7, 0x500), (c.counted ? 4096u : 0u) + 100u);
    }
}

TEST_F(SumsTest, HeapTotalAddsEveryHeapWithoutWrappingPastFourGiB)
{
    // Counted: 3 GiB FIXED and 2 GiB MOVEABLE, 5 GiB in all; the 1 GiB and 5 GiB free blocks and
    // the empty heap add nothing.
    Add(7, {},
        {HeapInfo{0x100, {HeapBlockInfo{0x100, 3 * kGiB, LF32_FIXED}, HeapBlockInfo{0x200, kGiB, LF32_FREE}}},
         HeapInfo{0x300, {HeapBlockInfo{0x300, 2 * kGiB, LF32_MOVEABLE}}},
         HeapInfo{0x400, {HeapBlockInfo{0x400, 5 * kGiB, LF32_FREE}}},  // all free: adds nothing
         HeapInfo{0x500, {}}});
    EXPECT_EQ(SumProcessHeaps(7), 5 * kGiB);
    EXPECT_EQ(source.heapSnapshots, 1) << "the block walks read the heap list snapshot's heaps";
    EXPECT_EQ(SumHeapBlocks(7, 0x400), 0u);
    EXPECT_EQ(SumHeapBlocks(7, 0x999), 0u) << "no such heap";
}

// --- Module sharing -------------------------------------------------------------------

// Process 1 is the one inspected. Names are compared exactly.
class SharingTest : public SumsTest {
public:
    // Process 1 keeps p1, own.so and Mixed.so to itself: shared.so is also in 2 and 3, dup.so in
    // 3, and mixed.so in 2 differs only by case. Capture runs after every Add, so all four
    // processes are in the table.
    void SetUp() override
    {
        SumsTest::SetUp();
        Add(1, {Module("p1", 1000), Module("own.so", 20000), Module("shared.so", 300000), Module("Mixed.so", 4000),
                Module("dup.so", 50), Module("dup.so", 60, "/opt")});
        Add(2, {Module("p2", 1), Module("shared.so", 300000), Module("mixed.so", 4000)});
        Add(3, {Module("p3", 1), Module("shared.so", 300000), Module("dup.so", 7), Module("dup.so", 8, "/opt")});
        Add(4);  // no modules at all
        Capture();
    }
};

TEST_F(SharingTest, ProcessHasModuleComparesNamesExactly)
{
    const struct {
        const char *name;
        BOOL has;
    } cases[] = {{"shared.so", TRUE}, {"Mixed.so", TRUE}, {"mixed.so", FALSE}, {"MIXED.SO", FALSE},
                 {"shared", FALSE},   {"shared.so ", FALSE}, {"", FALSE},    {"/lib/own.so", FALSE}};
    // The name must equal a module's name byte for byte: case, a trailing space, a missing
    // extension and a full path each fail, and the empty name matches nothing.
    for (const auto &c : cases)
        EXPECT_EQ(ProcessHasModule(1, c.name), c.has) << c.name;
    EXPECT_FALSE(ProcessHasModule(4, "shared.so"));
}

TEST_F(SharingTest, SharingCountsListedProcessesOnceEach)
{
    const struct {
        const char *name;
        INT count;
    } cases[] = {{"shared.so", 3}, {"own.so", 1}, {"Mixed.so", 1}, {"mixed.so", 1}, {"dup.so", 2}, {"none.so", 0}};
    // shared.so is in processes 1, 2 and 3, so 3; dup.so appears twice in each of 1 and 3 yet
    // counts 2, one per process.
    for (const auto &c : cases)
        EXPECT_EQ(CountSharingProcesses(c.name), c.count) << c.name;
    // A process that started after the capture is not listed: it counts nowhere.
    Add(5, {Module("own.so", 1)});
    EXPECT_EQ(CountSharingProcesses("own.so"), 1);
}

TEST_F(SharingTest, PrivateSumAddsModulesNoOtherListedProcessHas)
{
    // p1, own.so and Mixed.so (its lowercase namesake in process 2 is another name).
    EXPECT_EQ(SumPrivateModuleSizes(1), 1000u + 20000u + 4000u);
    EXPECT_EQ(SumPrivateModuleSizes(4), 0u);
    // With the flag set the sum is 0 and no module snapshot is taken; the counter is zeroed first
    // so only the next call's snapshots show.
    g_isNtFamily = TRUE;
    source.moduleSnapshots = 0;
    EXPECT_EQ(SumPrivateModuleSizes(1), 0u);
    EXPECT_EQ(source.moduleSnapshots, 0) << "no snapshot on the NT family";
}

// The figure is the module-by-module one, from one snapshot per listed
// process instead of one per module and process (and none more of the
// inspected process, whose modules were listed to begin with).
TEST_F(SharingTest, PrivateSumIsTheModuleByModuleFigureFromOneSnapshotPerProcess)
{
    // Each case rebuilds the fixture and then changes it after the capture: a process added that
    // the table does not list, or listed ones that refuse or are gone while the table still names
    // them.
    const struct {
        const char *what;
        std::function<void(SumsTest &)> change;
        DWORD inspected;
    } cases[] = {
        {"as set up", [](SumsTest &) {}, 1},
        {"another process", [](SumsTest &) {}, 3},
        {"a process not listed", [](SumsTest &t) { t.Add(9, {Module("own.so", 5), Module("late.so", 11)}); }, 9},
        {"listed processes that are gone or refuse",
         [](SumsTest &t) {
             // Process 2 refuses its modules; erasing index 2 drops process 3 from the source
             // while the table captured in SetUp still lists it.
             t.source.Find(2)->modulesReadable = FALSE;
             t.source.processes.erase(t.source.processes.begin() + 2);  // process 3
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp adds to the source, so it is emptied first; SetUp also resets the NT flag and
        // captures the table again.
        source.processes.clear();
        SetUp();
        c.change(*this);
        // Computed before the counter is zeroed, so the reference's own snapshots never count
        // against the figure under test.
        ULONGLONG expected = vdtest::SumPrivateModuleSizesModuleByModule(c.inspected);
        source.moduleSnapshots = 0;
        EXPECT_EQ(SumPrivateModuleSizes(c.inspected), expected);
        // One of each listed process; the inspected process's own serves for
        // its slot.
        const bool listed = std::any_of(g_processTable.records.begin(),
                                        g_processTable.records.begin() + g_processTable.count,
                                        [&](const ProcessRecord &r) { return r.processId == c.inspected; });
        // As set up the table lists 4 processes, the inspected one among them, so 4 snapshots;
        // process 9 is not listed, so its own makes 5. A listed process that refuses or is gone
        // still takes its one.
        EXPECT_EQ(source.moduleSnapshots, g_processTable.count + (listed ? 0 : 1));
    }
}

TEST_F(SumsTest, PrivateSumDoesNotWrapPastFourGiB)
{
    // Each module is just under 4 GiB; the three make 0x2D0000000, past what 32 bits hold.
    Add(1, {Module("a", 0xF0000000u), Module("b", 0xF0000000u), Module("c", 0xF0000000u)});
    Capture();
    EXPECT_EQ(SumPrivateModuleSizes(1), 3ull * 0xF0000000u);
}

// --- Processes that have none to give ---------------------------------------------------

// Gone, not ours to read, or a kernel thread: no modules and no heaps in
// every figure, and the program goes on.
TEST_F(SumsTest, GoneRefusingOrEmptyProcessesHaveNoModulesAndNoHeaps)
{
    // Each case scripts processes 1 and 2, captures, then spoils process 2, so the table still
    // lists it while the source has nothing to give.
    const struct {
        const char *what;
        std::function<void(vdplat::ScriptedProcess &)> make;
        bool gone;
    } cases[] = {
        {"exited", [](vdplat::ScriptedProcess &) {}, true},
        {"map not ours",
         [](vdplat::ScriptedProcess &p) {
             p.modulesReadable = FALSE;
             p.heapsReadable = FALSE;
         },
         false},
        {"exited while we looked",
         [](vdplat::ScriptedProcess &p) {
             p.modulesReadable = FALSE;
             // Unlike ERROR_NOT_ENOUGH_MEMORY in the death test below, this error is taken as the
             // process having gone, so no figure fails.
             p.modulesError = ERROR_INVALID_PARAMETER;
             p.heapsReadable = FALSE;
             p.heapsError = ERROR_INVALID_PARAMETER;
         },
         false},
        {"kernel thread",
         [](vdplat::ScriptedProcess &p) {
             p.modules.clear();
             p.heaps.clear();
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        source.processes.clear();
        Add(1, {Module("shared.so", 10)});
        Add(2, {Module("shared.so", 10), Module("mine.so", 10)}, {HeapInfo{1, {HeapBlockInfo{1, 64, LF32_FIXED}}}});
        Capture();
        c.make(*source.Find(2));
        // Process 2 was added last, so popping the back removes it from the source.
        if (c.gone)
            source.processes.pop_back();
        EXPECT_EQ(SumProcessHeaps(2), 0u);
        EXPECT_EQ(SumPrivateModuleSizes(2), 0u);
        EXPECT_FALSE(ProcessHasModule(2, "shared.so"));
        // Process 2 gives no modules, so only process 1 holds shared.so, and its 10 bytes become
        // private to process 1.
        EXPECT_EQ(CountSharingProcesses("shared.so"), 1);
        EXPECT_EQ(SumPrivateModuleSizes(1), 10u);
    }
}

using SumsDeathTest = SumsTest;

// A refusal the machine does not explain is unexpected, and stays fatal.
TEST_F(SumsDeathTest, UnexpectedFailuresAreFatal)
{
    // EXPECT_EXIT runs each call in a child process that must exit with code 0 and print matching
    // text; the parent's scripted source is unchanged by it, so later checks start from the same
    // state.
    Add(1, {Module("a.so", 1), Module("b.so", 1), Module("c.so", 1)}, {HeapInfo{1, {}}});
    Add(2, {Module("b.so", 1), Module("z.so", 1), Module("a.so", 1)});
    Capture();
    // ERROR_NOT_ENOUGH_MEMORY is no sign that the process went away, so a heap refusal with it is
    // fatal.
    source.Find(1)->heapsReadable = FALSE;
    source.Find(1)->heapsError = ERROR_NOT_ENOUGH_MEMORY;
    EXPECT_EXIT(SumProcessHeaps(1), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(SumProcessHeaps(1), ::testing::ExitedWithCode(0), "Cause: Not enough memory\\.");

    // Process 2's walk fails where entry 1 would come.
    source.Find(2)->moduleFault = vdplat::WalkFault{1, ERROR_READ_FAULT};
    // Process 2 lists b.so, z.so, a.so; the fault takes the place of entry 1, z.so, so a search
    // for a.so reaches it.
    EXPECT_EXIT(ProcessHasModule(2, "a.so"), ::testing::ExitedWithCode(0), "Cause: The data could not be read\\.");
    EXPECT_TRUE(ProcessHasModule(2, "b.so")) << "found before the failing entry";
    // a.so lies beyond the failure, in process 2, for both figures.
    EXPECT_EXIT(SumPrivateModuleSizes(1), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(vdtest::SumPrivateModuleSizesModuleByModule(1), ::testing::ExitedWithCode(0), kFatalBox);

    // Process 2 now refuses its whole module list with the memory error; counting has to read it,
    // and so does a private sum of process 2 itself.
    source.Find(2)->modulesReadable = FALSE;
    source.Find(2)->modulesError = ERROR_NOT_ENOUGH_MEMORY;
    EXPECT_EXIT(CountSharingProcesses("a.so"), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(SumPrivateModuleSizes(2), ::testing::ExitedWithCode(0), kFatalBox);
}

// b.so is process 1's only module and is entry 0 in process 2, before the fault at entry 1, so
// both figures stop short of the fault and give 0, b.so being shared.
TEST_F(SumsTest, FailureBeyondEveryNameSoughtIsNeverReached)
{
    Add(1, {Module("b.so", 3)});
    Add(2, {Module("b.so", 1), Module("z.so", 1)});
    Capture();
    source.Find(2)->moduleFault = vdplat::WalkFault{1, ERROR_READ_FAULT};
    EXPECT_EQ(vdtest::SumPrivateModuleSizesModuleByModule(1), 0u);
    EXPECT_EQ(SumPrivateModuleSizes(1), 0u);
}

// --- The module table ---------------------------------------------------------------------

TEST(ModuleTableTest, CaptureGrowsTheTableAndKeepsFieldsTerminated)
{
    // Filled with 'x' so no string field has a terminator; CaptureModule has to bound and
    // terminate each copy itself.
    auto entry = std::make_unique<MODULEENTRY32>();
    std::memset(entry.get(), 'x', sizeof(MODULEENTRY32));  // no terminator anywhere
    entry->dwSize = sizeof(MODULEENTRY32);
    entry->modBaseSize = 4242;
    CaptureModule(249, entry.get());
    ASSERT_GE(g_moduleTable.records.size(), 250u);
    const ModuleRecord &record = g_moduleTable.records[249];
    EXPECT_EQ(record.imageSize, 4242u);
    // The name fills its array but one byte, which holds the terminator; the path stops at
    // MAX_PATH - 1 characters.
    EXPECT_EQ(std::strlen(record.moduleName), sizeof(record.moduleName) - 1);
    EXPECT_EQ(record.modulePath.size(), static_cast<std::size_t>(MAX_PATH - 1));

    std::size_t size = g_moduleTable.records.size();
    // A negative index and a null entry are both ignored, leaving the table's size as it was.
    CaptureModule(-1, entry.get());
    CaptureModule(3, nullptr);
    EXPECT_EQ(g_moduleTable.records.size(), size);
}

// --- Children of ours -------------------------------------------------------------------------

// The children run a copy of the child program named after the test, so the
// counts and sums by module name take in no other test's children, even one
// that gets the id of a child reaped here.
class ChildSumsTest : public ::testing::Test {
protected:
    // Copies one small shared library under four names, two differing only in case, and the child
    // program under a name built from the test.
    void SetUp() override
    {
        g_isNtFamily = FALSE;
        std::string library = vdtest::SmallLibraryPath();
        ASSERT_FALSE(library.empty()) << "no small shared library to load";
        for (const char *name : {"libonly.so", "libshare.so", "libcase.so", "LIBCASE.so"})
            ASSERT_TRUE(vdtest::CopyFile(library, dir.Path() + "/" + name));
        programName = std::string("vd") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        program = dir.Path() + "/" + programName;
        ASSERT_TRUE(vdtest::CopyChildProgram(program));
        // Capture lists only the ids held here: this process at first, and each child a test
        // passes to List.
        source.listed = {static_cast<DWORD>(getpid())};
    }
    void List(const vdtest::CommandChild &child) { source.listed.push_back(static_cast<DWORD>(child.Pid())); }
    void Capture()
    {
        ASSERT_TRUE(vdtest::CaptureTableNow());
    }
    // Reads the size straight from a module snapshot, for the sums to be checked against; the last
    // entry with this exact name wins, and 0 means none was found.
    DWORD ImageSize(DWORD pid, const std::string &name)
    {
        DWORD size = 0;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
        auto entry = std::make_unique<MODULEENTRY32>();
        entry->dwSize = sizeof(MODULEENTRY32);
        for (BOOL ok = Module32First(snapshot, entry.get()); ok; ok = Module32Next(snapshot, entry.get()))
            if (name == entry->szModule)
                size = entry->modBaseSize;
        CloseHandle(snapshot);
        return size;
    }
    // Sends the child a dlopen command for a copy in the temporary folder and returns its reply,
    // which the tests expect to be "ok".
    std::string Load(vdtest::CommandChild &child, const std::string &name)
    {
        return child.Command("dlopen " + dir.Path() + "/" + name);
    }

    vdtest::TempDir dir;
    std::string programName;
    std::string program;  // the copy the children run
    vdtest::OwnProcessesSource source;
    vdtest::SourceScope scope{source};
};

TEST_F(ChildSumsTest, PrivateSharedAndCaseDifferingModulesOfChildren)
{
    // All four children are listed and run the same program, so it is private to none; three load
    // libshare.so, the inspected one also libonly.so and libcase.so, and other LIBCASE.so.
    vdtest::CommandChild inspected(program), second(program), third(program), other(program);
    for (auto *child : {&inspected, &second, &third, &other}) {
        ASSERT_TRUE(child->Started());
        List(*child);
    }
    for (auto *child : {&inspected, &second, &third})
        ASSERT_EQ(Load(*child, "libshare.so"), "ok");
    ASSERT_EQ(Load(inspected, "libonly.so"), "ok");
    ASSERT_EQ(Load(inspected, "libcase.so"), "ok");
    ASSERT_EQ(Load(other, "LIBCASE.so"), "ok");
    Capture();
    DWORD pid = static_cast<DWORD>(inspected.Pid());

    EXPECT_EQ(CountSharingProcesses("libonly.so"), 1);
    EXPECT_EQ(CountSharingProcesses("libshare.so"), 3);
    EXPECT_EQ(CountSharingProcesses("libcase.so"), 1);
    EXPECT_EQ(CountSharingProcesses("LIBCASE.so"), 1);

    DWORD only = ImageSize(pid, "libonly.so");
    DWORD caseDiffering = ImageSize(pid, "libcase.so");
    ASSERT_GT(only, 0u);
    ASSERT_GT(caseDiffering, 0u);
    ULONGLONG sum = SumPrivateModuleSizes(pid);
    // Only a lower bound, since other modules of the inspected child may also be private; the
    // reference figure pins the exact sum.
    EXPECT_GE(sum, static_cast<ULONGLONG>(only) + caseDiffering);
    EXPECT_EQ(sum, vdtest::SumPrivateModuleSizesModuleByModule(pid));
    // The shared library is no part of it: with the other two that load it
    // no longer listed, the sum grows by its size.
    DWORD shared = ImageSize(pid, "libshare.so");
    ASSERT_GT(shared, 0u);
    // Re-listing drops second and third, the other holders of libshare.so, and keeps other, which
    // holds only LIBCASE.so.
    source.listed = {static_cast<DWORD>(getpid()), pid, static_cast<DWORD>(other.Pid())};
    Capture();
    EXPECT_EQ(SumPrivateModuleSizes(pid), sum + shared);
}

TEST_F(ChildSumsTest, TouchingMemoryShowsInTheHeapTotal)
{
    vdtest::CommandChild child(program);
    ASSERT_TRUE(child.Started());
    DWORD pid = static_cast<DWORD>(child.Pid());
    // The child is not listed, yet its heap total is read by pid; after "touch 64" it must grow by
    // at least 64 << 20 bytes.
    ULONGLONG before = SumProcessHeaps(pid);
    ASSERT_EQ(child.Command("touch 64"), "ok");
    EXPECT_GE(SumProcessHeaps(pid), before + (64ull << 20));
}

TEST_F(ChildSumsTest, ExitedChildHasNoHeapsAndNoModules)
{
    // Both are listed and captured while running; then one exits unreaped and the other is reaped,
    // so its id may already belong to another process.
    vdtest::CommandChild zombie(program), reaped(program);
    ASSERT_TRUE(zombie.Started() && reaped.Started());
    List(zombie);
    List(reaped);
    Capture();
    DWORD reapedPid = static_cast<DWORD>(reaped.Pid());
    ASSERT_TRUE(zombie.WaitExitedUnreaped());
    reaped.CloseAndReap();
    for (DWORD pid : {static_cast<DWORD>(zombie.Pid()), reapedPid}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(SumProcessHeaps(pid), 0u);
        EXPECT_EQ(SumPrivateModuleSizes(pid), 0u);
        EXPECT_FALSE(ProcessHasModule(pid, programName.c_str()));
    }
    // Neither child gives modules any more, so the program's own name counts in no process.
    EXPECT_EQ(CountSharingProcesses(programName.c_str()), 0);
}

}  // namespace
