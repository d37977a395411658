// Vindrel: records, tables and process-wide state shared by the two units
// (vddlg: entry routine and dialog procedures; vdsup: inventory, list view,
// texts, versions, settings and the fatal reporter).
#ifndef VINDREL_VINDREL_H
#define VINDREL_VINDREL_H

#include "platform/win32.h"
// The numbers of templates, menu, icons, commands and template controls,
// which the resource script includes too.
#include "resource.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Main window children and timer
// ---------------------------------------------------------------------------
#define IDC_PROCESS_LIST 4
#define IDC_STATUS_BAR 300
#define ID_REFRESH_TIMER 2
#define REFRESH_PERIOD_MS 1000
#define STATUS_BAR_HEIGHT 19

// ---------------------------------------------------------------------------
// Records and tables
// ---------------------------------------------------------------------------

// Where a process comes from; also its icon's position in the image list.
typedef INT ProcessKind;
#define KIND_SYSTEM 0
#define KIND_APPLICATION 1
#define KIND_UNKNOWN 2
#define KIND_DOS_SESSION 3

// A file title holds any whole file name (255 bytes) and its terminator.
#define FILE_TITLE_CHARS 256

// The executable path lives in a block of the slot's own, as long as the
// path needs (a path may be MAX_PATH long, and is never cut, but is rarely
// 100 bytes): the block is replaced only by a longer path, and a record
// costs what its path uses.
struct ProcessRecord {
    DWORD processId;
    DWORD threadCount;
    DWORD parentId;
    LPSTR exePath;
    DWORD exePathRoom;  // bytes in that block
    CHAR fileTitle[FILE_TITLE_CHARS];
    DWORD priorityClass;
    ProcessKind kind;
    // With the id, which process this is: the process's creation time, read
    // at capture; zero when it could not be read (the process had gone).
    FILETIME creationTime;
};

// Slots are filled from 0 in snapshot order; the table grows with the
// machine. Its storage only grows, so a record's address stays put between
// captures that need no more slots than the last.
struct ProcessTable {
    std::vector<ProcessRecord> records;
    INT count;
};

// A module path takes what it uses (at most MAX_PATH - 1 bytes): a process
// may map tens of thousands of files.
struct ModuleRecord {
    DWORD imageSize;
    CHAR moduleName[MAX_MODULE_NAME32 + 1];
    std::string modulePath;
};

struct ModuleTable {
    std::vector<ModuleRecord> records;
};

// The list order; the first three equal the column numbers.
typedef INT SortKey;
#define SORT_BY_NAME 0
#define SORT_BY_PRIORITY 1
#define SORT_BY_THREADS 2
#define SORT_BY_KIND 99

// The persisted block: eight signed 32-bit little-endian integers.
struct WindowSettings {
    INT columnWidth[3];
    INT left;
    INT top;
    INT width;
    INT height;
    SortKey sortKey;
};
static_assert(sizeof(WindowSettings) == 32, "the stored settings block is 32 bytes");

typedef INT VersionField;
#define VERSION_DESCRIPTION 0
#define VERSION_FILEVERSION 1

#define SCRATCH_CHARS 256

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------
extern BOOL g_isNtFamily;
extern HWND g_hMain;
extern HWND g_hList;
extern HWND g_hStatus;
extern HINSTANCE g_hInstance;
extern INT g_lastProcessCount;
extern CHAR g_scratch[SCRATCH_CHARS];
extern ProcessTable g_processTable;
extern ModuleTable g_moduleTable;
extern WindowSettings g_settings;
extern SortKey &g_sortKey;  // the settings block's last field

// ---------------------------------------------------------------------------
// vdsup: fatal reporter
// ---------------------------------------------------------------------------
[[noreturn]] void FatalError(LPCSTR name, INT line, LPCSTR file);
// The fatal report's box (cause from the last error, file, line) without the
// exit: for refusals that are ordinary on a machine with other users and
// short-lived processes, after which the program keeps running.
void ReportError(LPCSTR name, INT line, LPCSTR file);
// Every check site reports the same way: name "Error", its own file and line.
#define FATAL_HERE() FatalError("Error", __LINE__, __FILE__)
#define REPORT_HERE() ReportError("Error", __LINE__, __FILE__)
// Refusals a machine with other users and short-lived processes gives every
// day: the process is not ours to act on (ERROR_ACCESS_DENIED), or it ended a
// moment ago (ERROR_INVALID_PARAMETER). They are shown, or count as a process
// with nothing to give, and the program goes on; any other failure it cannot
// expect.
BOOL IsOrdinaryRefusal(DWORD error);
// Closes a handle before a report without losing the error the report shows.
void CloseHandleKeepingError(HANDLE handle);

// ---------------------------------------------------------------------------
// vdsup: process table and capture
// ---------------------------------------------------------------------------
void CaptureProcess(INT index, const PROCESSENTRY32 *entry);
void CaptureProcessTable(HANDLE snapshot);
INT CountProcesses(void);
BOOL FindProcessWithTitle(DWORD processId, LPCSTR fileTitle);
BOOL ReadCreationTime(HANDLE process, FILETIME *creationTime);
BOOL IsSameCreationTime(const FILETIME *first, const FILETIME *second);
ProcessRecord *FindRecordOfProcess(DWORD processId, const FILETIME *creationTime);

// ---------------------------------------------------------------------------
// vdsup: classification
// ---------------------------------------------------------------------------
ProcessKind ClassifyProcess(const ProcessRecord *record);
ProcessKind ClassifyByParent(DWORD parentId);
INT CompareNamesFoldingAZ(LPCSTR first, LPCSTR second);

// ---------------------------------------------------------------------------
// vdsup: modules and heaps
// ---------------------------------------------------------------------------
INT FillModuleList(HWND dialog, DWORD processId);
void ForgetModuleList(void);
void CaptureModule(INT index, const MODULEENTRY32 *entry);
BOOL ProcessHasModule(DWORD processId, LPCSTR name);
INT CountSharingProcesses(LPCSTR name);
ULONGLONG SumPrivateModuleSizes(DWORD processId);
ULONGLONG SumProcessHeaps(DWORD processId);
ULONGLONG SumHeapBlocks(DWORD processId, ULONG_PTR heapId);

// ---------------------------------------------------------------------------
// vdsup: display texts and version strings
// ---------------------------------------------------------------------------
LPCSTR FormatDecimal(DWORD n);
LPCSTR FormatHexId(DWORD n);
LPCSTR FormatByteSize(ULONGLONG n);
LPCSTR PriorityClassName(DWORD value);
LPCSTR ExpectedVersionText(DWORD version);
void SetItemText(HWND dialog, INT control, LPCSTR text);
LPCSTR QueryVersionString(LPCSTR path, VersionField field);

// ---------------------------------------------------------------------------
// vdsup: settings
// ---------------------------------------------------------------------------
void LoadSettings(void);
void SaveSettings(void);
void ApplyDefaultSettings(void);
void WriteSettingsBlock(void);

// ---------------------------------------------------------------------------
// vdsup: process list view
// ---------------------------------------------------------------------------
void CreateProcessListView(void);
void InsertProcessColumns(void);
void CreateKindImageList(void);
void RefreshProcessList(void);
void InsertProcessItem(INT index);
int CALLBACK CompareRecords(LPARAM first, LPARAM second, LPARAM key);
INT GetSelectedIndex(void);
ProcessRecord *GetSelectedRecord(INT index);
BOOL RequireSelection(void);
void ClearSelection(void);
void AnswerDisplayRequest(NMLVDISPINFOA *request);

// ---------------------------------------------------------------------------
// vddlg: entry, main window, dialogs, commands
// ---------------------------------------------------------------------------
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DetailsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ModulesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PriorityDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void InfoBox(HWND owner, LPCSTR text);
void SetStatusText(LPCSTR text);
void CreateStatusBar(void);
void LayoutChildren(void);
void TerminateSelected(void);
void OpenDetailsDialog(void);
void OpenModulesDialog(void);
void OpenPriorityDialog(void);

#endif  // VINDREL_VINDREL_H
