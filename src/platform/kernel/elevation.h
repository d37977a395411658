// Asking for an administrator when the kernel refuses the user a priority
// change or a termination: pkexec runs our helper as root for exactly that
// action on exactly that process, once polkit has the user's consent. The
// helper is the one beside the running program (a build folder) or the one
// installed under /usr/libexec/vindrel.
#ifndef VINDREL_PLATFORM_KERNEL_ELEVATION_H
#define VINDREL_PLATFORM_KERNEL_ELEVATION_H

#include "platform/kernel/act_request.h"
#include "platform/kernel/source.h"

#include <functional>
#include <string>

namespace vdplat {

// Whether asking can help: the program is not root (root is refused only
// what nobody may do) and both pkexec and the helper are there.
bool CanAskForElevation();

// Runs the helper through pkexec for `request` (whose creation time is
// filled here, from the token's process on the clock as it is now, which is
// the clock the helper reads) and waits for it. TRUE when the helper did
// it; else ERROR_INVALID_PARAMETER when the process is no longer running and
// ERROR_ACCESS_DENIED for every other end: a refusal, authentication
// dismissed or denied, pkexec unable to ask.
BOOL ActWithElevation(const std::string &root, const ProcessToken &token, ActRequest request, DWORD &error);

// How the layer waits for the pkexec it started: the windows install a wait
// that runs their event loop until the child's pidfd turns readable, so they
// repaint and the timer ticks meanwhile. Without one the wait blocks.
void SetChildWaiter(std::function<void(int pidfd)> waiter);

// Tests: the launcher run in pkexec's place and the helper it is given;
// empty puts back the real ones. A launcher that is not there stops asking.
void SetElevationProgramsForTests(const std::string &launcher, const std::string &helper);

}  // namespace vdplat

#endif
