// Changing a process's priority class, terminating it, its expected
// version. (Not yet written.)
#include "platform/kernel/process_object.h"

BOOL WINAPI SetPriorityClass(HANDLE, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI TerminateProcess(HANDLE, UINT)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

DWORD WINAPI GetProcessVersion(DWORD ProcessId)
{
    return vdplat::CurrentProcessSource().ProcessVersion(ProcessId);
}
