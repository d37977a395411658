// The program's process table as the tests fill and search it.
#ifndef VINDREL_TESTS_SUPPORT_PROCESS_TABLE_H
#define VINDREL_TESTS_SUPPORT_PROCESS_TABLE_H

#include "vindrel.h"

namespace vdtest {

// Fills the table from a snapshot taken now, as a refresh does; false (with
// the last error as the snapshot left it) when no snapshot could be taken.
inline bool CaptureTableNow()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    CaptureProcessTable(snapshot);
    CloseHandle(snapshot);
    return true;
}

// The table's record of `processId`, or null.
inline const ProcessRecord *FindRecord(DWORD processId)
{
    for (INT slot = 0; slot < g_processTable.count; slot++)
        if (g_processTable.records[static_cast<std::size_t>(slot)].processId == processId)
            return &g_processTable.records[static_cast<std::size_t>(slot)];
    return nullptr;
}

}  // namespace vdtest

#endif
