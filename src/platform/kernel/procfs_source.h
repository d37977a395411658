// The machine's processes, read from a /proc tree (the real one, or a
// fixture tree a test points the reader at).
#ifndef VINDREL_PLATFORM_KERNEL_PROCFS_SOURCE_H
#define VINDREL_PLATFORM_KERNEL_PROCFS_SOURCE_H

#include "platform/kernel/source.h"

#include <functional>
#include <string>

namespace vdplat {

class ProcfsSource : public ProcessSource {
public:
    explicit ProcfsSource(std::string procRoot = "/proc");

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

    const std::string &Root() const { return m_root; }

private:
    // Within a tick, a handle of a process the tick's listing read and
    // holds: a copy of the listing's pidfd, with the figures of that read.
    // False where that cannot be (the handle is then opened as any other).
    bool OpenFromTick(DWORD processId, ProcessToken &token);

    // The boot time of the tree's system in FILETIME units, read once: the
    // kernel recomputes the boot time from the wall clock, which may be set
    // meanwhile, and a process's creation time must read the same each time.
    ULONGLONG BootTime();

    std::string m_root;
    bool m_bootTimeRead = false;
    ULONGLONG m_bootTime = 0;
};

}  // namespace vdplat

#endif
