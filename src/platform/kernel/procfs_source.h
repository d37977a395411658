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

    // A token to act through: `token` itself, or for one a tick served
    // without a descriptor, a copy holding a duplicate of the listing's
    // pidfd while the listing still holds that process (it lets go of a
    // pidfd only once its process has exited), closed with it. Invalid
    // (pidfd -1) when there is none: `error` then says why (a token that
    // names no process at all: ERROR_INVALID_HANDLE). A token that carries a
    // tick's figures always has one or the other.
    class ActingToken {
    public:
        ActingToken(const std::string &root, const ProcessToken &token);
        ~ActingToken();
        ActingToken(const ActingToken &) = delete;
        ActingToken &operator=(const ActingToken &) = delete;
        const ProcessToken &Get() const { return m_token; }
        bool Valid() const { return m_token.pidfd >= 0; }
        DWORD error = ERROR_SUCCESS;

    private:
        ProcessToken m_token;
        bool m_copy = false;
    };

private:
    // Within a tick, a handle of a process the tick's listing read and
    // holds, with the figures of that read: opened to be asked only, it
    // keeps no descriptor (the listing's pidfd answers for it); opened for
    // more, a copy of the listing's pidfd. False where that cannot be (the
    // handle is then opened as any other).
    bool OpenFromTick(DWORD processId, DWORD access, ProcessToken &token);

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
