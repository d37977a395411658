// Opening a process and reading its priority class. (Not yet written.)
#include "platform/kernel/process_object.h"

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

DWORD WINAPI GetPriorityClass(HANDLE)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

DWORD WINAPI GetVersion(void)
{
    return vdplat::CurrentProcessSource().Version();
}
