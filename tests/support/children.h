// Children a test spawns: always killed and reaped, even when the test fails.
#ifndef VINDREL_TESTS_SUPPORT_CHILDREN_H
#define VINDREL_TESTS_SUPPORT_CHILDREN_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace vdtest {

// The test child program (tests/child/vdchild.cpp).
std::string ChildProgramPath();

class ChildGroup {
public:
    ChildGroup() = default;
    ~ChildGroup();
    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;

    // Starts `program` with `args` (argv[1]...); with `waitReady` passes
    // --ready-fd and waits for the child's byte. Answers the pid, or -1.
    pid_t Spawn(const std::vector<std::string> &args, bool waitReady = false,
                const std::string &program = ChildProgramPath());
    // Kills and reaps one child; it is gone from /proc afterwards.
    void KillAndReap(pid_t pid);
    // Waits until the child has exited and is a zombie, without reaping it.
    bool WaitUntilZombie(pid_t pid);
    void KillAll();

    const std::vector<pid_t> &Pids() const { return m_pids; }

private:
    std::vector<pid_t> m_pids;
};

// Open descriptors of this process.
int CountOpenDescriptors();

}  // namespace vdtest

#endif
