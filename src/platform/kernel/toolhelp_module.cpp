// Module snapshots and their walk. (Not yet written.)
#include "platform/kernel/toolhelp_internal.h"

HANDLE vdplat::CreateModuleSnapshot(DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Module32First(HANDLE, LPMODULEENTRY32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI Module32Next(HANDLE, LPMODULEENTRY32)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
