// The scripted source's script: adding and finding its processes, and the
// versions it reports.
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

DWORD ScriptedSource::Version()
{
    return version;
}

DWORD ScriptedSource::ProcessVersion(DWORD processId)
{
    ScriptedProcess *process = Find(processId);
    return process != nullptr ? process->expectedVersion : 0;
}

}  // namespace vdplat
