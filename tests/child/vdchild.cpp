// A child program the tests spawn. It blocks until killed and never spins.
//   vdchild sleep [--ready-fd=N]            waits
//   vdchild threads COUNT [--ready-fd=N]    starts COUNT more threads, then waits
//   vdchild exit CODE                       exits at once with CODE
// With --ready-fd it writes one byte to that descriptor once it is set up.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void *BlockForever(void *)
{
    for (;;)
        pause();
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    // Never outlive the test that started us.
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 0;

    const char *mode = argc > 1 ? argv[1] : "sleep";
    int readyFd = -1;
    for (int i = 2; i < argc; i++)
        if (std::strncmp(argv[i], "--ready-fd=", 11) == 0)
            readyFd = std::atoi(argv[i] + 11);

    if (std::strcmp(mode, "exit") == 0)
        return argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(mode, "threads") == 0) {
        int count = argc > 2 ? std::atoi(argv[2]) : 0;
        for (int i = 0; i < count; i++) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, BlockForever, nullptr) != 0)
                return 2;
        }
    }
    if (readyFd >= 0) {
        ssize_t written = write(readyFd, "R", 1);
        (void)written;
        close(readyFd);
    }
    BlockForever(nullptr);
}
