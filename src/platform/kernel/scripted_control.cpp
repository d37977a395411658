// The control half of the scripted source: opening a process, reading and
// setting its priority class, terminating it, each failing where the script
// says. A token's number stands where a pidfd would; its id names the
// script's process.
#include "platform/kernel/scripted_source.h"

namespace vdplat {

ScriptedProcess *ScriptedSource::ProcessOfToken(const ProcessToken &token, DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    ScriptedProcess *process = Find(token.processId);
    if (process == nullptr)
        error = ERROR_INVALID_PARAMETER;  // taken out of the script since it was opened: gone
    return process;
}

BOOL ScriptedSource::OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error)
{
    ScriptedProcess *process = Find(processId);
    if (process == nullptr) {
        error = ERROR_INVALID_PARAMETER;  // no such process
        return FALSE;
    }
    if (!process->canOpen) {
        error = process->openError;
        return FALSE;
    }
    if (process->kernelThread && AsksToTerminate(access)) {
        error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    token.pidfd = m_nextToken++;
    token.processId = processId;
    m_openTokens++;
    return TRUE;
}

void ScriptedSource::CloseProcessToken(const ProcessToken &token)
{
    if (token.pidfd >= 0)
        m_openTokens--;
}

DWORD ScriptedSource::ReadPriorityClass(const ProcessToken &token, DWORD &error)
{
    const ScriptedProcess *process = ProcessOfToken(token, error);
    if (process == nullptr)
        return 0;
    if (process->priorityClass == 0) {  // scripted as unreadable
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    return process->priorityClass;
}

BOOL ScriptedSource::WritePriorityClass(const ProcessToken &token, DWORD priorityClass, DWORD &error)
{
    ScriptedProcess *process = ProcessOfToken(token, error);
    if (process == nullptr)
        return FALSE;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        process->priorityClass = priorityClass;
        return TRUE;
    default:
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
}

BOOL ScriptedSource::ReadTimes(const ProcessToken &token, ProcessTimes &times, DWORD &error)
{
    const ScriptedProcess *process = ProcessOfToken(token, error);
    if (process == nullptr)
        return FALSE;
    times = process->times;
    return TRUE;
}

BOOL ScriptedSource::Terminate(const ProcessToken &token, UINT, DWORD &error)
{
    if (token.pidfd < 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (failTerminate) {
        error = terminateError;
        return FALSE;
    }
    const ScriptedProcess *process = ProcessOfToken(token, error);
    if (process == nullptr)
        return FALSE;
    if (process->kernelThread) {
        error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    for (auto p = processes.begin(); p != processes.end(); ++p) {
        if (p->info.processId == token.processId) {
            processes.erase(p);  // gone from every later snapshot
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace vdplat
