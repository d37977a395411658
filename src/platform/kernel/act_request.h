// What the privileged helper is asked to do, as its command line says it:
//   vindrel-act-on-process ACTION PID CREATION
// ACTION is "terminate" or a class ("idle", "normal", "high", "realtime"),
// PID the process's id and CREATION its creation time (a FILETIME, in
// decimal) as the caller holds it. The program builds the line; the helper
// parses it and acts; its exit code tells the program what came of it.
#ifndef VINDREL_PLATFORM_KERNEL_ACT_REQUEST_H
#define VINDREL_PLATFORM_KERNEL_ACT_REQUEST_H

#include "platform/win32.h"

#include <string>

namespace vdplat {

constexpr char kActHelperName[] = "vindrel-act-on-process";

// The helper's exit codes. pkexec itself exits 126 (authentication
// dismissed) and 127 (not authorised, or it could not ask), so these stay
// clear of both.
constexpr int kActDone = 0;
constexpr int kActGone = 2;          // that process is no longer running
constexpr int kActRefused = 3;       // the kernel refused, or it may not be acted on
constexpr int kActBadArguments = 4;  // the command line is not a request

struct ActRequest {
    bool terminate = false;
    DWORD priorityClass = 0;  // when not terminating
    DWORD processId = 0;
    ULONGLONG creationTime = 0;
};

// The ACTION word for a request; null for a class the helper does not take.
const char *ActionWordOf(const ActRequest &request);
// Exactly three arguments after the program's name, each in its one form:
// a known action word, a decimal id from 1 to INT_MAX and a decimal 64-bit
// creation time, digits only (no sign, space or leading zero).
bool ParseActArguments(int argc, const char *const *argv, ActRequest &request);

// Acts as the helper does, on the processes of the /proc at `root`: opens a
// pidfd on the id, checks through it that the id still has the creation time
// asked for, refuses process 1, kernel threads and a process that has exited,
// then ends the process or sets the class on every thread. One of the exit
// codes above.
int ActOnRequest(const std::string &root, const ActRequest &request);

}  // namespace vdplat

#endif
