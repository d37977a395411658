// The process half of the scripted source. (Not yet written.)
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

BOOL ScriptedSource::ListProcesses(std::vector<ProcessInfo> &, WalkFault &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

DWORD ScriptedSource::Version()
{
    return version;
}

long ScriptedSource::OpenProcessToken(DWORD, DWORD, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return -1;
}

void ScriptedSource::CloseProcessToken(long token)
{
    m_tokens.erase(token);
}

DWORD ScriptedSource::ReadPriorityClass(long, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return 0;
}

}  // namespace vdplat
