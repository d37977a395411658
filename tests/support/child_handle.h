// A process handle on a child of ours that does not go through OpenProcess,
// for tests of what the handle then does.
#ifndef VINDREL_TESTS_SUPPORT_CHILD_HANDLE_H
#define VINDREL_TESTS_SUPPORT_CHILD_HANDLE_H

#include "platform/win32.h"

#include <sys/types.h>

namespace vdtest {

// A process handle over a pidfd of our own child, opened with `access`;
// closing the handle closes the pidfd. Null when pidfd_open fails.
HANDLE OpenChildHandle(pid_t pid, DWORD access);

}  // namespace vdtest

#endif
