// Heap-list snapshots, their walk, and the block walk. (Not yet written.)
#include "platform/kernel/toolhelp_internal.h"

HANDLE vdplat::CreateHeapListSnapshot(DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Heap32ListFirst(HANDLE, LPHEAPLIST32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI Heap32ListNext(HANDLE, LPHEAPLIST32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI Heap32First(LPHEAPENTRY32, DWORD, ULONG_PTR)
{
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

BOOL WINAPI Heap32Next(LPHEAPENTRY32)
{
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}
