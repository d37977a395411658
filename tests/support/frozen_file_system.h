// A FUSE file system of the test's own (the frozen_fs child program) that
// serves a few files and then, on Freeze(), stops answering. It is mounted
// in a mount namespace of this test process's own, so nothing else on the
// machine ever walks into it; the test's own lookups see it like any mount.
#ifndef VINDREL_TESTS_SUPPORT_FROZEN_FILE_SYSTEM_H
#define VINDREL_TESTS_SUPPORT_FROZEN_FILE_SYSTEM_H

#include "support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vdtest {

class FrozenFileSystem {
public:
    // Serves each source file under its name: {name, source path}.
    explicit FrozenFileSystem(const std::vector<std::pair<std::string, std::string>> &files);
    // Kills the server, which fails every request still waiting, and
    // detaches the mount.
    ~FrozenFileSystem();
    FrozenFileSystem(const FrozenFileSystem &) = delete;
    FrozenFileSystem &operator=(const FrozenFileSystem &) = delete;

    // Empty when mounted; else why it could not be (for GTEST_SKIP or a
    // failure).
    const std::string &Unavailable() const { return m_unavailable; }
    const std::string &MountPoint() const { return m_dir.Path(); }
    std::string PathOf(const std::string &name) const { return m_dir.Path() + "/" + name; }
    // From now on every request is held unanswered.
    void Freeze();
    // True while the server is frozen and has not given up (it gives up,
    // failing what waits, after a minute): whatever finished meanwhile
    // needed no answer from it.
    bool StillFrozen();

private:
    TempDir m_dir;
    pid_t m_server = -1;
    std::string m_unavailable;
};

}  // namespace vdtest

#endif
