// The contract of the process walk, whatever the source: First restarts,
// the end is FALSE with ERROR_NO_MORE_FILES, a short entry and a closed
// handle are refused, an injected failure surfaces where it was put.
#include "platform/kernel/handles.h"
#include "support/source_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every test starts from three scripted processes, ids 10, 20 and 30 in that order; a test that
// changes `scripted.source` does so before or after creating its snapshot, and which one it picks
// is the point of the test.
class ProcessWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parents form a chain, 10 then 20 then 30, and the third name is not a path at all.
        scripted.source.Add(10, 0, 1, "/sbin/init");
        scripted.source.Add(20, 10, 4, "/usr/bin/editor");
        scripted.source.Add(30, 20, 2, "kworker/0:1");
    }

    // Walks from Process32First, which restarts the walk, through Process32Next until one call
    // returns FALSE. It then reads GetLastError at once, so `endError` holds the cause of the
    // stop: ERROR_NO_MORE_FILES at the end, or an injected error. Any call placed between the
    // failing call and GetLastError could overwrite that cause.
    static std::vector<DWORD> WalkIds(HANDLE snapshot, DWORD &endError)
    {
        std::vector<DWORD> ids;
        PROCESSENTRY32 entry;
        // dwSize must be set before the first call; any size below the structure's is refused, as
        // RefusesAnEntrySmallerThanTheStructure shows.
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
            ids.push_back(entry.th32ProcessID);
        endError = GetLastError();
        return ids;
    }

    vdtest::ScriptedScope scripted;
};

TEST_F(ProcessWalk, YieldsEveryEntryThenEndsWithNoMoreFiles)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    DWORD endError = 0;
    EXPECT_EQ(WalkIds(snapshot, endError), (std::vector<DWORD>{10, 20, 30}));
    EXPECT_EQ(endError, static_cast<DWORD>(ERROR_NO_MORE_FILES));

    // The end stays the end.
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    // Clearing the error proves this Next sets ERROR_NO_MORE_FILES itself rather than leaving it
    // over from the walk.
    SetLastError(0);
    EXPECT_FALSE(Process32Next(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcessWalk, EntryCarriesTheListedFields)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    ASSERT_TRUE(Process32First(snapshot, &entry));
    ASSERT_TRUE(Process32Next(snapshot, &entry));
    // The walk leaves dwSize as the caller set it.
    EXPECT_EQ(entry.dwSize, sizeof entry);
    EXPECT_EQ(entry.th32ProcessID, 20u);
    EXPECT_EQ(entry.th32ParentProcessID, 10u);
    EXPECT_EQ(entry.cntThreads, 4u);
    EXPECT_STREQ(entry.szExeFile, "/usr/bin/editor");
    CloseHandle(snapshot);
}

TEST_F(ProcessWalk, FirstRestartsTheWalk)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    ASSERT_TRUE(Process32First(snapshot, &entry));
    ASSERT_TRUE(Process32Next(snapshot, &entry));
    // First in the middle of a walk goes back to id 10, and Next then continues from there.
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_EQ(entry.th32ProcessID, 10u);
    ASSERT_TRUE(Process32Next(snapshot, &entry));
    EXPECT_EQ(entry.th32ProcessID, 20u);

    // Also after the end was reached.
    DWORD endError = 0;
    // Two full walks after the end was reached each yield all three entries.
    EXPECT_EQ(WalkIds(snapshot, endError).size(), 3u);
    EXPECT_EQ(WalkIds(snapshot, endError).size(), 3u);
    CloseHandle(snapshot);
}

TEST_F(ProcessWalk, SnapshotIsTakenWholeWhenCreated)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // The source changes only after creation, so the snapshot still yields 10, 20, 30 and never
    // 99.
    scripted.source.processes.clear();
    scripted.source.Add(99, 0, 1, "/later");
    DWORD endError = 0;
    EXPECT_EQ(WalkIds(snapshot, endError), (std::vector<DWORD>{10, 20, 30}));
    CloseHandle(snapshot);
}

TEST_F(ProcessWalk, RefusesAnEntrySmallerThanTheStructure)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // Each of these sizes is below sizeof(PROCESSENTRY32), the last one by a single byte.
    const DWORD sizes[] = {0, 4, 296, static_cast<DWORD>(sizeof(PROCESSENTRY32) - 1)};
    for (DWORD size : sizes) {
        SCOPED_TRACE(size);
        // The entry is zeroed so the id check below shows that a refused call wrote nothing.
        PROCESSENTRY32 entry{};
        entry.dwSize = size;
        SetLastError(0);
        EXPECT_FALSE(Process32First(snapshot, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        SetLastError(0);
        EXPECT_FALSE(Process32Next(snapshot, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(entry.th32ProcessID, 0u);  // nothing written
    }
    SetLastError(0);
    // A null entry gets ERROR_INVALID_PARAMETER, a different error from a short one.
    EXPECT_FALSE(Process32First(snapshot, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(snapshot);
}

TEST_F(ProcessWalk, RefusesAClosedOrUnknownHandle)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // The handle is closed before use; the loop then tries it alongside null and
    // INVALID_HANDLE_VALUE.
    ASSERT_TRUE(CloseHandle(snapshot));
    const HANDLE handles[] = {snapshot, nullptr, INVALID_HANDLE_VALUE};
    for (HANDLE handle : handles) {
        PROCESSENTRY32 entry;
        entry.dwSize = sizeof entry;
        SetLastError(0);
        EXPECT_FALSE(Process32First(handle, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(Process32Next(handle, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    SetLastError(0);
    // A second close of the same handle fails in the same way.
    EXPECT_FALSE(CloseHandle(snapshot));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessWalk, ProcessHandleIsNotASnapshot)
{
    // Id 20 is one of the scripted processes, so this handle is valid but of another kind than a
    // snapshot.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 20);
    ASSERT_NE(process, nullptr);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(process, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(process);
}

TEST_F(ProcessWalk, EmptySnapshotHasNoFirstEntry)
{
    // The source is cleared before creation, unlike SnapshotIsTakenWholeWhenCreated: creation
    // still succeeds, and only First reports the end.
    scripted.source.processes.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
}

TEST_F(ProcessWalk, InjectedFailuresSurfaceWhereTheyWerePut)
{
    struct Case {
        int atIndex;
        DWORD error;
        std::vector<DWORD> yielded;
    };
    // A fault at index n yields the first n ids and then surfaces as the stop error. For example,
    // {1, ERROR_NOT_ENOUGH_MEMORY} yields 10, then Next fails. Index 0 fails First itself, and
    // index 3, equal to the count, takes the place of ERROR_NO_MORE_FILES.
    const Case cases[] = {
        {0, ERROR_ACCESS_DENIED, {}},
        {1, ERROR_NOT_ENOUGH_MEMORY, {10}},
        {2, ERROR_INVALID_PARAMETER, {10, 20}},
        {3, ERROR_READ_FAULT, {10, 20, 30}},  // in place of the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atIndex);
        // The fault is set before each snapshot is created, so every case walks a fresh snapshot.
        scripted.source.processFault = vdplat::WalkFault{c.atIndex, c.error};
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        DWORD endError = 0;
        EXPECT_EQ(WalkIds(snapshot, endError), c.yielded);
        EXPECT_EQ(endError, c.error);
        CloseHandle(snapshot);
    }
}

TEST_F(ProcessWalk, FailingCreationSetsTheError)
{
    scripted.source.failSnapshot = TRUE;
    scripted.source.snapshotError = ERROR_ACCESS_DENIED;
    // The object count before and after shows that a failed creation leaves no object behind.
    int before = vdplat::CountOpenObjects();
    SetLastError(0);
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(vdplat::CountOpenObjects(), before);
}

TEST_F(ProcessWalk, LongestPathIsTerminatedWithinTheField)
{
    scripted.source.processes.clear();
    // The path is MAX_PATH + 51 characters long; szExeFile keeps MAX_PATH - 1 of them and a
    // terminating NUL.
    scripted.source.Add(1, 0, 1, "/" + std::string(MAX_PATH + 50, 'p'));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_EQ(std::string(entry.szExeFile).size(), static_cast<std::size_t>(MAX_PATH - 1));
    CloseHandle(snapshot);
}

}  // namespace
