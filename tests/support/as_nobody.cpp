/*
 * Forks a helper that drops to user and group 65534 and runs the body there, so the caller keeps
 * its own privileges; the helper's exit status carries the result back.
 */
#include "support/as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vdtest {

int RunAsNobody(const std::function<int()> &body)
{
    pid_t helper = fork();
    if (helper < 0)
        return -1;
    if (helper == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(255);
        _exit(body() & 0xFF);
    }
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 255 means the drop failed, so a body returning 255 or -1 also reads as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace vdtest
