// Installs a process source for the life of a scope, then puts /proc back.
#ifndef VINDREL_TESTS_SUPPORT_SOURCE_SCOPE_H
#define VINDREL_TESTS_SUPPORT_SOURCE_SCOPE_H

#include "platform/kernel/procfs_source.h"
#include "platform/kernel/scripted_source.h"

namespace vdtest {

class SourceScope {
public:
    explicit SourceScope(vdplat::ProcessSource &source) { vdplat::InstallProcessSource(&source); }
    ~SourceScope() { vdplat::InstallProcessSource(nullptr); }
    SourceScope(const SourceScope &) = delete;
    SourceScope &operator=(const SourceScope &) = delete;
};

// A scripted source installed for the scope.
struct ScriptedScope {
    vdplat::ScriptedSource source;
    SourceScope scope{source};
};

}  // namespace vdtest

#endif
