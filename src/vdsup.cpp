// vdsup: the inventory (process table, classification, modules, heaps),
// the process list view, display texts, version strings, settings and the
// fatal reporter.
#include "vindrel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ===========================================================================
// Process-wide state
// ===========================================================================
BOOL g_isNtFamily = FALSE;
HWND g_hMain = nullptr;
HWND g_hList = nullptr;
HWND g_hStatus = nullptr;
HINSTANCE g_hInstance = nullptr;
INT g_lastProcessCount = 0;
CHAR g_scratch[SCRATCH_CHARS];
ProcessTable g_processTable;
ModuleTable g_moduleTable;
WindowSettings g_settings;
SortKey &g_sortKey = g_settings.sortKey;

// ===========================================================================
// Fatal reporter
// ===========================================================================

// ===========================================================================
// Process table and capture
// ===========================================================================

// ===========================================================================
// Classification
// ===========================================================================

// ===========================================================================
// Modules and heaps
// ===========================================================================

// ===========================================================================
// Display texts
// ===========================================================================

// ===========================================================================
// Version strings
// ===========================================================================

// ===========================================================================
// Settings
// ===========================================================================

// ===========================================================================
// Process list view
// ===========================================================================

// Columns of the process list, in insertion order.
static const struct {
    LPCSTR header;
    int format;
} kProcessColumns[3] = {
    {"Process", LVCFMT_LEFT},
    {"Priority", LVCFMT_RIGHT},
    {"Threads", LVCFMT_RIGHT},
};

// Kind icons, at image-list positions equal to the kinds.
static const int kKindIcons[4] = {IDI_KIND_SYSTEM, IDI_KIND_APPLICATION, IDI_KIND_UNKNOWN,
                                  IDI_KIND_DOS_SESSION};

void CreateProcessListView(void)
{
    g_hList = CreateWindowExA(WS_EX_CLIENTEDGE, "SysListView32", "",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_SINGLESEL | LVS_REPORT, 0, 0, 0, 0,
                              g_hMain, (HMENU)(UINT_PTR)IDC_PROCESS_LIST, g_hInstance, nullptr);
    if (g_hList == nullptr)
        FATAL_HERE();
}

void InsertProcessColumns(void)
{
    for (int i = 0; i < 3; i++) {
        LVCOLUMNA column;
        std::memset(&column, 0, sizeof column);
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = kProcessColumns[i].format;
        column.cx = g_settings.columnWidth[i];
        column.pszText = const_cast<LPSTR>(kProcessColumns[i].header);
        column.iSubItem = i;
        if (SendMessageA(g_hList, LVM_INSERTCOLUMNA, (WPARAM)i, (LPARAM)&column) < 0)
            FATAL_HERE();
    }
}

void CreateKindImageList(void)
{
    HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR8, 5, 0);
    if (images == nullptr)
        FATAL_HERE();
    for (int i = 0; i < 4; i++) {
        HICON icon = LoadIconA(g_hInstance, MAKEINTRESOURCEA(kKindIcons[i]));
        if (icon == nullptr)
            FATAL_HERE();
        ImageList_ReplaceIcon(images, -1, icon);
    }
    SendMessageA(g_hList, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)images);
}

void RefreshProcessList(void)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        FATAL_HERE();
    // No item may point at a record while the capture rewrites it.
    SendMessageA(g_hList, LVM_DELETEALLITEMS, 0, 0);
    CaptureProcessTable(snapshot);
    ClassifyProcessTable();
    for (INT slot = 0; slot < g_processTable.count; slot++)
        InsertProcessItem(slot);
    SendMessageA(g_hList, LVM_SORTITEMS, (WPARAM)g_sortKey, reinterpret_cast<LPARAM>(CompareRecords));
    CloseHandle(snapshot);
}

void InsertProcessItem(INT index)
{
    ProcessRecord *record = &g_processTable.records[index];
    LVITEMA item;
    std::memset(&item, 0, sizeof item);
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = index;
    item.iSubItem = 0;
    item.state = 0;
    item.stateMask = 0;
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = record->kind;
    item.lParam = (LPARAM)record;
    SendMessageA(g_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
    for (int subItem = 1; subItem <= 2; subItem++) {
        LVITEMA text;
        std::memset(&text, 0, sizeof text);
        text.iSubItem = subItem;
        text.pszText = LPSTR_TEXTCALLBACKA;
        SendMessageA(g_hList, LVM_SETITEMTEXTA, (WPARAM)index, (LPARAM)&text);
    }
}

int CALLBACK CompareRecords(LPARAM first, LPARAM second, LPARAM key)
{
    const ProcessRecord *a = (const ProcessRecord *)first;
    const ProcessRecord *b = (const ProcessRecord *)second;
    switch (key) {
    case SORT_BY_NAME:
        return CompareNamesFoldingAZ(a->fileTitle, b->fileTitle);
    case SORT_BY_PRIORITY:
        return (INT)(a->priorityClass - b->priorityClass);
    case SORT_BY_THREADS:
        return (INT)(a->threadCount - b->threadCount);
    case SORT_BY_KIND:
        return a->kind - b->kind;
    default:
        return 0;
    }
}

INT GetSelectedIndex(void)
{
    INT count = (INT)SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0);
    for (INT i = 0; i < count; i++)
        if (SendMessageA(g_hList, LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED) & LVIS_SELECTED)
            return i;
    return -1;
}

ProcessRecord *GetSelectedRecord(INT index)
{
    if (GetSelectedIndex() == -1)
        return nullptr;
    LVITEMA item;
    std::memset(&item, 0, sizeof item);
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.iSubItem = 0;
    if (!SendMessageA(g_hList, LVM_GETITEMA, 0, (LPARAM)&item))
        FATAL_HERE();
    return (ProcessRecord *)item.lParam;
}

BOOL RequireSelection(void)
{
    if (GetSelectedIndex() != -1)
        return TRUE;
    InfoBox(g_hMain, "You haven't selected a process!");
    return FALSE;
}

// The list asks for an item's texts when it paints; each answer stays valid
// after the request returns (the record itself, or a formatter's buffer that
// the list copies before it asks again).
void AnswerDisplayRequest(NMLVDISPINFOA *request)
{
    const ProcessRecord *record = (const ProcessRecord *)request->item.lParam;
    if (record == nullptr)
        return;
    switch (request->item.iSubItem) {
    case 0:
        request->item.pszText = const_cast<LPSTR>(record->fileTitle);
        break;
    case 1:
        request->item.pszText = const_cast<LPSTR>(PriorityClassName(record->priorityClass));
        break;
    case 2:
        request->item.pszText = const_cast<LPSTR>(FormatDecimal(record->threadCount));
        break;
    default:
        break;
    }
}
