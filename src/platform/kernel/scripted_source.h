// A scripted process source: tests install one in place of /proc and say
// exactly which processes, modules and heaps exist, which system family is
// reported, and where a call fails.
#ifndef VINDREL_PLATFORM_KERNEL_SCRIPTED_SOURCE_H
#define VINDREL_PLATFORM_KERNEL_SCRIPTED_SOURCE_H

#include "platform/kernel/source.h"

namespace vdplat {

struct ScriptedProcess {
    ProcessInfo info;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    BOOL canOpen = TRUE;           // FALSE: OpenProcess fails with openError
    DWORD openError = ERROR_ACCESS_DENIED;
    BOOL kernelThread = FALSE;     // TRUE: never terminated, as a kernel thread
    DWORD expectedVersion = 0;     // GetProcessVersion
    ProcessTimes times;            // Add gives each process a creation time of its own
    std::vector<ModuleInfo> modules;
    BOOL modulesReadable = TRUE;   // FALSE: module snapshot fails with modulesError
    DWORD modulesError = ERROR_ACCESS_DENIED;
    WalkFault moduleFault;
    std::vector<HeapInfo> heaps;
    BOOL heapsReadable = TRUE;
    DWORD heapsError = ERROR_ACCESS_DENIED;
};

class ScriptedSource : public ProcessSource {
public:
    std::vector<ScriptedProcess> processes;
    DWORD version = 0xC0000004;  // the Windows 95 family, 4.0
    BOOL failSnapshot = FALSE;   // process snapshot creation fails with snapshotError
    DWORD snapshotError = ERROR_NOT_ENOUGH_MEMORY;
    WalkFault processFault;
    BOOL failTerminate = FALSE;
    DWORD terminateError = ERROR_ACCESS_DENIED;

    // Convenience for tests: appends a process and answers it.
    ScriptedProcess &Add(DWORD processId, DWORD parentId, DWORD threadCount, const std::string &exePath,
                         DWORD priorityClass = NORMAL_PRIORITY_CLASS);
    ScriptedProcess *Find(DWORD processId);

    BOOL ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error) override;
    BOOL ListModules(DWORD processId, std::vector<ModuleInfo> &out, WalkFault &fault,
                     DWORD &error) override;
    BOOL ListHeaps(DWORD processId, std::vector<HeapInfo> &out, DWORD &error) override;
    DWORD Version() override;
    DWORD ProcessVersion(DWORD processId) override;
    BOOL OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error) override;
    void CloseProcessToken(const ProcessToken &token) override;
    DWORD ReadPriorityClass(const ProcessToken &token, DWORD &error) override;
    BOOL WritePriorityClass(const ProcessToken &token, DWORD priorityClass, DWORD &error) override;
    BOOL Terminate(const ProcessToken &token, UINT exitCode, DWORD &error) override;
    BOOL ReadTimes(const ProcessToken &token, ProcessTimes &times, DWORD &error) override;

    int OpenTokens() const { return m_openTokens; }

private:
    // The script's process a token names: null (with `error` set) for a
    // token it never gave, or a process taken out of the script since.
    ScriptedProcess *ProcessOfToken(const ProcessToken &token, DWORD &error);

    int m_openTokens = 0;
    int m_nextToken = 1;
    ULONGLONG m_lastCreation = 0;
};

}  // namespace vdplat

#endif
