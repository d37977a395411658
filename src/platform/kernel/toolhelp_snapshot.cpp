#include "platform/kernel/toolhelp_internal.h"

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
    // One kind per snapshot: that is all the program asks for.
    switch (dwFlags) {
    case TH32CS_SNAPPROCESS:
        return vdplat::CreateProcessSnapshot();
    case TH32CS_SNAPMODULE:
        return vdplat::CreateModuleSnapshot(th32ProcessID);
    case TH32CS_SNAPHEAPLIST:
        return vdplat::CreateHeapListSnapshot(th32ProcessID);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
}
