// Waiting for a child program (the pkexec that asks for an administrator)
// without stopping the windows: the event loop runs until the child ends,
// so windows repaint and timers tick; keys and clicks are held meanwhile and
// handled after, in order, as a busy Windows program's input queue would.
#ifndef VINDREL_PLATFORM_UI_CHILD_WAIT_H
#define VINDREL_PLATFORM_UI_CHILD_WAIT_H

namespace vdplat::ui {

// Returns once the process of `pidfd` has exited (not reaped: the caller
// reaps it).
void WaitForChildInEventLoop(int pidfd);

}  // namespace vdplat::ui

#endif
