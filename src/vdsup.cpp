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

// The processes whose children are known by their parent: found once per
// capture, so that classifying n records costs n name tests, not n squared.
// "kthreadd", the parent of every Linux kernel thread, is a second name for
// the system process: a record titled "kthreadd" sets the system id as one
// titled "System" does, and the later of the two in the table wins.
static DWORD s_systemId = 0;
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

void RememberParentIds(void)
{
    s_systemId = 0;
    s_kernelId = 0;
    s_messageServerId = 0;
    s_shellId = 0;
    for (INT i = 0; i < g_processTable.count; i++) {
        const ProcessRecord *record = &g_processTable.records[i];
        if (CompareNamesFoldingAZ(record->fileTitle, "kernel32.dll") == 0)
            s_kernelId = record->processId;
        if (CompareNamesFoldingAZ(record->fileTitle, "explorer.exe") == 0)
            s_shellId = record->processId;
        if (CompareNamesFoldingAZ(record->fileTitle, "msgsrv32.exe") == 0)
            s_messageServerId = record->processId;
        if (CompareNamesFoldingAZ(record->fileTitle, "System") == 0 ||
            CompareNamesFoldingAZ(record->fileTitle, "kthreadd") == 0)
            s_systemId = record->processId;
    }
}

// Judged against the ids the last RememberParentIds found.
ProcessKind ClassifyByParent(DWORD parentId)
{
    if (g_processTable.count <= 0)
        return KIND_UNKNOWN;
    if (parentId == s_systemId || parentId == s_kernelId || parentId == s_messageServerId)
        return KIND_SYSTEM;
    if (parentId == s_shellId)
        return KIND_APPLICATION;
    return KIND_UNKNOWN;
}

ProcessKind ClassifyProcess(const ProcessRecord *record)
{
    if (CompareNamesFoldingAZ(record->fileTitle, "winoa386.mod") == 0)
        return KIND_DOS_SESSION;
    if (CompareNamesFoldingAZ(record->fileTitle, "kernel32.dll") == 0)
        return KIND_SYSTEM;
    if (CompareNamesFoldingAZ(record->fileTitle, "msgsrv32.exe") == 0)
        return KIND_SYSTEM;
    if (CompareNamesFoldingAZ(record->fileTitle, "spool32.exe") == 0)
        return KIND_SYSTEM;
    return ClassifyByParent(record->parentId);
}

void ClassifyProcessTable(void)
{
    RememberParentIds();
    for (INT i = 0; i < g_processTable.count; i++)
        g_processTable.records[i].kind = ClassifyProcess(&g_processTable.records[i]);
}

// ===========================================================================
// Modules and heaps
// ===========================================================================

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

// ===========================================================================
// Process list view
// ===========================================================================
