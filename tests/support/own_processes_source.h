// The machine's /proc, listing only the processes a test names (itself and
// the children it spawned), so that figures taken over "every listed
// process" read no other process of the machine and do not change with it.
#ifndef VINDREL_TESTS_SUPPORT_OWN_PROCESSES_SOURCE_H
#define VINDREL_TESTS_SUPPORT_OWN_PROCESSES_SOURCE_H

#include "platform/kernel/procfs_source.h"

#include <algorithm>
#include <vector>

namespace vdtest {

class OwnProcessesSource : public vdplat::ProcfsSource {
public:
    std::vector<DWORD> listed;

    BOOL ListProcesses(std::vector<vdplat::ProcessInfo> &out, vdplat::WalkFault &fault, DWORD &error) override
    {
        if (!ProcfsSource::ListProcesses(out, fault, error))
            return FALSE;
        std::erase_if(out, [this](const vdplat::ProcessInfo &p) {
            return std::find(listed.begin(), listed.end(), p.processId) == listed.end();
        });
        fault = vdplat::WalkFault{};
        return TRUE;
    }
};

}  // namespace vdtest

#endif
