// The scripted source's script: adding and finding its processes, and the
// versions it reports.
#include "platform/kernel/scripted_source.h"

namespace vdplat {

namespace {
// 1 January 2024, 00:00 UTC, in FILETIME units.
constexpr ULONGLONG kFirstCreation = 133485408000000000ULL;
constexpr ULONGLONG kSecond = 10000000ULL;
}  // namespace

ScriptedProcess &ScriptedSource::Add(DWORD processId, DWORD parentId, DWORD threadCount,
                                     const std::string &exePath, DWORD priorityClass)
{
    ScriptedProcess process;
    process.info.processId = processId;
    process.info.parentId = parentId;
    process.info.threadCount = threadCount;
    process.info.exePath = exePath;
    process.priorityClass = priorityClass;
    // Each process added is a new one, created a second after the last: an
    // id added again names another process.
    m_lastCreation = m_lastCreation == 0 ? kFirstCreation : m_lastCreation + kSecond;
    process.times.creation = m_lastCreation;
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
