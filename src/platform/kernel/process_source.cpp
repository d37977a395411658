// Which process source the kernel layer reads: /proc unless a test
// installed another.
#include "platform/kernel/procfs_source.h"

namespace vdplat {

namespace {
ProcessSource *g_installed = nullptr;
}

ProcessSource &CurrentProcessSource()
{
    static ProcfsSource machine;
    return g_installed != nullptr ? *g_installed : machine;
}

void InstallProcessSource(ProcessSource *source)
{
    g_installed = source;
}

}  // namespace vdplat
