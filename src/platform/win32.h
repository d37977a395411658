// The slice of the Windows API that Vindrel calls.
//
// On Windows this header is only the real system headers. Everywhere else it
// is our own declaration of that slice, implemented by the platform layer
// (src/platform/*) over Linux and Qt. Names, parameter types, return types and
// calling shapes agree with the real headers, so the program's two units
// compile against either; sizes follow Windows where Windows is 32-bit
// (DWORD, UINT, LONG, INT, BOOL) and the pointer where Windows uses the
// pointer (WPARAM, LPARAM, LRESULT, INT_PTR, ULONG_PTR, SIZE_T).
#ifndef VINDREL_PLATFORM_WIN32_H
#define VINDREL_PLATFORM_WIN32_H

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlwapi.h>
#include <winver.h>

#else  // our own declarations

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Base types
// ---------------------------------------------------------------------------
#define WINAPI
#define WINAPIV
#define CALLBACK
#define APIENTRY

// LONG, ULONG and DWORD are built on int rather than long, because long is 64 bits on Linux
// x86-64; this keeps them at 32 bits, as the header's opening comment requires.
typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef int LONG;
typedef unsigned int ULONG;
typedef unsigned int DWORD;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef char CHAR;
typedef short SHORT;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef LONG LSTATUS;

// These follow the pointer width on both platforms, so casting a pointer through one of them and
// back keeps every bit.
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;

// WPARAM is unsigned and LPARAM and LRESULT are signed, and all three are as wide as a pointer, so
// a message parameter or result can carry a pointer.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void *LPVOID;
typedef const void *LPCVOID;
typedef CHAR *LPSTR;
typedef const CHAR *LPCSTR;
typedef DWORD *LPDWORD;
typedef DWORD *PDWORD;
typedef UINT *PUINT;
typedef BYTE *LPBYTE;
typedef const BYTE *LPCBYTE;
typedef LONG *PLONG;
typedef INT *LPINT;

// HANDLE, HLOCAL and HDWP are plain void pointers and convert freely into one another. Each of the
// other handles points to its own incomplete struct, so passing an HWND where an HMENU is expected
// fails to compile.
typedef void *HANDLE;
typedef HANDLE HLOCAL;
struct HWND__;
typedef HWND__ *HWND;
struct HINSTANCE__;
typedef HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__ *HICON;
struct HMENU__;
typedef HMENU__ *HMENU;
struct HKEY__;
typedef HKEY__ *HKEY;
typedef HKEY *PHKEY;
struct _IMAGELIST;
typedef _IMAGELIST *HIMAGELIST;
typedef HANDLE HDWP;

// BOOL is an int, so TRUE and FALSE are just 1 and 0; a BOOL result compares as an ordinary int.
#define TRUE 1
#define FALSE 0

// The platform's path limit: executable and module paths are never cut.
#define MAX_PATH 4096

// -1 is cast to LONG_PTR first and then to HANDLE, which gives a pointer with every bit set rather
// than a null or small value.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR) - 1)

// LOWORD and HIWORD take the two 16-bit halves of the value's low 32 bits. For example,
// MAKELONG(0x1234, 0x5678) gives 0x56781234; LOWORD of that is 0x1234 and HIWORD is 0x5678.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// Each half is masked to 16 bits before the shift, so MAKELONG(0x12345, 1) keeps only 0x2345 in
// the low word, giving 0x00012345. A high word of 0x8000 or more makes the LONG negative.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The ID is cut to a WORD before it becomes a pointer, so MAKEINTRESOURCEA(0x10001) yields the
// pointer value 1.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// This is true when every bit above the low 16 is zero, which covers MAKEINTRESOURCEA values and
// null. A string pointer is told apart only when its address is 0x10000 or more.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

// A time in 100 ns intervals since 1 January 1601 (UTC), in two halves.
typedef struct _FILETIME {
    // The full count is dwHighDateTime shifted left by 32, OR'd with dwLowDateTime. Keeping two
    // DWORDs gives the struct 4-byte alignment and 8 bytes, as on Windows.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------
#define ERROR_SUCCESS 0L
// The L suffix makes these codes long, which is 64 bits here. Each one is small, so it fits into
// the DWORD that SetLastError takes.
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_READ_FAULT 30L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTWRITE 1013L

// The version functions call SetLastError with ERROR_SUCCESS after a success and with a specific
// code before each failure, so GetLastError is only worth reading after a failed call.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is read as a pointer to an LPSTR that receives a
// newly allocated text. That text is released with LocalFree, declared below.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list *Arguments);
HLOCAL WINAPI LocalFree(HLOCAL hMem);

// [[noreturn]] lets the compiler treat code after a call to this as unreachable, so a caller needs
// no return statement after it.
[[noreturn]] void WINAPI ExitProcess(UINT uExitCode);

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// ---------------------------------------------------------------------------
// Processes and tool-help snapshots
// ---------------------------------------------------------------------------
#define TH32CS_SNAPHEAPLIST 0x00000001
// These are separate bits, so one snapshot can combine them, for example TH32CS_SNAPPROCESS |
// TH32CS_SNAPTHREAD = 0x6.
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008

// szModule below holds MAX_MODULE_NAME32 + 1 chars, leaving room for a 255-char name plus its
// terminator.
#define MAX_MODULE_NAME32 255

// By the tool-help convention, the caller sets dwSize to sizeof the struct before the First call.
typedef struct tagPROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    // On 64-bit this pointer-wide field forces 4 bytes of padding after th32ProcessID. With the
    // 4096-char szExeFile, fields end at 4140, and the size rounds up to 4144, the value checked
    // below.
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *LPPROCESSENTRY32;

typedef struct tagMODULEENTRY32 {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    // On 64-bit, modBaseAddr and hModule each sit after 4 bytes of padding. That puts szModule at
    // 48 and szExePath at 304, and 304 + 4096 = 4400.
    BYTE *modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    char szModule[MAX_MODULE_NAME32 + 1];
    char szExePath[MAX_PATH];
} MODULEENTRY32, *LPMODULEENTRY32;

// On 64-bit, dwSize is 8 bytes. th32HeapID is aligned to 16, and dwFlags ends at 28, which pads to
// 32.
typedef struct tagHEAPLIST32 {
    SIZE_T dwSize;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
    DWORD dwFlags;
} HEAPLIST32, *LPHEAPLIST32;

#define HF32_DEFAULT 1

// On 64-bit, the four pointer-wide fields come first. The five DWORDs run from 32 to 52, wait, to
// 48, and th32HeapID fills 48 to 56, with no padding anywhere.
typedef struct tagHEAPENTRY32 {
    SIZE_T dwSize;
    HANDLE hHandle;
    ULONG_PTR dwAddress;
    SIZE_T dwBlockSize;
    DWORD dwFlags;
    DWORD dwLockCount;
    DWORD dwResvd;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
} HEAPENTRY32, *LPHEAPENTRY32;

// These are bits of HEAPENTRY32::dwFlags and may be tested one at a time.
#define LF32_FIXED 0x00000001
#define LF32_FREE 0x00000002
#define LF32_MOVEABLE 0x00000004

// The entries grow with the pointer on 64-bit Linux (296, 548, 16 and 36 on
// 32-bit Windows); pin what they are here.
static_assert(sizeof(void *) != 8 || sizeof(PROCESSENTRY32) == 4144, "PROCESSENTRY32 layout");
// Each check applies only when pointers are 8 bytes; on a 32-bit build the condition is true at
// once and nothing is pinned.
static_assert(sizeof(void *) != 8 || sizeof(MODULEENTRY32) == 4400, "MODULEENTRY32 layout");
static_assert(sizeof(void *) != 8 || sizeof(HEAPLIST32) == 32, "HEAPLIST32 layout");
static_assert(sizeof(void *) != 8 || sizeof(HEAPENTRY32) == 56, "HEAPENTRY32 layout");

// The entries grow with the pointer on 64-bit Linux; pin what they are here.

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// A snapshot is walked by calling First once and then calling Next until it returns FALSE, always
// reusing the same entry struct.
BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL WINAPI Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
BOOL WINAPI Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
BOOL WINAPI Heap32ListFirst(HANDLE hSnapshot, LPHEAPLIST32 lphl);
BOOL WINAPI Heap32ListNext(HANDLE hSnapshot, LPHEAPLIST32 lphl);
BOOL WINAPI Heap32First(LPHEAPENTRY32 lphe, DWORD th32ProcessID, ULONG_PTR th32HeapID);
BOOL WINAPI Heap32Next(LPHEAPENTRY32 lphe);

// This releases snapshots from CreateToolhelp32Snapshot and handles from OpenProcess alike.
BOOL WINAPI CloseHandle(HANDLE hObject);

#define PROCESS_TERMINATE 0x0001
// PROCESS_ALL_ACCESS already includes both smaller rights, for example 0x001F0FFF &
// PROCESS_TERMINATE is nonzero.
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_ALL_ACCESS 0x001F0FFF

// The priority classes are single bits, not an ordered scale. For example,
// BELOW_NORMAL_PRIORITY_CLASS is 0x4000, which is numerically above REALTIME_PRIORITY_CLASS at
// 0x100, so they must never be compared by size.
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
DWORD WINAPI GetPriorityClass(HANDLE hProcess);
BOOL WINAPI SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Creation and exit times are points in time in FILETIME form. The kernel and user times use the
// same 100 ns units, but as durations.
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
DWORD WINAPI GetProcessVersion(DWORD ProcessId);
DWORD WINAPI GetVersion(void);

// ---------------------------------------------------------------------------
// Texts: file titles, byte sizes, formatting
// ---------------------------------------------------------------------------
short WINAPI GetFileTitleA(LPCSTR lpszFile, LPSTR Buf, WORD cchSize);
// The 64-bit form accepts sizes of 4 GiB and above, which a DWORD cannot hold.
LPSTR WINAPI StrFormatByteSizeA(DWORD dw, LPSTR pszBuf, UINT cchBuf);
LPSTR WINAPI StrFormatByteSize64A(LONGLONG qdw, LPSTR pszBuf, UINT cchBuf);
// Windows' meaning: %lu, %lx, %ld take 32-bit values; at most 1024 characters
// are written, terminator included.
int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
// This takes the same formats as wsprintfA, but through a va_list, so a function with its own ...
// can forward its arguments.
int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

// ---------------------------------------------------------------------------
// Version resources
// ---------------------------------------------------------------------------
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// The size call sets *lpdwHandle to 0, and dwHandle is ignored here. Queries on this buffer answer
// only if this call filled it. A dwLen smaller than the block copies just the block's beginning,
// and queries then find only nodes lying wholly within it.
BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// pBlock must be a buffer that GetFileVersionInfoA filled. *lplpBuffer then points into that
// buffer, so it stays valid only while the buffer lives. A text's length counts its bytes
// including the terminator.
BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen);

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
// The cast through LONG makes the value negative, so on 64-bit the handle becomes
// 0xFFFFFFFF80000001, the sign-extended form the real headers use.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// These are the dwType values of RegSetValueExA and the *lpType values that RegQueryValueExA
// reports.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Each key obtained here must be released with RegCloseKey. *lpcbData in RegQueryValueExA is the
// buffer's size on entry and the value's size on return.
LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE *lpData, DWORD cbData);
LSTATUS WINAPI RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------------------
// Windows, dialogs, messages
// ---------------------------------------------------------------------------
typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// DLGPROC returns an INT_PTR so that a handler can return a pointer-wide value; TIMERPROC returns
// nothing.
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_SETICON 0x0080
#define WM_NOTIFY 0x004E
#define WM_INITDIALOG 0x0110
// For WM_COMMAND from a control, the control's ID is in LOWORD(wParam) and the notification code,
// such as BN_CLICKED or LBN_DBLCLK, is in HIWORD(wParam).
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_USER 0x0400

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Window styles
#define WS_OVERLAPPED 0x00000000L
// Some styles share a bit: WS_MINIMIZEBOX equals WS_GROUP and WS_MAXIMIZEBOX equals WS_TABSTOP.
// Which meaning applies depends on whether the style is given to a top-level window or to a dialog
// control.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// WS_OVERLAPPEDWINDOW works out to 0x00CF0000, because WS_OVERLAPPED adds nothing.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_STATICEDGE 0x00020000L

// Dialog styles
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_CENTER 0x0800L
// DS_SHELLFONT is 0x48, DS_SETFONT together with DS_FIXEDSYS.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Static controls
#define SS_LEFT 0x00000000L
// SS_LEFT through SS_ICON are small numbers rather than separate bits, so only one belongs in a
// style; SS_CENTER | SS_RIGHT already gives 3, which is SS_ICON.
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_NOPREFIX 0x00000080L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L

// Buttons
#define BS_PUSHBUTTON 0x00000000L
// As with the static styles, BS_LEFT | BS_RIGHT gives 0x300, which is BS_CENTER. BS_PUSHBUTTON is
// 0, so it can only be recognised by the absence of the other button bits.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_GROUPBOX 0x00000007L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
#define BS_CENTER 0x00000300L
#define BS_MULTILINE 0x00002000L
#define BN_CLICKED 0

// List boxes
#define LBS_NOTIFY 0x0001L
// LBS_STANDARD adds a border and a vertical scroll bar to sorting and notification, giving
// 0x00A00003.
#define LBS_SORT 0x0002L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
// LB_ERR is -1, so a cursor or length that comes back through an LRESULT must be compared as
// signed.
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// dwInitParam reaches the dialog procedure as the lParam of WM_INITDIALOG. The nResult given to
// EndDialog becomes DialogBoxParamA's return value.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// An icon stored under a numeric ID is named with MAKEINTRESOURCEA(id) rather than a string.
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
// These class indexes are negative, so they can never clash with byte offsets into a class's extra
// memory.
#define GCLP_HICON (-14)
#define GCLP_HICONSM (-34)
ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

#define SW_HIDE 0
// Some show commands are aliases: SW_NORMAL equals SW_SHOWNORMAL and SW_MAXIMIZE equals
// SW_SHOWMAXIMIZED.
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// These are separate bits, so SWP_NOSIZE | SWP_NOZORDER (0x5) moves a window while keeping its
// size and its place in the stack.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// Deferred positions are meant to be used in order: begin, one DeferWindowPos per window passing
// the HDWP it returned, then EndDeferWindowPos to apply them together.
HDWP WINAPI BeginDeferWindowPos(int nNumWindows);
HDWP WINAPI DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx,
                           int cy, UINT uFlags);
BOOL WINAPI EndDeferWindowPos(HDWP hWinPosInfo);

// Every field is 4 bytes, so there is no padding: 3 UINTs (12), 2 POINTs (16) and a RECT (16) add
// up to the 44 bytes asserted below.
typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *LPWINDOWPLACEMENT;
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT is 44 bytes, as on Windows");

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl);

// Message boxes
#define MB_OK 0x00000000L
// uType splits into parts by mask. For example, MB_YESNO | MB_ICONQUESTION = 0x24; masking with
// MB_TYPEMASK gives 4, and masking with MB_ICONMASK gives 0x20.
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// ---------------------------------------------------------------------------
// Common controls: list view, status bar, image lists
// ---------------------------------------------------------------------------
void WINAPI InitCommonControls(void);

// Every notification struct below starts with an NMHDR, so a WM_NOTIFY lParam can first be read as
// an NMHDR and, based on its code, as the larger struct.
typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// The arithmetic is unsigned, so codes below the base wrap around: NM_CLICK is 0xFFFFFFFE, which
// matches NMHDR::code as a UINT.
#define NM_FIRST (0U - 0U)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RCLICK (NM_FIRST - 5)

// These are class names passed to CreateWindowExA.
#define WC_LISTVIEWA "SysListView32"
#define STATUSCLASSNAMEA "msctls_statusbar32"

#define LVS_ICON 0x0000
// The four view modes, 0 to 3, are values rather than bits, so only one of them goes into a style.
// LVS_SINGLESEL and LVS_SHOWSELALWAYS are bits that can be added to any of them.
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008

// Each message is an offset from LVM_FIRST, for example LVM_GETITEMA = 0x1005 and LVM_SORTITEMS =
// 0x1030.
#define LVM_FIRST 0x1000
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SORTITEMS (LVM_FIRST + 48)

// The mask bits tell which LVITEMA fields hold input or should be filled in; fields whose bit is
// clear are ignored.
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002

#define LVNI_ALL 0x0000
#define LVNI_SELECTED 0x0002

#define LVIR_BOUNDS 0

// LVFI_PARAM finds an item by its lParam instead of by its text.
#define LVFI_PARAM 0x0001

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

// An item whose pszText is this all-ones pointer gets its text later through LVN_GETDISPINFOA.
#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR) - 1L)

typedef struct tagLVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
} LVITEMA, *LPLVITEMA;

typedef struct tagLVFINDINFOA {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
} LVFINDINFOA;

typedef struct tagLVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
} LVCOLUMNA, *LPLVCOLUMNA;

// With LVN_COLUMNCLICK, iSubItem gives the column that was clicked.
typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

typedef struct tagLVDISPINFO {
    NMHDR hdr;
    LVITEMA item;
} NMLVDISPINFOA, *LPNMLVDISPINFOA;

// This wraps just like NM_FIRST: LVN_COLUMNCLICK becomes 0xFFFFFF94 and LVN_GETDISPINFOA becomes
// 0xFFFFFF6A.
#define LVN_FIRST (0U - 100U)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_GETDISPINFOA (LVN_FIRST - 50)

// During LVM_SORTITEMS, the first two arguments are the lParams of the two items being compared
// and the third is the sort's own lParam. A negative, zero or positive result orders them.
typedef int(CALLBACK *PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// The status bar messages come just after WM_USER, at 0x401 and 0x402.
#define SB_SETTEXTA (WM_USER + 1)
#define SB_GETTEXTA (WM_USER + 2)
#define SBT_NOBORDERS 0x0100

HWND WINAPI CreateStatusWindowA(LONG style, LPCSTR lpszText, HWND hwndParent, UINT wID);

#define ILC_MASK 0x00000001
// ILC_COLOR is 0 and means the default depth. The numbered flags pick the bit depth, and ILC_MASK
// can be added to any of them.
#define ILC_COLOR 0x00000000
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR32 0x00000020

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
// With i set to -1, the icon is appended instead of replacing an existing image.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

#endif  // _WIN32

#endif  // VINDREL_PLATFORM_WIN32_H
