// The privileged helper: run as root through pkexec when the kernel refused
// the user a priority change or a termination, it does exactly that one
// thing to exactly that one process. It trusts nothing but its arguments:
// it reads no environment and no path from its caller, and works from "/".
//   vindrel-act-on-process ACTION PID CREATION
// Exit codes: 0 done, 2 no longer running, 3 refused, 4 bad arguments.
#include "platform/kernel/act_request.h"

#include <unistd.h>

int main(int argc, char **argv)
{
    if (chdir("/") != 0)
        return vdplat::kActRefused;
    vdplat::ActRequest request;
    if (!vdplat::ParseActArguments(argc, argv, request))
        return vdplat::kActBadArguments;
    return vdplat::ActOnRequest("/proc", request);
}
