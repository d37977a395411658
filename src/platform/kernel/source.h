// Where the kernel layer reads processes, modules and heaps from, and through
// what it acts on a process: the machine's /proc (the default) or a scripted
// source a test installs in its place. Snapshots copy what a source answers,
// whole, when they are created.
#ifndef VINDREL_PLATFORM_KERNEL_SOURCE_H
#define VINDREL_PLATFORM_KERNEL_SOURCE_H

#include "platform/win32.h"

#include <string>
#include <vector>

namespace vdplat {

// The file a process maps or runs, as the kernel names it to us: device
// (encoded as stat's st_dev) and inode. Not `known` where the source gives
// none (a scripted source) or it could not be read.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool known = false;
    bool operator==(const FileIdentity &) const = default;
};

struct ProcessInfo {
    DWORD processId = 0;
    DWORD parentId = 0;
    DWORD threadCount = 0;
    bool kernelThread = false;
    std::string exePath;       // what the snapshot gives as szExeFile
    FileIdentity exeIdentity;  // the file the process runs
};

struct ModuleInfo {
    ULONG_PTR baseAddress = 0;
    SIZE_T size = 0;
    std::string name;  // last path component
    std::string path;  // full path
    FileIdentity identity;  // the file mapped
};

struct HeapBlockInfo {
    ULONG_PTR address = 0;
    SIZE_T size = 0;
    DWORD flags = 0;  // LF32_FIXED, LF32_FREE, ...
};

struct HeapInfo {
    ULONG_PTR heapId = 0;
    std::vector<HeapBlockInfo> blocks;
};

// A walk that fails part-way: the Next call that would yield entry
// `atIndex` fails with `error` instead. -1: the walk ends normally.
struct WalkFault {
    int atIndex = -1;
    DWORD error = 0;
};

// A kernel thread cannot be ended: the kernel ignores every signal sent to
// one. Opening it for the right to terminate is refused (ERROR_ACCESS_DENIED)
// unless every right is asked for, which a priority change asks for and may
// have; terminating it through any handle is refused before anything is sent.
inline bool AsksToTerminate(DWORD access)
{
    return (access & PROCESS_TERMINATE) != 0 && access != PROCESS_ALL_ACCESS;
}

// A process's times in FILETIME units (100 ns): its creation since
// 1 January 1601 (UTC), what it spent in the kernel and in user mode.
// The creation time is fixed for the life of a process and, with its id,
// tells one process from any other that has or had that id.
struct ProcessTimes {
    ULONGLONG creation = 0;
    ULONGLONG kernel = 0;
    ULONGLONG user = 0;
};

// One opened process: the descriptor that holds it (a pidfd for /proc, a
// number of the source's own for a scripted one; -1 names nothing) and its
// id, for the calls that take an id. The id means that process only while
// the descriptor says it has not been reaped.
// Opened within a tick (see SnapshotRound) for a process the tick's listing
// read and holds, it carries that read's figures (`readRound` the tick's
// number; 0: none), which the calls give while that tick lasts. Opened there
// only to be asked, it holds no descriptor of its own (`pidfd` -1): `heldBy`
// names the listing's pidfd that holds the process (0: none), which a call
// made after the tick borrows while the listing still holds that process.
struct ProcessToken {
    int pidfd = -1;
    DWORD processId = 0;
    unsigned long long heldBy = 0;
    unsigned long long readRound = 0;
    DWORD priorityClass = 0;  // 0: read it
    ProcessTimes times;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // Each answers FALSE with the Win32 error in `error` when it fails.
    virtual BOOL ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error) = 0;
    virtual BOOL ListModules(DWORD processId, std::vector<ModuleInfo> &out, WalkFault &fault,
                             DWORD &error) = 0;
    virtual BOOL ListHeaps(DWORD processId, std::vector<HeapInfo> &out, DWORD &error) = 0;

    virtual DWORD Version() = 0;
    virtual DWORD ProcessVersion(DWORD processId) = 0;

    // Opening a process gives a token that names that one process from then
    // on; every action on it goes through the token.
    virtual BOOL OpenProcessToken(DWORD processId, DWORD access, ProcessToken &token, DWORD &error) = 0;
    virtual void CloseProcessToken(const ProcessToken &token) = 0;
    virtual DWORD ReadPriorityClass(const ProcessToken &token, DWORD &error) = 0;  // 0 on failure
    virtual BOOL WritePriorityClass(const ProcessToken &token, DWORD priorityClass, DWORD &error) = 0;
    virtual BOOL Terminate(const ProcessToken &token, UINT exitCode, DWORD &error) = 0;
    virtual BOOL ReadTimes(const ProcessToken &token, ProcessTimes &times, DWORD &error) = 0;
};

// The source in use; /proc unless a test installed another.
ProcessSource &CurrentProcessSource();
// Installs `source` (not owned); null puts /proc back.
void InstallProcessSource(ProcessSource *source);

}  // namespace vdplat

#endif
