// The system's version and the version a process's program expects, as the
// current process source tells them.
#include "platform/kernel/source.h"

DWORD WINAPI GetVersion(void)
{
    return vdplat::CurrentProcessSource().Version();
}

DWORD WINAPI GetProcessVersion(DWORD ProcessId)
{
    return vdplat::CurrentProcessSource().ProcessVersion(ProcessId);
}
