// Children for the module, heap and process-control tests, and what those
// tests read about them: a command-driven child program, temporary folders
// with copies of a shared library, each thread's scheduling read from /proc
// and from ps, a helper that acts as an unprivileged user, and process
// handles over our own pidfds.
#ifndef VINDREL_TESTS_SUPPORT_MODULE_CHILDREN_H
#define VINDREL_TESTS_SUPPORT_MODULE_CHILDREN_H

#include "platform/win32.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vdtest::mod {

// One running tests/child/vdchild_mod. Killed (if still running) and reaped
// when it goes out of scope, whatever the test did.
class ModChild {
public:
    ModChild();
    ~ModChild();
    ModChild(const ModChild &) = delete;
    ModChild &operator=(const ModChild &) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    // Sends one command line and answers the child's reply line.
    std::string Command(const std::string &line);
    // Ends its input so it exits by itself, then reaps it; the wait status.
    int CloseAndReap();
    // Reaps it after something else ended it; the wait status.
    int Reap();
    // Waits until it has exited but leaves it unreaped (a zombie).
    bool WaitExitedUnreaped();

private:
    pid_t m_pid = -1;
    int m_in = -1;   // its standard input
    int m_out = -1;  // its standard output
    bool m_reaped = false;
};

// A temporary folder, removed with its files.
class ModTempDir {
public:
    ModTempDir();
    ~ModTempDir();
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

// The resolved path of a small shared library every machine here has.
std::string SmallLibraryPath();
// Copies a file; false on failure.
bool CopyFile(const std::string &from, const std::string &to);
// The target of /proc/PID/exe.
std::string ExePathOf(pid_t pid);

struct ThreadSched {
    pid_t tid = 0;
    int nice = 0;
    int policy = 0;
    unsigned rtPriority = 0;
};
// Every thread of the process, from /proc/PID/task/TID/stat.
std::vector<ThreadSched> ReadThreadScheds(pid_t pid);

struct PsThread {
    std::string nice;    // "19", "-10", "-" for a realtime thread
    std::string policy;  // "TS", "RR", ...
};
// `ps -L -o lwp=,nice=,policy= -p PID`, one row per thread.
std::vector<PsThread> PsThreads(pid_t pid);

// Runs `body` in a forked helper that has dropped to the unprivileged user
// 65534 (user and group, no supplementary groups); answers what body
// returned, or -1 when the helper could not drop or did not end normally.
int RunAsNobody(const std::function<int()> &body);

// A kernel thread (PF_KTHREAD in its stat flags) the machine shows; 0 when
// it shows none (inside a pid namespace, for one).
pid_t FindKernelThread();

// A process handle over a pidfd of our own child, opened with `access`;
// closing the handle closes the pidfd. Null when pidfd_open fails.
HANDLE OpenChildHandle(pid_t pid, DWORD access);

}  // namespace vdtest::mod

#endif
