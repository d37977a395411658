// A scripted source that counts the snapshots taken of modules and heaps,
// to show which walks read the source again and which are served from a
// snapshot already taken.
#ifndef VINDREL_TESTS_SUPPORT_COUNTING_SOURCE_H
#define VINDREL_TESTS_SUPPORT_COUNTING_SOURCE_H

#include "platform/kernel/scripted_source.h"

#include <vector>

namespace vdtest {

class CountingSource : public vdplat::ScriptedSource {
public:
    int moduleSnapshots = 0;
    int heapSnapshots = 0;
    BOOL ListModules(DWORD processId, std::vector<vdplat::ModuleInfo> &out, vdplat::WalkFault &fault,
                     DWORD &error) override
    {
        ++moduleSnapshots;
        return ScriptedSource::ListModules(processId, out, fault, error);
    }
    BOOL ListHeaps(DWORD processId, std::vector<vdplat::HeapInfo> &out, DWORD &error) override
    {
        ++heapSnapshots;
        return ScriptedSource::ListHeaps(processId, out, error);
    }
};

}  // namespace vdtest

#endif
