// The process half of the scripted source: the listing, opening a process
// and reading its priority class, each failing where the script says.
#include "platform/kernel/scripted_source.h"

namespace vdplat {

ScriptedProcess &ScriptedSource::Add(DWORD processId, DWORD parentId, DWORD threadCount,
                                     const std::string &exePath, DWORD priorityClass)
{
    ScriptedProcess process;
    process.info.processId = processId;
    process.info.parentId = parentId;
    process.info.threadCount = threadCount;
    process.info.exePath = exePath;
    process.priorityClass = priorityClass;
    // No check for a repeated id: the new process is still appended, but Find answers the first
    // match, so a later duplicate stays unreachable by id.
    processes.push_back(process);
    return processes.back();
}

ScriptedProcess *ScriptedSource::Find(DWORD processId)
{
    for (auto &process : processes)
        if (process.info.processId == processId)
            return &process;
    return nullptr;
}

BOOL ScriptedSource::ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error)
{
    // Output and fault are reset before the failure check, so a failed listing leaves an empty
    // list and no fault alongside the scripted error.
    out.clear();
    fault = WalkFault{};
    if (failSnapshot) {
        error = snapshotError;
        return FALSE;
    }
    out.reserve(processes.size());
    for (const ScriptedProcess &process : processes)
        out.push_back(process.info);
    // The scripted part-way fault is handed over only with a successful listing.
    fault = processFault;
    return TRUE;
}

DWORD ScriptedSource::Version()
{
    return version;
}

long ScriptedSource::OpenProcessToken(DWORD processId, DWORD, DWORD &error)
{
    // The access argument is ignored; an unknown id fails with ERROR_INVALID_PARAMETER, and a
    // process scripted as unopenable fails with its openError.
    ScriptedProcess *process = Find(processId);
    if (process == nullptr) {
        error = ERROR_INVALID_PARAMETER;  // no such process
        return -1;
    }
    if (!process->canOpen) {
        error = process->openError;
        return -1;
    }
    // Tokens count up from 1 and are never reused, so a closed token stays invalid; the map keeps
    // only the id, and each read looks the process up again.
    long token = m_nextToken++;
    m_tokens[token] = processId;
    return token;
}

void ScriptedSource::CloseProcessToken(long token)
{
    m_tokens.erase(token);
}

DWORD ScriptedSource::ReadPriorityClass(long token, DWORD &error)
{
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        error = ERROR_INVALID_HANDLE;
        return 0;
    }
    const ScriptedProcess *process = Find(it->second);
    if (process == nullptr) {  // taken out of the script since it was opened: gone
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (process->priorityClass == 0) {  // scripted as unreadable
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    return process->priorityClass;
}

}  // namespace vdplat
