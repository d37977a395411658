// vddlg: the entry routine, the main window and the dialog procedures, with
// the small formatters each dialog uses.
#include "vindrel.h"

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
// Details dialog
// ===========================================================================

// ===========================================================================
// Modules dialog
// ===========================================================================

// ===========================================================================
// Priority change and termination
// ===========================================================================

// The process dialogs come later; until then their commands do nothing.
void OpenDetailsDialog(void) {}
void OpenModulesDialog(void) {}
void OpenPriorityDialog(void) {}
void TerminateSelected(void) {}
