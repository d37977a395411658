// A child program the tests spawn. It blocks until killed and never spins.
//   vdchild sleep [--ready-fd=N]            waits
//   vdchild threads COUNT [--ready-fd=N]    starts COUNT more threads, then waits
//   vdchild exit CODE                       exits at once with CODE
//   vdchild main-exits [--ready-fd=N]       its main thread exits, one more thread waits
//   vdchild exec-on-usr1 PATH [--ready-fd=N]  waits; on SIGUSR1 runs PATH as "PATH sleep"
//   vdchild name NAME [--ready-fd=N]        gives itself NAME (PR_SET_NAME), as any
//                                           process may, then waits
// With --ready-fd it writes one byte to that descriptor once it is set up.
#include <csignal>
#include <cstdlib>
#include <cstdint>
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

void NeverOutliveTheTest(pid_t parent)
{
    // Each thread carries its own parent-death signal: the main one's is gone
    // once it has exited.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
}

void *WaitAsTheLastThread(void *parent)
{
    NeverOutliveTheTest(static_cast<pid_t>(reinterpret_cast<intptr_t>(parent)));
    return BlockForever(nullptr);
}

volatile sig_atomic_t g_usr1 = 0;

void OnUsr1(int)
{
    g_usr1 = 1;
}

void SayReady(int readyFd)
{
    if (readyFd >= 0) {
        ssize_t written = write(readyFd, "R", 1);
        (void)written;
        close(readyFd);
    }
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
    if (std::strcmp(mode, "main-exits") == 0) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, WaitAsTheLastThread,
                           reinterpret_cast<void *>(static_cast<intptr_t>(parent))) != 0)
            return 2;
        SayReady(readyFd);
        pthread_exit(nullptr);
    }
    if (std::strcmp(mode, "exec-on-usr1") == 0 && argc > 2) {
        struct sigaction action{};
        action.sa_handler = OnUsr1;
        sigaction(SIGUSR1, &action, nullptr);
        sigset_t usr1, waiting;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, &waiting);  // until sigsuspend lets it in
        sigdelset(&waiting, SIGUSR1);
        SayReady(readyFd);
        while (!g_usr1)
            sigsuspend(&waiting);
        sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
        char sleepMode[] = "sleep";
        char *args[] = {argv[2], sleepMode, nullptr};
        execv(argv[2], args);
        return 3;
    }
    if (std::strcmp(mode, "name") == 0) {
        if (argc < 3)
            return 2;
        prctl(PR_SET_NAME, argv[2]);
    }
    if (std::strcmp(mode, "threads") == 0) {
        int count = argc > 2 ? std::atoi(argv[2]) : 0;
        for (int i = 0; i < count; i++) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, BlockForever, nullptr) != 0)
                return 2;
        }
    }
    SayReady(readyFd);
    BlockForever(nullptr);
}
