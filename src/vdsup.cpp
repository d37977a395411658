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
#define FATAL_CAPTION_CHARS 128
#define FATAL_MESSAGE_CHARS 256
#define FATAL_TITLE_CHARS 128
#define WSPRINTF_CHARS 1024

// Copies at most `capacity - 1` characters of `text` and a terminator.
static void CopyTextBounded(LPSTR target, size_t capacity, LPCSTR text)
{
    size_t length = strlen(text);
    if (length > capacity - 1)
        length = capacity - 1;
    memcpy(target, text, length);
    target[length] = '\0';
}

// The name after the last directory separator, or the whole text when that
// is empty: a title when the platform gives none that fits.
static LPCSTR FindLastComponent(LPCSTR path)
{
    LPCSTR last = path;
    for (LPCSTR p = path; *p != '\0'; p++)
        if ((*p == '/' || *p == '\\') && p[1] != '\0')
            last = p + 1;
    return last;
}

void FatalError(LPCSTR name, INT line, LPCSTR file)
{
    static CHAR spareCaption[FATAL_CAPTION_CHARS];
    static CHAR spareMessage[FATAL_MESSAGE_CHARS];
    static CHAR spareTitle[FATAL_TITLE_CHARS];
    LPSTR caption = (LPSTR)malloc(FATAL_CAPTION_CHARS);
    LPSTR message = (LPSTR)malloc(FATAL_MESSAGE_CHARS);
    LPSTR title = (LPSTR)malloc(FATAL_TITLE_CHARS);
    LPSTR cause = NULL;
    CHAR wide[WSPRINTF_CHARS];
    CHAR causeCut[FATAL_MESSAGE_CHARS];
    DWORD error;
    INT tailLength;
    size_t room;

    // Reporting must not fail for want of memory.
    if (caption == NULL)
        caption = spareCaption;
    if (message == NULL)
        message = spareMessage;
    if (title == NULL)
        title = spareTitle;
    if (name == NULL)
        name = "";
    if (file == NULL)
        file = "";

    error = GetLastError();
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, NULL, error, 0,
                       (LPSTR)&cause, 0, NULL) == 0)
        cause = NULL;

    if (GetFileTitleA(file, title, FATAL_TITLE_CHARS) != 0)
        CopyTextBounded(title, FATAL_TITLE_CHARS, FindLastComponent(file));

    wsprintfA(wide, "Error: %s", name);
    CopyTextBounded(caption, FATAL_CAPTION_CHARS, wide);

    // The file and line always show whole; the cause gives way when the
    // message would not fit its buffer.
    tailLength = wsprintfA(wide, "\nFile: %s\nLine: %d", title, line);
    room = FATAL_MESSAGE_CHARS - 1 - strlen("Cause: ") - (size_t)tailLength;
    CopyTextBounded(causeCut, room + 1, cause != NULL ? cause : "The system gives no text for this error.\n");
    wsprintfA(wide, "Cause: %s\nFile: %s\nLine: %d", causeCut, title, line);
    CopyTextBounded(message, FATAL_MESSAGE_CHARS, wide);

    MessageBoxA(NULL, message, caption, MB_ICONERROR);

    if (cause != NULL)
        LocalFree((HLOCAL)cause);
    if (caption != spareCaption)
        free(caption);
    if (message != spareMessage)
        free(message);
    if (title != spareTitle)
        free(title);
    ExitProcess(0);
}

// ===========================================================================
// Process table and capture
// ===========================================================================

// Slot `index`, the table grown to hold it. Storage only grows, so records
// keep their place between captures that need no more slots than the last.
static ProcessRecord *FindProcessSlot(INT index)
{
    if ((size_t)index >= g_processTable.records.size())
        g_processTable.records.resize((size_t)index + 1);
    return &g_processTable.records[(size_t)index];
}

// Closes a snapshot before a fatal report without losing the walk's error,
// which the report shows.
static void CloseSnapshotKeepingError(HANDLE snapshot)
{
    DWORD error = GetLastError();
    CloseHandle(snapshot);
    SetLastError(error);
}

void CaptureProcess(INT index, const PROCESSENTRY32 *entry)
{
    ProcessRecord *record;
    const CHAR *end;
    size_t length;
    HANDLE process;

    if (index < 0 || entry == NULL)
        return;
    record = FindProcessSlot(index);
    record->processId = entry->th32ProcessID;
    record->threadCount = entry->cntThreads;
    record->parentId = entry->th32ParentProcessID;
    end = (const CHAR *)memchr(entry->szExeFile, '\0', sizeof(entry->szExeFile));
    length = end != NULL ? (size_t)(end - entry->szExeFile) : sizeof(entry->szExeFile) - 1;
    if (length > sizeof(record->exePath) - 1)
        length = sizeof(record->exePath) - 1;
    memcpy(record->exePath, entry->szExeFile, length);
    record->exePath[length] = '\0';

    // The scratch buffer holds any whole file name; a title that does not
    // fit there, or a path that names no file, keeps its last component, cut.
    if (GetFileTitleA(record->exePath, g_scratch, (WORD)SCRATCH_CHARS) == 0)
        CopyTextBounded(record->fileTitle, sizeof(record->fileTitle), g_scratch);
    else
        CopyTextBounded(record->fileTitle, sizeof(record->fileTitle), FindLastComponent(record->exePath));

    record->kind = KIND_UNKNOWN;  // until classified

    // A process that cannot be opened (gone, or not ours to ask) shows class 0.
    record->priorityClass = 0;
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry->th32ProcessID);
    if (process != NULL) {
        record->priorityClass = GetPriorityClass(process);
        CloseHandle(process);
    }
}

void CaptureProcessTable(HANDLE snapshot)
{
    PROCESSENTRY32 entry;
    INT count;

    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        CloseSnapshotKeepingError(snapshot);
        FATAL_HERE();
    }
    CaptureProcess(0, &entry);
    count = 1;
    while (Process32Next(snapshot, &entry)) {
        CaptureProcess(count, &entry);
        count++;
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseSnapshotKeepingError(snapshot);
        FATAL_HERE();
    }
    g_processTable.count = count;
}

INT CountProcesses(void)
{
    PROCESSENTRY32 entry;
    HANDLE snapshot;
    INT count;

    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        FATAL_HERE();
    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        CloseSnapshotKeepingError(snapshot);
        FATAL_HERE();
    }
    count = 1;
    while (Process32Next(snapshot, &entry))
        count++;
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseSnapshotKeepingError(snapshot);
        FATAL_HERE();
    }
    CloseHandle(snapshot);
    return count;
}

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
