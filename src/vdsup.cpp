// vdsup: the inventory (process table, classification, modules, heaps),
// the process list view, display texts, version strings, settings and the
// fatal reporter.
#include "vindrel.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

void ReportError(LPCSTR name, INT line, LPCSTR file)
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

    // The compiler may give the unit's path relative to the build folder,
    // which the file-title function would keep whole: it is given the name
    // after the last separator.
    if (GetFileTitleA(FindLastComponent(file), title, FATAL_TITLE_CHARS) != 0)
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
}

void FatalError(LPCSTR name, INT line, LPCSTR file)
{
    ReportError(name, line, file);
    ExitProcess(0);
}

// ===========================================================================
// Process table and capture
// ===========================================================================

// The parent rule's ids, gathered as the capture fills the table (see
// Classification below).
static void ForgetParentIds(void);
static void NoteParentName(const ProcessRecord *record);

// The records' path blocks, released with the table when the program ends
// (defined after the table, so destroyed before it).
static struct ProcessPathBlocks {
    ~ProcessPathBlocks()
    {
        for (ProcessRecord &record : g_processTable.records) {
            free(record.exePath);
            record.exePath = NULL;
            record.exePathRoom = 0;
        }
    }
} s_processPathBlocks;

// Slot `index`, the table grown to hold it. Storage only grows, so records
// keep their place between captures that need no more slots than the last.
static ProcessRecord *FindProcessSlot(INT index)
{
    if ((size_t)index >= g_processTable.records.size())
        g_processTable.records.resize((size_t)index + 1);
    return &g_processTable.records[(size_t)index];
}

BOOL IsOrdinaryRefusal(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_ACCESS_DENIED;
}

void CloseHandleKeepingError(HANDLE handle)
{
    DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
}

// The length of the entry's path, whether or not the entry holds a terminator.
static size_t MeasureEntryPath(const PROCESSENTRY32 *entry)
{
    const CHAR *end = (const CHAR *)memchr(entry->szExeFile, '\0', sizeof(entry->szExeFile));
    size_t length = end != NULL ? (size_t)(end - entry->szExeFile) : sizeof(entry->szExeFile) - 1;
    return length > MAX_PATH - 1 ? MAX_PATH - 1 : length;
}

// The entry's path, terminated, into a buffer of MAX_PATH characters.
static void CopyEntryPath(LPSTR path, const PROCESSENTRY32 *entry)
{
    size_t length = MeasureEntryPath(entry);
    memcpy(path, entry->szExeFile, length);
    path[length] = '\0';
}

// The entry's path into the record's own block, which is replaced by a
// larger one when the path does not fit (in steps of 64 bytes, so a slot
// whose processes change keeps its block). Only the path's bytes are written.
static void CopyEntryPathToRecord(ProcessRecord *record, const PROCESSENTRY32 *entry)
{
    size_t length = MeasureEntryPath(entry);
    if (record->exePath == NULL || record->exePathRoom < length + 1) {
        DWORD room = (DWORD)((length + 1 + 63) & ~(size_t)63);
        LPSTR block = (LPSTR)malloc(room);
        if (block == NULL) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            FATAL_HERE();
        }
        free(record->exePath);
        record->exePath = block;
        record->exePathRoom = room;
    }
    memcpy(record->exePath, entry->szExeFile, length);
    record->exePath[length] = '\0';
}

// The scratch buffer holds any whole file name; a title that does not fit
// there, or a path that names no file, keeps its last component, cut.
static void MakeFileTitle(LPSTR title, LPCSTR path)
{
    if (GetFileTitleA(path, g_scratch, (WORD)SCRATCH_CHARS) == 0)
        CopyTextBounded(title, FILE_TITLE_CHARS, g_scratch);
    else
        CopyTextBounded(title, FILE_TITLE_CHARS, FindLastComponent(path));
}

void CaptureProcess(INT index, const PROCESSENTRY32 *entry)
{
    ProcessRecord *record;
    HANDLE process;

    if (index < 0 || entry == NULL)
        return;
    record = FindProcessSlot(index);
    record->processId = entry->th32ProcessID;
    record->threadCount = entry->cntThreads;
    record->parentId = entry->th32ParentProcessID;
    CopyEntryPathToRecord(record, entry);
    MakeFileTitle(record->fileTitle, record->exePath);

    record->kind = KIND_UNKNOWN;  // until classified

    // A process that cannot be opened (gone, or not ours to ask) shows class 0,
    // and without a creation time it is taken for no process later.
    record->priorityClass = 0;
    record->creationTime.dwLowDateTime = 0;
    record->creationTime.dwHighDateTime = 0;
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry->th32ProcessID);
    if (process != NULL) {
        record->priorityClass = GetPriorityClass(process);
        ReadCreationTime(process, &record->creationTime);
        CloseHandle(process);
    }
}

// Zero when the times cannot be read.
BOOL ReadCreationTime(HANDLE process, FILETIME *creationTime)
{
    FILETIME exitTime, kernelTime, userTime;
    if (GetProcessTimes(process, creationTime, &exitTime, &kernelTime, &userTime))
        return TRUE;
    creationTime->dwLowDateTime = 0;
    creationTime->dwHighDateTime = 0;
    return FALSE;
}

// A creation time that could not be read equals none, not even another such.
BOOL IsSameCreationTime(const FILETIME *first, const FILETIME *second)
{
    if (first->dwLowDateTime == 0 && first->dwHighDateTime == 0)
        return FALSE;
    return first->dwLowDateTime == second->dwLowDateTime && first->dwHighDateTime == second->dwHighDateTime;
}

// The record of the process with this id and creation time in the table as
// last captured, or null: a process that took the id of an ended one is
// another process.
ProcessRecord *FindRecordOfProcess(DWORD processId, const FILETIME *creationTime)
{
    for (INT slot = 0; slot < g_processTable.count; slot++) {
        ProcessRecord *record = &g_processTable.records[(size_t)slot];
        if (record->processId == processId && IsSameCreationTime(&record->creationTime, creationTime))
            return record;
    }
    return nullptr;
}

void CaptureProcessTable(HANDLE snapshot)
{
    PROCESSENTRY32 entry;
    INT count;

    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    ForgetParentIds();
    CaptureProcess(0, &entry);
    NoteParentName(&g_processTable.records[0]);
    count = 1;
    while (Process32Next(snapshot, &entry)) {
        CaptureProcess(count, &entry);
        NoteParentName(&g_processTable.records[count]);
        count++;
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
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
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    count = 1;
    while (Process32Next(snapshot, &entry))
        count++;
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    CloseHandle(snapshot);
    return count;
}

// Whether a snapshot taken now lists `processId` under `fileTitle`, the
// title a record took for it. Ids are reused: a record's id alone may name
// another program by the time the user acts on it.
BOOL FindProcessWithTitle(DWORD processId, LPCSTR fileTitle)
{
    static CHAR s_path[MAX_PATH];
    CHAR title[FILE_TITLE_CHARS];
    PROCESSENTRY32 entry;
    HANDLE snapshot;
    BOOL listed;

    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        FATAL_HERE();
    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    listed = entry.th32ProcessID == processId;
    while (!listed && Process32Next(snapshot, &entry))
        listed = entry.th32ProcessID == processId;
    if (!listed && GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    if (listed) {
        CopyEntryPath(s_path, &entry);
        MakeFileTitle(title, s_path);
        listed = strcmp(title, fileTitle) == 0;
    }
    CloseHandle(snapshot);
    return listed;
}

// ===========================================================================
// Classification
// ===========================================================================

// The names classification knows, in the order ClassifyProcess tests them,
// then the ones only the parent rule uses. Distinct under A-Z folding, so a
// title matches at most one.
#define NAME_NONE (-1)
#define NAME_DOS_SESSION 0
#define NAME_KERNEL 1
#define NAME_MESSAGE_SERVER 2
#define NAME_SPOOLER 3
#define NAME_SHELL 4
#define NAME_SYSTEM 5
#define NAME_KTHREADD 6
static const LPCSTR s_fixedNames[] = {"winoa386.mod", "kernel32.dll", "msgsrv32.exe", "spool32.exe",
                                      "explorer.exe", "System",       "kthreadd"};

// The processes whose children are known by their parent: gathered by the
// capture as it fills each record, so that classifying n records costs n
// name tests, not n squared, and ClassifyByParent always judges against the
// table as last captured.
// "kthreadd", the parent of every Linux kernel thread, plays the system
// process's part beside it. Only the kernel's own thread may: it has no
// executable file, so its path is the bare name, while any program a user
// names "kthreadd" has a whole path. The first one wins, as the kernel
// starts its thread before any process a user could start.
static DWORD s_systemId = 0;
static DWORD s_kthreaddId = 0;
static BOOL s_kthreaddFound = FALSE;
static DWORD s_kernelId = 0;
static DWORD s_messageServerId = 0;
static DWORD s_shellId = 0;

INT CompareNamesFoldingAZ(LPCSTR first, LPCSTR second)
{
    // Only A-Z fold, whatever the locale: a Turkish or German locale must
    // not make "SYSTEM" and "system" differ or other letters match.
    const unsigned char *a = reinterpret_cast<const unsigned char *>(first);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(second);
    for (;; a++, b++) {
        unsigned char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == '\0')
            return 0;
    }
}

static INT MatchFixedName(LPCSTR title)
{
    for (INT i = 0; i < static_cast<INT>(sizeof s_fixedNames / sizeof s_fixedNames[0]); i++)
        if (CompareNamesFoldingAZ(title, s_fixedNames[i]) == 0)
            return i;
    return NAME_NONE;
}

static void ForgetParentIds(void)
{
    s_systemId = 0;
    s_kthreaddId = 0;
    s_kthreaddFound = FALSE;
    s_kernelId = 0;
    s_messageServerId = 0;
    s_shellId = 0;
}

// Takes a just-captured record's id when its title is one the parent rule
// remembers: a later record replaces an earlier one.
static void NoteParentName(const ProcessRecord *record)
{
    switch (MatchFixedName(record->fileTitle)) {
    case NAME_KERNEL:
        s_kernelId = record->processId;
        break;
    case NAME_SHELL:
        s_shellId = record->processId;
        break;
    case NAME_MESSAGE_SERVER:
        s_messageServerId = record->processId;
        break;
    case NAME_SYSTEM:
        s_systemId = record->processId;
        break;
    case NAME_KTHREADD:
        if (!s_kthreaddFound && CompareNamesFoldingAZ(record->exePath, s_fixedNames[NAME_KTHREADD]) == 0) {
            s_kthreaddId = record->processId;
            s_kthreaddFound = TRUE;
        }
        break;
    }
}

// Judged against the ids the last capture gathered.
ProcessKind ClassifyByParent(DWORD parentId)
{
    if (g_processTable.count <= 0)
        return KIND_UNKNOWN;
    // kthreadd's id counts only once found: its absence must not make a
    // parent id of 0 a system parent where the rules above would not.
    if (parentId == s_systemId || parentId == s_kernelId || parentId == s_messageServerId ||
        (s_kthreaddFound && parentId == s_kthreaddId))
        return KIND_SYSTEM;
    if (parentId == s_shellId)
        return KIND_APPLICATION;
    return KIND_UNKNOWN;
}

ProcessKind ClassifyProcess(const ProcessRecord *record)
{
    switch (MatchFixedName(record->fileTitle)) {
    case NAME_DOS_SESSION:
        return KIND_DOS_SESSION;
    case NAME_KERNEL:
    case NAME_MESSAGE_SERVER:
    case NAME_SPOOLER:
        return KIND_SYSTEM;
    default:
        return ClassifyByParent(record->parentId);
    }
}

// ===========================================================================
// Modules and heaps
// ===========================================================================

// A process may exit, keep its map from us, or be a kernel thread with an
// empty map at any moment: a snapshot refused because it exited or is not
// ours (IsOrdinaryRefusal) means only that the process has no modules or
// heaps to give. Any other refusal is unexpected.

// Slot `index` of the module table, grown to hold it.
static ModuleRecord *FindModuleSlot(INT index)
{
    if ((size_t)index >= g_moduleTable.records.size())
        g_moduleTable.records.resize((size_t)index + 1);
    return &g_moduleTable.records[(size_t)index];
}

void CaptureModule(INT index, const MODULEENTRY32 *entry)
{
    ModuleRecord *record;

    if (index < 0 || entry == NULL)
        return;
    record = FindModuleSlot(index);
    record->imageSize = entry->modBaseSize;
    // The entry's fields may lack a terminator; the record's hold them whole.
    memcpy(record->moduleName, entry->szModule, sizeof(record->moduleName));
    record->moduleName[sizeof(record->moduleName) - 1] = '\0';
    const void *end = memchr(entry->szExePath, '\0', sizeof(entry->szExePath) - 1);
    record->modulePath.assign(entry->szExePath, end != NULL ? (size_t)((const CHAR *)end - entry->szExePath)
                                                            : sizeof(entry->szExePath) - 1);
}

// The module table is let go, storage and all, once nothing shows it.
void ForgetModuleList(void)
{
    std::vector<ModuleRecord>().swap(g_moduleTable.records);
}

// A process that has no modules to list (gone, not ours, a kernel thread)
// is reported in the error box and answers -1; the program goes on.
INT FillModuleList(HWND dialog, DWORD processId)
{
    MODULEENTRY32 entry;
    HANDLE snapshot;
    HWND list;
    INT count;

    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (!IsOrdinaryRefusal(GetLastError()))
            FATAL_HERE();
        REPORT_HERE();
        return -1;
    }
    list = GetDlgItem(dialog, IDC_MODULES_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    if (!Module32First(snapshot, &entry)) {
        CloseHandleKeepingError(snapshot);
        if (GetLastError() != ERROR_NO_MORE_FILES)
            FATAL_HERE();
        REPORT_HERE();
        return -1;
    }
    CaptureModule(0, &entry);
    count = 1;
    while (Module32Next(snapshot, &entry)) {
        CaptureModule(count, &entry);
        count++;
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    for (INT slot = 0; slot < count; slot++)
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)g_moduleTable.records[(size_t)slot].moduleName);
    CloseHandle(snapshot);
    return count;
}

BOOL ProcessHasModule(DWORD processId, LPCSTR name)
{
    MODULEENTRY32 entry;
    HANDLE snapshot;

    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (IsOrdinaryRefusal(GetLastError()))
            return FALSE;
        FATAL_HERE();
    }
    entry.dwSize = sizeof(entry);
    if (!Module32First(snapshot, &entry)) {
        CloseHandle(snapshot);
        return FALSE;
    }
    do {
        // Exact: module names differing only in letter case are different.
        if (strcmp(entry.szModule, name) == 0) {
            CloseHandle(snapshot);
            return TRUE;
        }
    } while (Module32Next(snapshot, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    CloseHandle(snapshot);
    return FALSE;
}

INT CountSharingProcesses(LPCSTR name)
{
    INT count = 0;
    for (INT i = 0; i < g_processTable.count; i++)
        if (ProcessHasModule(g_processTable.records[(size_t)i].processId, name))
            count++;
    return count;
}

// One distinct module name of the inspected process, and how many listed
// processes have a module of that name.
struct ModuleHolders {
    std::string name;
    INT holders;
    INT lastHolder;  // the table slot that last counted, so a slot counts once
};

static bool IsNameBefore(const ModuleHolders &holders, LPCSTR name)
{
    return strcmp(holders.name.c_str(), name) < 0;
}

static bool AreHoldersBefore(const ModuleHolders &first, const ModuleHolders &second)
{
    return first.name < second.name;
}

static bool AreHoldersSameName(const ModuleHolders &first, const ModuleHolders &second)
{
    return first.name == second.name;
}

static ModuleHolders *FindHolders(std::vector<ModuleHolders> &names, LPCSTR name)
{
    auto found = std::lower_bound(names.begin(), names.end(), name, IsNameBefore);
    if (found == names.end() || strcmp(found->name.c_str(), name) != 0)
        return NULL;
    return &*found;
}

// Counts, for each of `names` (sorted, distinct), the listed processes that
// have a module of that name: CountSharingProcesses for every name at once,
// from one module snapshot per listed process instead of one per name and
// process. A walk that fails where the per-name test would also have reached
// the failure (a name not yet seen in that process) is fatal as it is there.
// The process `names` were listed from holds every one of them: it is not
// listed again (a process of tens of thousands of modules would cost as much
// again).
static void CountModuleHolders(std::vector<ModuleHolders> &names, DWORD listedFrom)
{
    MODULEENTRY32 entry;

    for (INT slot = 0; slot < g_processTable.count; slot++) {
        if (g_processTable.records[(size_t)slot].processId == listedFrom) {
            for (ModuleHolders &holders : names)
                holders.holders++;
            continue;
        }
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, g_processTable.records[(size_t)slot].processId);
        size_t seen = 0;
        if (snapshot == INVALID_HANDLE_VALUE) {
            if (IsOrdinaryRefusal(GetLastError()))
                continue;
            FATAL_HERE();
        }
        entry.dwSize = sizeof(entry);
        if (!Module32First(snapshot, &entry)) {
            CloseHandle(snapshot);
            continue;
        }
        do {
            ModuleHolders *holders = FindHolders(names, entry.szModule);
            if (holders != NULL && holders->lastHolder != slot) {
                holders->lastHolder = slot;
                holders->holders++;
                seen++;
            }
        } while (seen < names.size() && Module32Next(snapshot, &entry));
        if (seen < names.size() && GetLastError() != ERROR_NO_MORE_FILES) {
            CloseHandleKeepingError(snapshot);
            FATAL_HERE();
        }
        CloseHandle(snapshot);
    }
}

// A module is private when exactly one listed process has a module of its
// name. The answer is the one CountSharingProcesses gives module by module,
// computed from one module snapshot per listed process: with hundreds of
// processes the per-module count would take (modules x processes) snapshots.
ULONGLONG SumPrivateModuleSizes(DWORD processId)
{
    std::vector<ModuleHolders> names;
    std::vector<std::pair<std::string, DWORD>> modules;
    MODULEENTRY32 entry;
    HANDLE snapshot;
    ULONGLONG sum = 0;

    if (g_isNtFamily)
        return 0;
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (IsOrdinaryRefusal(GetLastError()))
            return 0;
        FATAL_HERE();
    }
    entry.dwSize = sizeof(entry);
    if (!Module32First(snapshot, &entry)) {
        CloseHandle(snapshot);
        return 0;
    }
    do
        modules.emplace_back(entry.szModule, entry.modBaseSize);
    while (Module32Next(snapshot, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    CloseHandle(snapshot);

    for (const auto &module : modules)
        names.push_back(ModuleHolders{module.first, 0, -1});
    std::sort(names.begin(), names.end(), AreHoldersBefore);
    names.erase(std::unique(names.begin(), names.end(), AreHoldersSameName), names.end());
    CountModuleHolders(names, processId);
    for (const auto &module : modules)
        if (FindHolders(names, module.first.c_str())->holders == 1)
            sum += module.second;
    return sum;
}

// Blocks count when their flags are exactly fixed or exactly moveable; free
// blocks and any combination of flags are skipped.
ULONGLONG SumHeapBlocks(DWORD processId, ULONG_PTR heapId)
{
    HEAPENTRY32 entry;
    ULONGLONG sum = 0;

    if (g_isNtFamily)
        return 0;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    if (!Heap32First(&entry, processId, heapId))
        return 0;
    do {
        if (entry.dwFlags == LF32_FIXED || entry.dwFlags == LF32_MOVEABLE)
            sum += entry.dwBlockSize;
    } while (Heap32Next(&entry));
    return sum;
}

// A process that has exited, keeps its memory from us or has no heap at
// all (a kernel thread) has allocated nothing we can count.
ULONGLONG SumProcessHeaps(DWORD processId)
{
    HEAPLIST32 list;
    HANDLE snapshot;
    ULONGLONG sum;

    if (g_isNtFamily)
        return 0;
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (IsOrdinaryRefusal(GetLastError()))
            return 0;
        FATAL_HERE();
    }
    memset(&list, 0, sizeof(list));
    list.dwSize = sizeof(list);
    if (!Heap32ListFirst(snapshot, &list)) {
        if (GetLastError() == ERROR_NO_MORE_FILES) {
            CloseHandle(snapshot);
            return 0;
        }
        CloseHandleKeepingError(snapshot);
        FATAL_HERE();
    }
    sum = SumHeapBlocks(list.th32ProcessID, list.th32HeapID);
    while (Heap32ListNext(snapshot, &list))
        sum += SumHeapBlocks(list.th32ProcessID, list.th32HeapID);
    CloseHandle(snapshot);
    return sum;
}

// ===========================================================================
// Display texts
// ===========================================================================

LPCSTR FormatDecimal(DWORD n)
{
    static CHAR s_decimal[20];
    wsprintfA(s_decimal, "%lu", n);
    return s_decimal;
}

LPCSTR FormatHexId(DWORD n)
{
    static CHAR s_hexId[20];
    wsprintfA(s_hexId, "$%lx", n);
    return s_hexId;
}

LPCSTR FormatByteSize(ULONGLONG n)
{
    static CHAR s_byteSize[256];
    memset(s_byteSize, 0, sizeof s_byteSize);
    StrFormatByteSize64A(static_cast<LONGLONG>(n), s_byteSize, sizeof s_byteSize);
    return s_byteSize;
}

// The list's form; the details dialog shows other values as "%x" itself.
LPCSTR PriorityClassName(DWORD value)
{
    switch (value) {
    case NORMAL_PRIORITY_CLASS:
        return "Normal";
    case IDLE_PRIORITY_CLASS:
        return "Idle";
    case HIGH_PRIORITY_CLASS:
        return "High";
    case REALTIME_PRIORITY_CLASS:
        return "Realtime";
    default:
        return "Unknown";
    }
}

LPCSTR ExpectedVersionText(DWORD version)
{
    INT major = HIWORD(version);
    INT minor = LOWORD(version);
    if (version == 0)
        wsprintfA(g_scratch, "?.?");
    else if (major == 3)
        wsprintfA(g_scratch, "Win3.x");
    else if (major == 4 && minor < 9)
        wsprintfA(g_scratch, "Win95 (%d.%d)", 4, minor);
    else
        wsprintfA(g_scratch, "%d.%d", major, minor);
    return g_scratch;
}

// ===========================================================================
// Dialog texts
// ===========================================================================
void SetItemText(HWND dialog, INT control, LPCSTR text)
{
    // A number that names no control changes nothing.
    HWND item = GetDlgItem(dialog, control);
    if (item != nullptr)
        SetWindowTextA(item, text);
}

// ===========================================================================
// Version strings
// ===========================================================================

#define VERSION_DATA_BYTES 8192
#define VERSION_TEXT_CHARS 100

// Copies at most VERSION_TEXT_CHARS - 1 bytes of a value that may lack its
// terminator within its stated length; a cut never splits a UTF-8 sequence.
static void CopyVersionText(LPSTR out, LPCSTR value, UINT valueLength)
{
    UINT length = 0;
    while (length < valueLength && value[length] != '\0')
        length++;
    if (length > VERSION_TEXT_CHARS - 1) {
        length = VERSION_TEXT_CHARS - 1;
        while (length > 0 && (static_cast<BYTE>(value[length]) & 0xC0) == 0x80)
            length--;
    }
    memcpy(out, value, length);
    out[length] = '\0';
}

LPCSTR QueryVersionString(LPCSTR path, VersionField field)
{
    static CHAR s_versionText[VERSION_TEXT_CHARS];
    static BYTE s_versionData[VERSION_DATA_BYTES];
    BOOL description = field == VERSION_DESCRIPTION;

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) {
        strcpy(s_versionText, description ? "No description found" : "N/A");
        return s_versionText;
    }
    // Larger version data is cut to the buffer; what lies inside still answers.
    if (size > VERSION_DATA_BYTES)
        size = VERSION_DATA_BYTES;
    if (!GetFileVersionInfoA(path, handle, size, s_versionData))
        FATAL_HERE();

    LPCSTR fallback = description ? "Could not resolve description" : "??";
    LPVOID translation = nullptr;
    UINT translationLength = 0;
    if (!VerQueryValueA(s_versionData, "\\VarFileInfo\\Translation", &translation, &translationLength) ||
        translation == nullptr || translationLength < sizeof(DWORD)) {
        strcpy(s_versionText, fallback);
        return s_versionText;
    }
    DWORD first;
    memcpy(&first, translation, sizeof first);
    wsprintfA(g_scratch,
              description ? "\\StringFileInfo\\%04X%04X\\FileDescription"
                          : "\\StringFileInfo\\%04X%04X\\FileVersion",
              LOWORD(first), HIWORD(first));

    LPVOID value = nullptr;
    UINT valueLength = 0;
    if (VerQueryValueA(s_versionData, g_scratch, &value, &valueLength) && value != nullptr)
        CopyVersionText(s_versionText, static_cast<LPCSTR>(value), valueLength);
    else
        strcpy(s_versionText, fallback);
    return s_versionText;
}

// ===========================================================================
// Settings
// ===========================================================================

// The block is stored as it lies in memory: eight 32-bit integers, which the
// stored form wants little-endian.
static_assert(std::endian::native == std::endian::little, "the settings block is stored as it lies in memory");

static const CHAR c_settingsKey[] = "Software\\Brannor\\Vindrel";
static const CHAR c_settingsValue[] = "Settings";

void ApplyDefaultSettings(void)
{
    g_settings.columnWidth[0] = 162;
    g_settings.columnWidth[1] = 80;
    g_settings.columnWidth[2] = 56;
    g_settings.left = 200;
    g_settings.top = 200;
    g_settings.width = 312;
    g_settings.height = 422;
    g_settings.sortKey = SORT_BY_KIND;
}

void LoadSettings(void)
{
    HKEY key;
    DWORD size = sizeof(WindowSettings);
    LSTATUS status;

    // A stored value shorter than the block fills only its leading fields;
    // the rest stay zero.
    memset(&g_settings, 0, sizeof(WindowSettings));
    if (RegCreateKeyA(HKEY_CURRENT_USER, c_settingsKey, &key) != ERROR_SUCCESS) {
        ApplyDefaultSettings();
        return;
    }
    status = RegQueryValueExA(key, c_settingsValue, NULL, NULL, (LPBYTE)&g_settings, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        ApplyDefaultSettings();
}

void WriteSettingsBlock(void)
{
    HKEY key;

    if (RegCreateKeyA(HKEY_CURRENT_USER, c_settingsKey, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, c_settingsValue, 0, REG_BINARY, (const BYTE *)&g_settings, sizeof(WindowSettings));
    RegCloseKey(key);
}

void SaveSettings(void)
{
    WINDOWPLACEMENT placement;
    INT column;

    // What cannot be read now keeps the value the block already holds,
    // rather than storing a zero-sized window or column.
    if (IsWindow(g_hList)) {
        for (column = 0; column < 3; column++)
            g_settings.columnWidth[column] = (INT)SendMessageA(g_hList, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0);
    }
    memset(&placement, 0, sizeof(WINDOWPLACEMENT));
    placement.length = sizeof(WINDOWPLACEMENT);
    if (IsWindow(g_hMain) && GetWindowPlacement(g_hMain, &placement)) {
        g_settings.left = placement.rcNormalPosition.left;
        g_settings.top = placement.rcNormalPosition.top;
        g_settings.width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        g_settings.height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    }
    WriteSettingsBlock();
}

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

// A process the list showed, kept by what makes it that process: its id and
// creation time. A process that took the id of an ended one is not it.
struct ListedProcess {
    BOOL known;
    DWORD processId;
    FILETIME creationTime;
};

// What the user was looking at when a rebuild began: the selected process
// and its row's place on screen (its row less the top row), and the process
// in the top row; and whether the rebuild sorts by another key than the one
// the list is in.
struct ListPlace {
    ListedProcess selected;
    INT selectedOffset;
    ListedProcess top;
    INT topIndex;
    BOOL reordered;
};

// The key the list's items were last sorted by.
static SortKey s_listedSortKey = SORT_BY_NAME;

static ListedProcess NoteListedProcess(INT item)
{
    ListedProcess listed;
    LVITEMA read;
    memset(&listed, 0, sizeof(listed));
    if (item < 0)
        return listed;
    memset(&read, 0, sizeof(read));
    read.mask = LVIF_PARAM;
    read.iItem = item;
    if (!SendMessageA(g_hList, LVM_GETITEMA, 0, (LPARAM)&read) || read.lParam == 0)
        return listed;
    const ProcessRecord *record = (const ProcessRecord *)read.lParam;
    listed.known = TRUE;
    listed.processId = record->processId;
    listed.creationTime = record->creationTime;
    return listed;
}

static void NoteListPlace(ListPlace *place)
{
    INT count = (INT)SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0);
    INT perPage = (INT)SendMessageA(g_hList, LVM_GETCOUNTPERPAGE, 0, 0);
    INT selected = GetSelectedIndex();

    memset(place, 0, sizeof(*place));
    place->topIndex = count > 0 ? (INT)SendMessageA(g_hList, LVM_GETTOPINDEX, 0, 0) : 0;
    place->top = NoteListedProcess(count > 0 ? place->topIndex : -1);
    place->selected = NoteListedProcess(selected);
    place->selectedOffset = selected - place->topIndex;
    place->reordered = count > 0 && g_sortKey != s_listedSortKey;
    // A selected row scrolled out of sight has no place on screen to keep:
    // the top row is kept instead.
    if (place->selectedOffset < 0 || place->selectedOffset >= (perPage > 0 ? perPage : 1))
        place->selectedOffset = -1;
}

// The item of the listed process in the rebuilt list, or -1.
static INT FindListedItem(const ListedProcess *listed)
{
    LVFINDINFOA find;
    ProcessRecord *record;

    if (!listed->known)
        return -1;
    record = FindRecordOfProcess(listed->processId, &listed->creationTime);
    if (record == nullptr)
        return -1;
    memset(&find, 0, sizeof(find));
    find.flags = LVFI_PARAM;
    find.lParam = (LPARAM)record;
    return (INT)SendMessageA(g_hList, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
}

// Scrolls the list so that item `topIndex` is the top row, as far as the
// list scrolls.
static void ScrollListToTop(INT topIndex)
{
    RECT row;
    INT current = (INT)SendMessageA(g_hList, LVM_GETTOPINDEX, 0, 0);

    if (topIndex < 0)
        topIndex = 0;
    if (topIndex == current)
        return;
    memset(&row, 0, sizeof(row));
    row.left = LVIR_BOUNDS;
    if (!SendMessageA(g_hList, LVM_GETITEMRECT, 0, (LPARAM)&row) || row.bottom <= row.top)
        return;
    SendMessageA(g_hList, LVM_SCROLL, 0, (LPARAM)((topIndex - current) * (row.bottom - row.top)));
}

// The process selected before is selected and focused again, if it still
// runs, its row where it was on screen. Else, in the same order, the process
// of the top row stays at the top, if it still runs, else the top index
// does; in a new order the top row's process has gone somewhere else
// entirely, and the view keeps its place instead (the top index).
static void RestoreListPlace(const ListPlace *place)
{
    INT selected = FindListedItem(&place->selected);
    INT top;

    if (selected != -1) {
        LVITEMA state;
        memset(&state, 0, sizeof(state));
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(g_hList, LVM_SETITEMSTATE, (WPARAM)selected, (LPARAM)&state);
        if (place->selectedOffset >= 0) {
            ScrollListToTop(selected - place->selectedOffset);
            return;
        }
    }
    if (place->reordered) {
        ScrollListToTop(place->topIndex);
        return;
    }
    top = FindListedItem(&place->top);
    ScrollListToTop(top != -1 ? top : place->topIndex);
}

// The items are rebuilt whole from a fresh capture; what the user was
// looking at is kept by process, never by id alone.
void RefreshProcessList(void)
{
    ListPlace place;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        FATAL_HERE();
    NoteListPlace(&place);
    // No item may point at a record while the capture rewrites it.
    SendMessageA(g_hList, LVM_DELETEALLITEMS, 0, 0);
    CaptureProcessTable(snapshot);
    for (INT slot = 0; slot < g_processTable.count; slot++) {
        g_processTable.records[slot].kind = ClassifyProcess(&g_processTable.records[slot]);
        InsertProcessItem(slot);
    }
    SendMessageA(g_hList, LVM_SORTITEMS, (WPARAM)g_sortKey, reinterpret_cast<LPARAM>(CompareRecords));
    s_listedSortKey = g_sortKey;
    RestoreListPlace(&place);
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

// No item selected and none focused, as after a process has been ended.
void ClearSelection(void)
{
    LVITEMA state;
    memset(&state, 0, sizeof(state));
    state.state = 0;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(g_hList, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&state);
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
