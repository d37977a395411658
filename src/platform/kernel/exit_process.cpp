// ExitProcess: the standard streams are flushed, then the process ends at
// once. No destructors or atexit handlers run, so a fatal report never saves
// settings and never trips the leak checker.
#include "platform/win32.h"

#include <cstdio>
#include <unistd.h>

void WINAPI ExitProcess(UINT uExitCode)
{
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode));
}
