// The process half of the /proc source. (Not yet written.)
#include "platform/kernel/procfs_source.h"

namespace vdplat {

ProcfsSource::ProcfsSource(std::string procRoot) : m_root(std::move(procRoot)) {}

BOOL ProcfsSource::ListProcesses(std::vector<ProcessInfo> &, WalkFault &, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return FALSE;
}

DWORD ProcfsSource::Version()
{
    return 0xC0000004;
}

long ProcfsSource::OpenProcessToken(DWORD, DWORD, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return -1;
}

void ProcfsSource::CloseProcessToken(long) {}

DWORD ProcfsSource::ReadPriorityClass(long, DWORD &error)
{
    error = ERROR_NOT_SUPPORTED;
    return 0;
}

}  // namespace vdplat
