// Children that tests, benchmarks and the screenshot tool start, and the one
// way they start them. Every child dies with the process that started it: the
// child program (tests/child/vdchild.cpp) asks for that first thing, and any
// other program is started through it. A ChildGroup or a CommandChild kills
// and reaps its children when it goes, even when a test fails.
#ifndef VINDREL_TESTS_SUPPORT_CHILDREN_H
#define VINDREL_TESTS_SUPPORT_CHILDREN_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace vdtest {

// The child program (tests/child/vdchild.cpp).
std::string ChildProgramPath();
// Copies the child program to `path` (its folders made where missing),
// runnable by its owner: a test that counts processes or modules by the
// program's name starts such a copy, under a name no other test's children
// have. False on failure.
bool CopyChildProgram(const std::string &path);

class ChildGroup {
public:
    ChildGroup() = default;
    ~ChildGroup();
    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;

    // Starts `program` (the child program or a copy of it) with `args`
    // (argv[1]...); with `waitReady` passes --ready-fd and waits for the
    // child's byte. With a `folder` (a descriptor) the child starts in that
    // folder, where a relative `program` is found. Answers the pid, or -1.
    pid_t Spawn(const std::vector<std::string> &args, bool waitReady = false,
                const std::string &program = ChildProgramPath(), int folder = -1);
    // Starts children of the child program with `args` until `total` run,
    // all at once, then waits until every new one is set up. Answers how
    // many run.
    int Grow(int total, const std::vector<std::string> &args = {"sleep"});
    // Starts another program (argv[0] its path), which cannot ask to die
    // with us itself: the child program asks, then runs it in its place.
    // Answers once it runs, with its pid, or -1.
    pid_t SpawnProgram(const std::vector<std::string> &argv);
    // Kills and reaps one child; it is gone from /proc afterwards.
    void KillAndReap(pid_t pid);
    // Waits until the child has exited and is a zombie, without reaping it.
    bool WaitUntilZombie(pid_t pid);
    void KillAll();

    const std::vector<pid_t> &Pids() const { return m_pids; }
    int Count() const { return static_cast<int>(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// One child program answering commands ("vdchild serve": loading libraries,
// touching memory, starting threads; the commands are listed in
// tests/child/vdchild.cpp). Killed (if still running) and reaped when it
// goes out of scope, whatever the test did.
class CommandChild {
public:
    // `program`: the child program or a copy of it.
    explicit CommandChild(const std::string &program = ChildProgramPath());
    ~CommandChild();
    CommandChild(const CommandChild &) = delete;
    CommandChild &operator=(const CommandChild &) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    // Sends one command line and answers the child's reply line ("err ..."
    // when it gave none).
    std::string Command(const std::string &line);
    // Ends its input so it exits by itself, then reaps it; the wait status.
    int CloseAndReap();
    // Reaps it after something else ended it; the wait status.
    int Reap();
    // Ends its input and waits until it has exited, but leaves it unreaped
    // (a zombie).
    bool WaitExitedUnreaped();

private:
    std::string ReadAnswer();
    void EndInput();

    pid_t m_pid = -1;
    int m_channel = -1;  // its standard input and output
    bool m_reaped = false;
};

}  // namespace vdtest

#endif
