/*
 * Walks one Toolhelp process snapshot into a map by process id, failing the test when no snapshot
 * can be taken or the walk stops on any error but the end.
 */
#include "support/process_snapshot.h"

#include <gtest/gtest.h>

namespace vdtest {

std::map<DWORD, PROCESSENTRY32> SnapshotById()
{
    std::map<DWORD, PROCESSENTRY32> byId;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    if (snapshot == INVALID_HANDLE_VALUE)
        return byId;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    // A repeated id keeps only the last entry seen.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        byId[entry.th32ProcessID] = entry;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    return byId;
}

}  // namespace vdtest
