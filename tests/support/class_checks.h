// What each priority class sets on a process's threads, and the check that
// every thread of a process has it (as /proc and ps show them), for the
// tests of the layer's priority change and of the helper that makes it as
// root.
#ifndef VINDREL_TESTS_SUPPORT_CLASS_CHECKS_H
#define VINDREL_TESTS_SUPPORT_CLASS_CHECKS_H

#include "platform/win32.h"

#include <sys/types.h>
#include <vector>

namespace vdtest {

struct ClassCase {
    DWORD priorityClass;
    int policy;
    int nice;  // SCHED_OTHER only
    unsigned rtPriority;
    const char *psPolicy;
    const char *psNice;  // ps shows none for a realtime thread
};

// Each class, in an order that changes every thread at every step and
// comes back to normal.
const std::vector<ClassCase> &ClassCycle();

// `settled`: no thread is starting. While threads start, ps reads the task
// folder at another moment than we did, and a folder read while entries are
// added may pass over some (thread ids are not in creation order once ids
// wrap), so only a settled process is counted against ps.
void ExpectEveryThreadHas(pid_t pid, const ClassCase &c, bool settled);

}  // namespace vdtest

#endif
