// Changing a process's priority class, terminating it, its expected version.
#include "platform/kernel/process_object.h"

namespace {

// Windows' right to change a process's class; PROCESS_ALL_ACCESS holds it.
constexpr DWORD kSetInformation = 0x0200;

vdplat::ProcessObject *ProcessWithAccess(HANDLE handle, DWORD access)
{
    auto *process = static_cast<vdplat::ProcessObject *>(vdplat::LookupObject(handle, vdplat::ObjectKind::Process));
    if (process == nullptr)
        return nullptr;
    if ((process->access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return process;
}

}  // namespace

BOOL WINAPI SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass)
{
    vdplat::ProcessObject *process = ProcessWithAccess(hProcess, kSetInformation);
    if (process == nullptr)
        return FALSE;
    DWORD error = 0;
    if (!process->source.WritePriorityClass(process->token, dwPriorityClass, error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    vdplat::ProcessObject *process = ProcessWithAccess(hProcess, PROCESS_TERMINATE);
    if (process == nullptr)
        return FALSE;
    DWORD error = 0;
    if (!process->source.Terminate(process->token, uExitCode, error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetProcessVersion(DWORD ProcessId)
{
    return vdplat::CurrentProcessSource().ProcessVersion(ProcessId);
}
