// The process table against a scripted source: the capture, the count, the
// titles and priority classes, and the walk failures that end the program
// through the fatal reporter.
#include "platform/kernel/handles.h"
#include "platform/ui/messagebox_hooks.h"
#include "support/source_scope.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What the fatal reporter's box says on standard error, in order.
const char kFatalBox[] =
    "Error: Error\nCause: [^\n]+\n+File: vdsup\\.cpp\nLine: [0-9]+";

class ProcessTableTest : public ::testing::Test {
protected:
    void Capture()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        CaptureProcessTable(snapshot);
        // The capture leaves the snapshot to its caller.
        EXPECT_TRUE(CloseHandle(snapshot));
    }

    vdtest::ScriptedScope scripted;
};

TEST_F(ProcessTableTest, OneProcessCountsOneBothWays)
{
    scripted.source.Add(4, 0, 3, "/usr/bin/only");
    Capture();
    EXPECT_EQ(g_processTable.count, 1);
    EXPECT_EQ(CountProcesses(), 1);
    const ProcessRecord &record = g_processTable.records[0];
    EXPECT_EQ(record.processId, 4u);
    EXPECT_EQ(record.parentId, 0u);
    EXPECT_EQ(record.threadCount, 3u);
    EXPECT_STREQ(record.exePath, "/usr/bin/only");
    EXPECT_STREQ(record.fileTitle, "only");
    EXPECT_EQ(record.priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(scripted.source.OpenTokens(), 0);  // every process handle closed
}

TEST_F(ProcessTableTest, PriorityClassIsZeroWhenItCannotBeRead)
{
    scripted.source.Add(1, 0, 1, "/bin/high", HIGH_PRIORITY_CLASS);
    scripted.source.Add(2, 0, 1, "/bin/closed").canOpen = FALSE;
    scripted.source.Add(3, 0, 1, "/bin/unreadable", 0);
    scripted.source.Add(4, 0, 1, "/bin/idle", IDLE_PRIORITY_CLASS);
    Capture();
    ASSERT_EQ(g_processTable.count, 4);
    const DWORD expected[] = {HIGH_PRIORITY_CLASS, 0, 0, IDLE_PRIORITY_CLASS};
    for (INT i = 0; i < 4; i++)
        EXPECT_EQ(g_processTable.records[i].priorityClass, expected[i]) << "slot " << i;
    EXPECT_EQ(scripted.source.OpenTokens(), 0);
}

TEST_F(ProcessTableTest, TableGrowsBeyondAHundred)
{
    for (DWORD id = 1; id <= 250; id++)
        scripted.source.Add(id, id - 1, id % 7 + 1, "/bin/p" + std::to_string(id));
    Capture();
    ASSERT_EQ(g_processTable.count, 250);
    EXPECT_EQ(CountProcesses(), 250);
    for (INT i = 0; i < 250; i++) {
        const ProcessRecord &record = g_processTable.records[i];
        ASSERT_EQ(record.processId, static_cast<DWORD>(i + 1));
        EXPECT_EQ(record.fileTitle, "p" + std::to_string(i + 1));
    }

    // A smaller machine later: the count follows, the storage stays.
    const ProcessRecord *first = &g_processTable.records[0];
    scripted.source.processes.resize(3);
    Capture();
    EXPECT_EQ(g_processTable.count, 3);
    EXPECT_EQ(&g_processTable.records[0], first);
}

TEST_F(ProcessTableTest, TitlesKeepTheirWholeNameAndNeverOverrun)
{
    struct Case {
        std::string path;
        std::string title;
    };
    const std::string name255(255, 'w');
    const Case cases[] = {
        {"/usr/lib/firefox/firefox-bin", "firefox-bin"},
        {"/opt/" + name255, name255},                                      // the longest file name
        {"/opt/" + std::string(300, 'z'), std::string(255, 'z')},           // longer: cut to the field
        {"/opt/" + std::string(256, 'y') + " (deleted)", std::string(255, 'y')},
        {"kworker/0:1", "kworker/0:1"},                                     // not a path: whole
        {"systemd-journald", "systemd-journald"},
        {"/", "/"},                                                         // names no file
        {"/usr/bin/", "bin/"},
        {"", ""},
    };
    for (const Case &c : cases)
        scripted.source.Add(7, 1, 1, c.path);
    Capture();
    ASSERT_EQ(g_processTable.count, static_cast<INT>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].path);
        const ProcessRecord &record = g_processTable.records[i];
        EXPECT_EQ(std::string(record.fileTitle), cases[i].title);
        // The fields after the title are intact.
        EXPECT_EQ(record.priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(record.kind, KIND_UNKNOWN);
    }
}

TEST_F(ProcessTableTest, CapturingLeavesNoHandleOpen)
{
    for (DWORD id = 1; id <= 20; id++)
        scripted.source.Add(id, 0, 1, "/bin/p");
    int objects = vdplat::CountOpenObjects();
    for (int pass = 0; pass < 100; pass++) {
        Capture();
        CountProcesses();
    }
    EXPECT_EQ(vdplat::CountOpenObjects(), objects);
    EXPECT_EQ(scripted.source.OpenTokens(), 0);
}

// Each walk failure ends the program through the fatal reporter: exit code 0
// and the box on standard error.
class ProcessTableDeath : public ProcessTableTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        scripted.source.Add(1, 0, 1, "/sbin/init");
        scripted.source.Add(2, 1, 1, "/bin/sh");
    }
};

TEST_F(ProcessTableDeath, FailingSnapshotCreationIsFatal)
{
    scripted.source.failSnapshot = TRUE;
    scripted.source.snapshotError = ERROR_NOT_ENOUGH_MEMORY;
    EXPECT_EXIT(CountProcesses(), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(CountProcesses(), ::testing::ExitedWithCode(0), "Cause: Not enough memory\\.\n");
}

TEST_F(ProcessTableDeath, NextFailingWithAnotherErrorIsFatal)
{
    scripted.source.processFault = vdplat::WalkFault{1, ERROR_ACCESS_DENIED};
    EXPECT_EXIT(CountProcesses(), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(Capture(), ::testing::ExitedWithCode(0), kFatalBox);
    EXPECT_EXIT(Capture(), ::testing::ExitedWithCode(0), "Cause: Access denied");
}

TEST_F(ProcessTableDeath, NoFirstEntryIsFatal)
{
    scripted.source.processes.clear();
    EXPECT_EXIT(CountProcesses(), ::testing::ExitedWithCode(0), "Cause: There are no more entries\\.");
    EXPECT_EXIT(Capture(), ::testing::ExitedWithCode(0), kFatalBox);
}

TEST_F(ProcessTableDeath, ReportClosesTheSnapshotFirst)
{
    // The snapshot is gone by the time the box shows: a hook sees no handle.
    scripted.source.processFault = vdplat::WalkFault{1, ERROR_READ_FAULT};
    EXPECT_EXIT(
        {
            int before = vdplat::CountOpenObjects();
            vdplat::SetMessageBoxAnswerHook([before](const vdplat::MessageBoxCall &) {
                std::fprintf(stderr, "open objects %d\n", vdplat::CountOpenObjects() - before);
                return IDOK;
            });
            CountProcesses();
        },
        ::testing::ExitedWithCode(0), "open objects 0");
}

TEST(FatalReporter, BoxTextAndIcon)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vdplat::SetMessageBoxAnswerHook([](const vdplat::MessageBoxCall &call) {
                std::fprintf(stderr, "owner %p type %u\n", static_cast<void *>(call.owner), call.type);
                return IDOK;
            });
            SetLastError(ERROR_ACCESS_DENIED);
            FatalError("Error", 1234, "/home/dev/vindrel/src/vdsup.cpp");
        },
        ::testing::ExitedWithCode(0),
        "Error: Error\nCause: Access denied: the system does not permit this\\.\n\nFile: vdsup\\.cpp\n"
        "Line: 1234\nowner \\(nil\\) type 16");
}

TEST(FatalReporter, LongPiecesAreBoundedAndFileAndLineStayWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string name;
        std::string file;
        int line;
        std::string expected;  // a pattern
    };
    const std::string longTitle(300, 't');
    const Case cases[] = {
        // The caption holds 127 characters: "Error: " and 120 of the name.
        {std::string(500, 'n'), "/src/vdsup.cpp", 7, "Error: n{120}\nCause: "},
        // A file title that does not fit its 128 characters keeps 127.
        {"Error", "/src/" + longTitle, -2147483647 - 1, "File: t{127}\nLine: -2147483648\n"},
        {"Error", "", 0, "File: \nLine: 0\n"},
        {"Error", "vdsup.cpp", 42, "File: vdsup\\.cpp\nLine: 42\n"},
        // A unit's path as a compiler run from the build folder gives it.
        {"Error", "../src/vdsup.cpp", 43, "File: vdsup\\.cpp\nLine: 43\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        SetLastError(ERROR_INVALID_HANDLE);
        EXPECT_EXIT(FatalError(c.name.c_str(), c.line, c.file.c_str()), ::testing::ExitedWithCode(0),
                    c.expected);
    }
}

}  // namespace
