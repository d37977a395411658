// What tests read about a process themselves, to hold the program's figures
// against: its executable link and each thread's scheduling from /proc, the
// same scheduling as ps shows it, and a kernel thread to look at.
#ifndef VINDREL_TESTS_SUPPORT_PROC_READS_H
#define VINDREL_TESTS_SUPPORT_PROC_READS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdtest {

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

// A kernel thread (PF_KTHREAD in its stat flags) the machine shows; 0 when
// it shows none (inside a pid namespace, for one). Only ever read.
pid_t FindKernelThread();

}  // namespace vdtest

#endif
