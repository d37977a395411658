// Process handles: opening one process, reading and setting its priority
// class, terminating it. A handle holds the source's token for that one
// process (a pidfd and the id on Linux) and the access it was opened with;
// each call checks the access, then acts through the token.
#include "platform/kernel/process_object.h"

namespace {

// Windows' right to change a process's class; PROCESS_ALL_ACCESS holds it.
constexpr DWORD kSetInformation = 0x0200;

// The process behind a handle opened with every right in `access`; else null
// with the last error set.
vdplat::ProcessObject *ProcessWithAccess(HANDLE handle, DWORD access)
{
    auto *process = static_cast<vdplat::ProcessObject *>(vdplat::LookupObject(handle, vdplat::ObjectKind::Process));
    if (process == nullptr)
        return nullptr;  // ERROR_INVALID_HANDLE set
    if ((process->access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return process;
}

}  // namespace

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    (void)bInheritHandle;  // nothing here starts programs that could inherit it
    vdplat::ProcessSource &source = vdplat::CurrentProcessSource();
    vdplat::ProcessToken token;
    DWORD error = ERROR_SUCCESS;
    if (!source.OpenProcessToken(dwProcessId, dwDesiredAccess, token, error)) {
        SetLastError(error);
        return nullptr;
    }
    return vdplat::RegisterObject(new vdplat::ProcessObject(source, token, dwDesiredAccess));
}

DWORD WINAPI GetPriorityClass(HANDLE hProcess)
{
    vdplat::ProcessObject *process = ProcessWithAccess(hProcess, PROCESS_QUERY_INFORMATION);
    if (process == nullptr)
        return 0;
    DWORD error = ERROR_SUCCESS;
    DWORD priorityClass = process->source.ReadPriorityClass(process->token, error);
    if (priorityClass == 0)
        SetLastError(error);
    return priorityClass;
}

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

// The creation time, with the id, is the identity of a process: the same
// process gives the same value at every call. The layer keeps no exit time
// (0); kernel and user times are the process's own so far.
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime)
{
    vdplat::ProcessObject *process = ProcessWithAccess(hProcess, PROCESS_QUERY_INFORMATION);
    if (process == nullptr)
        return FALSE;
    if (lpCreationTime == nullptr || lpExitTime == nullptr || lpKernelTime == nullptr || lpUserTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vdplat::ProcessTimes times;
    DWORD error = ERROR_SUCCESS;
    if (!process->source.ReadTimes(process->token, times, error)) {
        SetLastError(error);
        return FALSE;
    }
    auto store = [](LPFILETIME target, ULONGLONG value) {
        target->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
        target->dwHighDateTime = static_cast<DWORD>(value >> 32);
    };
    store(lpCreationTime, times.creation);
    store(lpExitTime, 0);
    store(lpKernelTime, times.kernel);
    store(lpUserTime, times.user);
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
