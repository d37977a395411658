// Opening a process and reading its priority class. A process handle holds
// the source's token for that one process (a pidfd on Linux).
#include "platform/kernel/handles.h"
#include "platform/kernel/process_object.h"

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    (void)bInheritHandle;  // nothing here starts programs that could inherit it
    vdplat::ProcessSource &source = vdplat::CurrentProcessSource();
    DWORD error = ERROR_SUCCESS;
    long token = source.OpenProcessToken(dwProcessId, dwDesiredAccess, error);
    if (token < 0) {
        SetLastError(error);
        return nullptr;
    }
    return vdplat::RegisterObject(new vdplat::ProcessObject(source, token, dwProcessId, dwDesiredAccess));
}

DWORD WINAPI GetPriorityClass(HANDLE hProcess)
{
    auto *process = static_cast<vdplat::ProcessObject *>(vdplat::LookupObject(hProcess, vdplat::ObjectKind::Process));
    if (process == nullptr)
        return 0;
    if ((process->access & PROCESS_QUERY_INFORMATION) != PROCESS_QUERY_INFORMATION) {
        SetLastError(ERROR_ACCESS_DENIED);  // not opened for reading
        return 0;
    }
    DWORD error = ERROR_SUCCESS;
    DWORD priorityClass = process->source.ReadPriorityClass(process->token, error);
    if (priorityClass == 0)
        SetLastError(error);
    return priorityClass;
}

DWORD WINAPI GetVersion(void)
{
    return vdplat::CurrentProcessSource().Version();
}
