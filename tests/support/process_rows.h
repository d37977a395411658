// The main list's rows by the process each names: the list items point at
// their records, so a row is found by its record's process id. Used by the
// window tests, the dialog benchmark and the screenshots, which select a
// process the way a click would.
#ifndef VINDREL_TESTS_SUPPORT_PROCESS_ROWS_H
#define VINDREL_TESTS_SUPPORT_PROCESS_ROWS_H

#include "vindrel.h"

namespace vdtest {

// The row of process `processId` in the main list, or -1.
inline int RowOfProcess(DWORD processId)
{
    int count = static_cast<int>(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
            reinterpret_cast<const ProcessRecord *>(item.lParam)->processId == processId)
            return row;
    }
    return -1;
}

// Selects and focuses the row of `processId`; false when it is not listed
// or the selection did not take.
inline bool SelectProcess(DWORD processId)
{
    int row = RowOfProcess(processId);
    if (row < 0)
        return false;
    LVITEMA item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(g_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return GetSelectedIndex() == row;
}

}  // namespace vdtest

#endif
