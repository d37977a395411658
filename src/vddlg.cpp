// vddlg: the entry routine, the main window and the dialog procedures, with
// the small formatters each dialog uses.
#include "vindrel.h"

#include <cstring>

// ===========================================================================
// Entry routine
// ===========================================================================
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nShowCmd;
    g_hInstance = hInstance;
    g_isNtFamily = GetVersion() <= 0x80000000u ? TRUE : FALSE;
    // The dialog's result is not used: a main window that cannot be created
    // ends the program as quietly as a quit does.
    DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    return 0;
}

// ===========================================================================
// Notices
// ===========================================================================
void InfoBox(HWND owner, LPCSTR text)
{
    MessageBoxA(owner, text, "Vindrel", MB_ICONINFORMATION);
}

// ===========================================================================
// Main window
// ===========================================================================

void SetStatusText(LPCSTR text)
{
    SendMessageA(g_hStatus, SB_SETTEXTA, 0 | SBT_NOBORDERS, (LPARAM)text);
}

void CreateStatusBar(void)
{
    g_hStatus = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "", g_hMain, IDC_STATUS_BAR);
    if (g_hStatus == nullptr)
        ExitProcess((UINT)-1);
}

void LayoutChildren(void)
{
    RECT client;
    GetClientRect(g_hMain, &client);
    HDWP batch = BeginDeferWindowPos(1);
    batch = DeferWindowPos(batch, g_hList, nullptr, 0, 0, client.right - client.left,
                           client.bottom - client.top - STATUS_BAR_HEIGHT, SWP_NOZORDER);
    EndDeferWindowPos(batch);
}

static void InitMainWindow(HWND dialog)
{
    g_hMain = dialog;
    LoadSettings();
    InitCommonControls();
    CreateProcessListView();
    InsertProcessColumns();
    CreateKindImageList();
    CreateStatusBar();
    SetTimer(g_hMain, ID_REFRESH_TIMER, REFRESH_PERIOD_MS, nullptr);
    HICON icon = LoadIconA(g_hInstance, MAKEINTRESOURCEA(IDI_PROGRAM));
    SetClassLongPtrA(g_hMain, GCLP_HICON, (LONG_PTR)icon);
    RefreshProcessList();
    SetWindowPos(g_hMain, nullptr, g_settings.left, g_settings.top, g_settings.width, g_settings.height,
                 SWP_SHOWWINDOW);
    SetStatusText("Vindrel");
}

// The list is rebuilt only when the number of processes changed since the
// last tick. A tick that fails shows the fatal box, whose loop goes on
// dispatching ticks: those do nothing, so a failure that persists shows one
// box, not a new one over it every second.
static void OnRefreshTimer(void)
{
    static BOOL s_ticking = FALSE;
    INT count;

    if (s_ticking)
        return;
    s_ticking = TRUE;
    count = CountProcesses();
    if (count != g_lastProcessCount) {
        wsprintfA(g_scratch, "%d processes", count);
        SetStatusText(g_scratch);
        RefreshProcessList();
    }
    g_lastProcessCount = CountProcesses();
    s_ticking = FALSE;
}

static void SortProcessList(SortKey key)
{
    g_sortKey = key;
    RefreshProcessList();
}

// Clicks and double-clicks act alike whether the list or the status bar sent
// them.
static void OnMainNotify(NMHDR *header)
{
    switch (header->code) {
    case NM_CLICK:
        if (GetSelectedIndex() != -1) {
            ProcessRecord *record = GetSelectedRecord(GetSelectedIndex());
            SetStatusText(QueryVersionString(record->exePath, VERSION_DESCRIPTION));
        }
        break;
    case NM_DBLCLK:
        if (GetSelectedIndex() != -1)
            OpenDetailsDialog();
        break;
    case LVN_COLUMNCLICK:
        SortProcessList(((NMLISTVIEW *)header)->iSubItem);
        break;
    case LVN_GETDISPINFOA:
        AnswerDisplayRequest((NMLVDISPINFOA *)header);
        break;
    default:
        break;
    }
}

static void OnMainCommand(HWND dialog, WORD command)
{
    switch (command) {
    case IDM_QUIT:
        EndDialog(dialog, 1);
        break;
    case IDM_SORT_KIND:
        SortProcessList(SORT_BY_KIND);
        break;
    case IDM_SORT_NAME:
        SortProcessList(SORT_BY_NAME);
        break;
    case IDM_SORT_THREADS:
        SortProcessList(SORT_BY_THREADS);
        break;
    case IDM_SORT_PRIORITY:
        SortProcessList(SORT_BY_PRIORITY);
        break;
    case IDM_REFRESH:
        RefreshProcessList();
        break;
    case IDM_TERMINATE:
        TerminateSelected();
        break;
    case IDM_PRIORITY:
        OpenPriorityDialog();
        break;
    case IDM_DETAILS:
        if (RequireSelection())
            OpenDetailsDialog();
        break;
    case IDM_MODULES:
        OpenModulesDialog();
        break;
    case IDM_ABOUT:
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ABOUT), g_hMain, AboutDialogProc, 0);
        break;
    default:
        break;
    }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitMainWindow(dialog);
        return TRUE;
    case WM_SIZE:
        LayoutChildren();
        SendMessageA(g_hStatus, WM_SIZE, wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == ID_REFRESH_TIMER)
            OnRefreshTimer();
        return 0;
    case WM_NOTIFY:
        OnMainNotify((NMHDR *)lParam);
        return 0;
    case WM_COMMAND:
        OnMainCommand(dialog, LOWORD(wParam));
        return 0;
    case WM_DESTROY:
        SaveSettings();
        KillTimer(g_hMain, ID_REFRESH_TIMER);
        return 0;
    default:
        return 0;
    }
}

// ===========================================================================
// About dialog
// ===========================================================================
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // The button, Enter, Esc and the close box all just close it.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        EndDialog(dialog, 1);
    return FALSE;
}

// ===========================================================================
// The picked process
// ===========================================================================

// wsprintfA writes at most this many characters, terminator included.
#define PROMPT_CHARS 1024

// A handle keeps naming its process after that process ends, but can then
// read nothing of it. A class that cannot be read for another reason says
// nothing about its end.
static BOOL IsProcessRunning(HANDLE process)
{
    if (GetPriorityClass(process) != 0)
        return TRUE;
    return GetLastError() != ERROR_INVALID_PARAMETER;
}

static void TellProcessGone(HWND owner, LPCSTR fileTitle)
{
    CHAR text[PROMPT_CHARS];
    wsprintfA(text, "%s is no longer running.\n\nNothing was done.", fileTitle);
    InfoBox(owner, text);
}

// The process a command acts on or a dialog shows, as the user saw it in the
// list: its id, its creation time and its title, copied from the record,
// which the next rebuild rewrites.
struct PickedProcess {
    DWORD processId;
    FILETIME creationTime;
    CHAR fileTitle[FILE_TITLE_CHARS];
};

static void NotePickedProcess(PickedProcess *picked, const ProcessRecord *record)
{
    picked->processId = record->processId;
    picked->creationTime = record->creationTime;
    memcpy(picked->fileTitle, record->fileTitle, sizeof(picked->fileTitle));
}

// Whether the handle's process is the picked one and still runs: the same
// creation time (a process that took the id of an ended one has another)
// and not ended since.
static BOOL IsPickedProcessRunning(HANDLE process, const PickedProcess *picked)
{
    FILETIME creationTime;
    if (!ReadCreationTime(process, &creationTime) || !IsSameCreationTime(&picked->creationTime, &creationTime))
        return FALSE;
    return IsProcessRunning(process);
}

// Opens the process the user picked from a record that may be minutes old,
// whose id may by now belong to another process. The handle, once open,
// names one process for good; it must be the picked one (id and creation
// time), a fresh snapshot must still list the id under the record's title,
// and the process must still run after that snapshot, so the snapshot's id
// was that process. Null once the user has been told why.
static HANDLE OpenPickedProcess(HWND owner, const PickedProcess *picked, DWORD access)
{
    HANDLE process = OpenProcess(access | PROCESS_QUERY_INFORMATION, FALSE, picked->processId);
    if (process == NULL) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) {
            TellProcessGone(owner, picked->fileTitle);  // ended, perhaps not yet reaped
            return NULL;
        }
        if (!IsOrdinaryRefusal(GetLastError()))
            FATAL_HERE();
        REPORT_HERE();
        return NULL;
    }
    if (!IsPickedProcessRunning(process, picked) || !FindProcessWithTitle(picked->processId, picked->fileTitle) ||
        !IsProcessRunning(process)) {
        CloseHandle(process);
        TellProcessGone(owner, picked->fileTitle);
        return NULL;
    }
    return process;
}

// The dialogs read their process's figures by id, and an id passes to
// another process once its own has ended. The process is opened (the picked
// one, still running) before the reads; they were all of it if it still
// runs after them, since a running process keeps its id. Where either check
// fails the user is told, as the commands tell, and the list is rebuilt
// without the stale row. A dialog is not yet shown while it fills, and one
// that ends then never shows: the boxes belong to the main window. Null when
// it already fails before the reads.
static HANDLE OpenShownProcess(PickedProcess *picked, const ProcessRecord *record)
{
    HANDLE process;

    NotePickedProcess(picked, record);
    process = OpenPickedProcess(g_hMain, picked, PROCESS_QUERY_INFORMATION);
    if (process == NULL)
        RefreshProcessList();
    return process;
}

// After the reads: whether they were of the picked process. The handle is
// closed either way.
static BOOL CloseShownProcess(HANDLE process, const PickedProcess *picked)
{
    BOOL running = IsPickedProcessRunning(process, picked);
    CloseHandle(process);
    if (!running) {
        TellProcessGone(g_hMain, picked->fileTitle);
        RefreshProcessList();
    }
    return running;
}

// ===========================================================================
// Details dialog
// ===========================================================================

// The details form of a priority class: its name, or any other value as
// lowercase hexadecimal digits.
static LPCSTR DetailsPriorityText(DWORD value)
{
    static CHAR s_priority[20];
    switch (value) {
    case NORMAL_PRIORITY_CLASS:
    case IDLE_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        return PriorityClassName(value);
    default:
        wsprintfA(s_priority, "%x", value);
        return s_priority;
    }
}

// A memory figure of the details dialog: zero means there is none to show.
static LPCSTR MemoryFigureText(ULONGLONG bytes)
{
    return bytes == 0 ? "N/A" : FormatByteSize(bytes);
}

static void FillDetails(HWND dialog, const ProcessRecord *record)
{
    ULONGLONG heaps;
    ULONGLONG modules;
    INT parent = -1;

    SetWindowTextA(dialog, record->exePath);
    SetItemText(dialog, IDC_DETAILS_PROCESS_ID, FormatHexId(record->processId));
    // A listed parent shows by its title; of several, the last listed.
    for (INT i = 0; i < g_processTable.count; i++)
        if (g_processTable.records[(size_t)i].processId == record->parentId)
            parent = i;
    if (parent >= 0)
        SetItemText(dialog, IDC_DETAILS_PARENT, g_processTable.records[(size_t)parent].fileTitle);
    else
        SetItemText(dialog, IDC_DETAILS_PARENT, FormatHexId(record->parentId));
    SetItemText(dialog, IDC_DETAILS_PRIORITY, DetailsPriorityText(record->priorityClass));
    SetItemText(dialog, IDC_DETAILS_EXPECTED_VERSION, ExpectedVersionText(GetProcessVersion(record->processId)));
    SetItemText(dialog, IDC_DETAILS_GROUP, QueryVersionString(record->exePath, VERSION_DESCRIPTION));
    SetItemText(dialog, IDC_DETAILS_FILE_VERSION, QueryVersionString(record->exePath, VERSION_FILEVERSION));
    heaps = SumProcessHeaps(record->processId);
    SetItemText(dialog, IDC_DETAILS_HEAP, MemoryFigureText(heaps));
    modules = SumPrivateModuleSizes(record->processId);
    SetItemText(dialog, IDC_DETAILS_HEAP_AND_MODULES, MemoryFigureText(heaps + modules));
}

// Filled once, for the process selected when it opens, and only while that
// process is still the one the id names; a later rebuild of the table under
// it changes nothing it shows.
INT_PTR CALLBACK DetailsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        const ProcessRecord *record = GetSelectedRecord(GetSelectedIndex());
        PickedProcess picked;
        HANDLE process = record != nullptr ? OpenShownProcess(&picked, record) : NULL;
        // Nothing selected, or not the picked process: nothing to show.
        if (process == NULL) {
            EndDialog(dialog, 1);
            return FALSE;
        }
        FillDetails(dialog, record);
        if (!CloseShownProcess(process, &picked))
            EndDialog(dialog, 1);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, 1);
        return FALSE;
    default:
        return FALSE;
    }
}

void OpenDetailsDialog(void)
{
    DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_DETAILS), g_hMain, DetailsDialogProc, 0);
}

// ===========================================================================
// Modules dialog
// ===========================================================================

// The modules dialog's count of its last fill, the picked position, and
// the process whose modules it lists.
static INT s_moduleCount = 0;
static INT s_modulePick = -1;
static PickedProcess s_listedProcess;

// Whether the process the dialog lists still runs; the user is told when
// it does not.
static BOOL IsListedProcessRunning(HWND dialog)
{
    HANDLE process = OpenPickedProcess(dialog, &s_listedProcess, PROCESS_QUERY_INFORMATION);
    if (process == NULL) {
        RefreshProcessList();
        return FALSE;
    }
    CloseHandle(process);
    return TRUE;
}

// Shows the picked module. The list box does not sort, so its position is
// the module's slot; its sharing count is taken against the process table
// of this moment, which a tick may have rebuilt since the dialog opened.
// Once the listed process has ended nothing more is shown: the dialog
// closes.
static void ShowPickedModule(HWND dialog)
{
    const ModuleRecord *module;
    INT pick;
    INT sharing;

    pick = (INT)SendMessageA(GetDlgItem(dialog, IDC_MODULES_LIST), LB_GETCURSEL, 0, 0);
    if (pick < 0 || pick >= s_moduleCount || (size_t)pick >= g_moduleTable.records.size())
        return;
    if (!IsListedProcessRunning(dialog)) {
        EndDialog(dialog, 1);
        return;
    }
    s_modulePick = pick;
    module = &g_moduleTable.records[(size_t)pick];
    SetWindowTextA(dialog, module->modulePath.c_str());
    wsprintfA(g_scratch, "Module details (%d of %d)", pick + 1, s_moduleCount);
    SetItemText(dialog, IDC_MODULES_GROUP, g_scratch);
    SetItemText(dialog, IDC_MODULES_SIZE, FormatByteSize(module->imageSize));
    SetItemText(dialog, IDC_MODULES_DESCRIPTION, "Resolving...");
    SetItemText(dialog, IDC_MODULES_DESCRIPTION, QueryVersionString(module->modulePath.c_str(), VERSION_DESCRIPTION));
    SetItemText(dialog, IDC_MODULES_VERSION, "Resolving...");
    SetItemText(dialog, IDC_MODULES_VERSION, QueryVersionString(module->modulePath.c_str(), VERSION_FILEVERSION));
    sharing = CountSharingProcesses(module->moduleName);
    if (sharing == 1) {
        SetItemText(dialog, IDC_MODULES_STATUS, "Private");
    } else {
        wsprintfA(g_scratch, "Shared (%d)", sharing);
        SetItemText(dialog, IDC_MODULES_STATUS, g_scratch);
    }
}

INT_PTR CALLBACK ModulesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        // As the details dialog, filled only while the id names the picked
        // process. A process with no modules to list has been reported: the
        // dialog ends before it shows.
        const ProcessRecord *record = GetSelectedRecord(GetSelectedIndex());
        HANDLE process = record != nullptr ? OpenShownProcess(&s_listedProcess, record) : NULL;
        INT count = -1;
        if (process != NULL) {
            count = FillModuleList(dialog, s_listedProcess.processId);
            if (count < 0)
                CloseHandle(process);
            else if (!CloseShownProcess(process, &s_listedProcess))
                count = -1;
        }
        if (count < 0) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        s_moduleCount = count;
        s_modulePick = -1;
        wsprintfA(g_scratch, "%d modules total", count);
        SetItemText(dialog, IDC_MODULES_GROUP, g_scratch);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_MODULES_LIST && HIWORD(wParam) == LBN_SELCHANGE)
            ShowPickedModule(dialog);
        else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, 1);
        return 0;
    case WM_DESTROY:
        // Nothing reads the module table once the dialog has gone.
        s_moduleCount = 0;
        s_modulePick = -1;
        ForgetModuleList();
        return 0;
    default:
        return 0;
    }
}

void OpenModulesDialog(void)
{
    if (g_isNtFamily) {
        MessageBoxA(nullptr, "Module listing is not supported on Windows NT/2000", "Msg", MB_OK);
        return;
    }
    if (RequireSelection())
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MODULES), g_hMain, ModulesDialogProc, 0);
}

// ===========================================================================
// Priority change and termination
// ===========================================================================

static const CHAR c_realtimeWarning[] = "Boosting process priority class to realtime can\n"
                                        "result in system hangup and/or data loss.\n\n"
                                        "Proceed anyhow?";

static DWORD PriorityClassOfButton(WORD button)
{
    switch (button) {
    case IDC_PRIORITY_IDLE:
        return IDLE_PRIORITY_CLASS;
    case IDC_PRIORITY_NORMAL:
        return NORMAL_PRIORITY_CLASS;
    case IDC_PRIORITY_HIGH:
        return HIGH_PRIORITY_CLASS;
    default:
        return REALTIME_PRIORITY_CLASS;
    }
}

// Acts through the handle opened before any question was asked, never
// through the id again, and only while it is still the picked process.
static void SetPickedPriority(HWND owner, HANDLE process, const PickedProcess *picked, DWORD priorityClass)
{
    if (!IsPickedProcessRunning(process, picked))
        TellProcessGone(owner, picked->fileTitle);
    else if (!SetPriorityClass(process, priorityClass)) {
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            TellProcessGone(owner, picked->fileTitle);  // it ended meanwhile
        else
            REPORT_HERE();
    }
}

// The selection is read when a button is pressed, not when the dialog
// opened: a tick may have rebuilt the list meanwhile, and if the process
// ended, left none.
static void ApplyPriorityButton(HWND dialog, WORD button)
{
    PickedProcess picked;
    HANDLE process;

    if (GetSelectedIndex() == -1) {
        InfoBox(dialog, "You haven't selected a process!");
        EndDialog(dialog, 1);
        return;
    }
    NotePickedProcess(&picked, GetSelectedRecord(GetSelectedIndex()));
    process = OpenPickedProcess(dialog, &picked, PROCESS_ALL_ACCESS);
    if (process != NULL) {
        if (button != IDC_PRIORITY_REALTIME ||
            MessageBoxA(dialog, c_realtimeWarning, "Dangerous operation", MB_ICONWARNING | MB_YESNO) == IDYES)
            SetPickedPriority(dialog, process, &picked, PriorityClassOfButton(button));
    }
    RefreshProcessList();
    if (process != NULL)
        CloseHandle(process);
    EndDialog(dialog, 1);
}

INT_PTR CALLBACK PriorityDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (message != WM_COMMAND)
        return 0;
    switch (LOWORD(wParam)) {
    case IDC_PRIORITY_IDLE:
    case IDC_PRIORITY_NORMAL:
    case IDC_PRIORITY_HIGH:
    case IDC_PRIORITY_REALTIME:
        ApplyPriorityButton(dialog, LOWORD(wParam));
        break;
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog, 1);
        break;
    default:
        break;
    }
    return 0;
}

void OpenPriorityDialog(void)
{
    if (g_isNtFamily) {
        MessageBoxA(NULL, "Priority not supported under Windows NT/2000", "Message", MB_OK);
        return;
    }
    if (RequireSelection())
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_PRIORITY), g_hMain, PriorityDialogProc, 0);
}

// The handle is opened, and checked, before the question: the process named
// in it is the process terminated, even if it ends while the question is open
// and its id goes to another. Once it is ended nothing is selected.
void TerminateSelected(void)
{
    CHAR prompt[PROMPT_CHARS];
    PickedProcess picked;
    HANDLE process;

    if (g_isNtFamily) {
        MessageBoxA(NULL, "Termination is not supported on Windows NT/2000", "Msg", MB_OK);
        return;
    }
    if (!RequireSelection())
        return;
    NotePickedProcess(&picked, GetSelectedRecord(GetSelectedIndex()));
    process = OpenPickedProcess(g_hMain, &picked, PROCESS_TERMINATE);
    if (process == NULL) {
        RefreshProcessList();
        return;
    }
    wsprintfA(prompt, "About to terminate %s\n\nAre you still certain that you want to terminate process?",
              picked.fileTitle);
    if (MessageBoxA(g_hMain, prompt, "Termination verification", MB_ICONWARNING | MB_YESNO) != IDYES) {
        CloseHandle(process);
        return;
    }
    if (!IsPickedProcessRunning(process, &picked)) {
        TellProcessGone(g_hMain, picked.fileTitle);
    } else if (!TerminateProcess(process, 0)) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) {
            TellProcessGone(g_hMain, picked.fileTitle);  // it ended meanwhile
        } else {
            if (!IsOrdinaryRefusal(GetLastError())) {
                CloseHandleKeepingError(process);
                FATAL_HERE();
            }
            REPORT_HERE();
        }
    } else {
        // It may take a moment to end and still be listed: it is not
        // selected again.
        ClearSelection();
    }
    CloseHandle(process);
    RefreshProcessList();
}
