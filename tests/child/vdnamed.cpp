// A child that gives itself a name, as any process may (PR_SET_NAME), then
// blocks until killed.
//   vdnamed NAME [--ready-fd=N]
// With --ready-fd it writes one byte to that descriptor once named.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // Never outlive the test that started us.
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 0;
    if (argc < 2)
        return 2;
    prctl(PR_SET_NAME, argv[1]);
    for (int i = 2; i < argc; i++)
        if (std::strncmp(argv[i], "--ready-fd=", 11) == 0) {
            int fd = std::atoi(argv[i] + 11);
            char byte = 1;
            if (write(fd, &byte, 1) != 1)
                return 3;
            close(fd);
        }
    for (;;)
        pause();
}
