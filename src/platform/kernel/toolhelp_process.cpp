// Process snapshots and their walk. (Not yet written.)
#include "platform/kernel/toolhelp_internal.h"

HANDLE vdplat::CreateProcessSnapshot()
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Process32First(HANDLE, LPPROCESSENTRY32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI Process32Next(HANDLE, LPPROCESSENTRY32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
