// Tests that need an id reused. Ids are reused only once a process (or
// thread) is gone, and the kernel hands them out in order; in a pid namespace
// of its own a test may say which id the next task gets (ns_last_pid). Such a
// test runs again as the first process of a namespace of its own, with a
// /proc of its own, so the reuse touches nothing else on the machine:
//
//     if (!vdtest::InOwnPidNamespace()) {
//         vdtest::RunThisTestInPidNamespace();
//         return;
//     }
#ifndef VINDREL_TESTS_SUPPORT_PID_NAMESPACE_H
#define VINDREL_TESTS_SUPPORT_PID_NAMESPACE_H

#include "support/children.h"

#include <string>
#include <sys/types.h>

namespace vdtest {

// How the run in the namespace is made.
struct NamespaceRun {
    // A /proc of the namespace's own mounted over /proc (in a mount
    // namespace of its own); else the run sees the /proc of the namespace
    // it was started from, which lists other ids than its own.
    bool ownProc = true;
    // While the run lasts, this side starts and reaps a short-lived child
    // every few milliseconds: processes of another pid namespace than the
    // run's, which the kernel counts in its machine-wide count of created
    // tasks.
    bool forksOutside = false;
};

// Whether this run is the one in the namespace.
bool InOwnPidNamespace();
// Runs the current test alone in a new pid namespace and fails when that run
// fails; skips when the machine gives no namespace (not root, no unshare).
void RunThisTestInPidNamespace(const NamespaceRun &how = NamespaceRun{});
// Makes `id` the next id given out; in our own pid namespace only.
bool SetNextId(pid_t id);
// Starts `program` sleeping so that it gets id `id` (in our own pid namespace
// only); its pid, which is `id` unless that id was taken.
pid_t SpawnWithId(ChildGroup &children, pid_t id, const std::string &program = ChildProgramPath());

}  // namespace vdtest

#endif
