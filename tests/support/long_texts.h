// A process whose texts run to the longest a name or a package field takes,
// 255 bytes each: its parent's file name, and the description and version
// the package database gives its executable, which is also its one module.
// Used by the dialog tests and the screenshot tool.
#ifndef VINDREL_TESTS_SUPPORT_LONG_TEXTS_H
#define VINDREL_TESTS_SUPPORT_LONG_TEXTS_H

#include "platform/kernel/scripted_source.h"
#include "support/fixture_dpkg.h"
#include "support/temp_dir.h"

#include <string>

namespace vdtest {

class LongTextsProcess {
public:
    static constexpr DWORD kParentId = 30;
    static constexpr DWORD kId = 31;

    // Adds the parent and the process to `source` and points the package
    // lookup at a database of its own that owns the executable.
    explicit LongTextsProcess(vdplat::ScriptedSource &source);
    // The package lookup goes back to this machine's database.
    ~LongTextsProcess();

    static std::string ParentName();
    static std::string Description();
    static std::string Version();

private:
    TempDir files_;
    FixtureDpkg dpkg_;
};

}  // namespace vdtest

#endif
