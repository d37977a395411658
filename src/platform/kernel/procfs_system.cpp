// What the /proc source says of the system and of a process's program.
#include "platform/kernel/procfs_source.h"

namespace vdplat {

ProcfsSource::ProcfsSource(std::string procRoot) : m_root(std::move(procRoot)) {}

DWORD ProcfsSource::Version()
{
    // The Windows 95 family, 4.0: every inventory call of that family exists.
    return 0xC0000004;
}

DWORD ProcfsSource::ProcessVersion(DWORD)
{
    return 0;  // a Linux program expects no Windows version
}

}  // namespace vdplat
