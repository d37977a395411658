// The child program tests, benchmarks and the screenshot tool start. It
// blocks until killed or told to end, and never spins.
//   vdchild sleep [--ready-fd=N]            waits
//   vdchild threads COUNT [--ready-fd=N]    starts COUNT more threads, then waits
//   vdchild exit CODE                       exits at once with CODE
//   vdchild main-exits [--ready-fd=N]       its main thread exits, one more thread waits
//   vdchild exec-on-usr1 PATH [--ready-fd=N]  waits; on SIGUSR1 runs PATH as "PATH sleep"
//   vdchild twin-on-usr1 PATH               waits; on SIGUSR1 runs PATH as "PATH twin-on-usr1
//                                           ARGV0": a copy at a path of the same length then
//                                           starts with arguments of the same size, so
//                                           where addresses are not randomised it lies
//                                           where this one lay, its stack too
//   vdchild name NAME [--ready-fd=N]        gives itself NAME (PR_SET_NAME), as any
//                                           process may, then waits
//   vdchild serve                           answers commands on standard input (below)
//   vdchild exec [--ready-fd=N] PROGRAM [ARG...]
//                                           runs PROGRAM in its place, so that a program
//                                           that does not know how also dies with the
//                                           one that started it; the ready descriptor
//                                           closes when PROGRAM runs, and carries a byte
//                                           only when it could not be run
// With --ready-fd it writes one byte to that descriptor once it is set up.
//
// It never outlives the process that started it: it asks for SIGKILL when
// its parent ends, then makes sure that parent has not ended already. That
// parent is the process VDCHILD_PARENT names, when the environment has it
// (a helper that starts children says who it is, since by the time the child
// looks its parent may already have gone), else whichever started it.
//
// serve reads one command a line, answers one line ("ok" or "err ...") on
// standard output, and exits when its input ends:
//   dlopen PATH      load a shared library and keep it
//   map PATH         map a whole file readable and executable (a module to
//                    the module list, whatever its format) and keep it
//   touch MIB        allocate MIB MiB more and write every page
//   threads N        start N threads that block for ever
//   trickle N MS     from a helper thread, start N blocking threads, one every MS ms
//   join             wait until the trickle has started all its threads
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void *BlockForever(void *)
{
    for (;;)
        pause();
    return nullptr;
}

// Asks for SIGKILL when `parent` ends; exits at once when it has already.
// Each thread carries its own parent-death signal: the main thread's is gone
// once it has exited.
void DieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
}

pid_t ExpectedParent()
{
    const char *named = std::getenv("VDCHILD_PARENT");
    return named != nullptr && named[0] != '\0' ? static_cast<pid_t>(std::atoi(named)) : getppid();
}

void *WaitAsTheLastThread(void *parent)
{
    DieWithParent(static_cast<pid_t>(reinterpret_cast<intptr_t>(parent)));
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

int ReadyFdOf(const char *arg)
{
    return std::strncmp(arg, "--ready-fd=", 11) == 0 ? std::atoi(arg + 11) : -1;
}

// exec [--ready-fd=N] PROGRAM [ARG...]
int RunInOurPlace(int argc, char **argv)
{
    int first = 2;
    int readyFd = -1;
    if (first < argc && (readyFd = ReadyFdOf(argv[first])) >= 0)
        first++;
    if (first >= argc)
        return 2;
    if (readyFd >= 0)
        fcntl(readyFd, F_SETFD, FD_CLOEXEC);  // closes as PROGRAM starts
    unsetenv("VDCHILD_PARENT");
    execv(argv[first], argv + first);
    SayReady(readyFd);  // it could not be run
    return 127;
}

// --- serve ---------------------------------------------------------------------

void Answer(const std::string &text)
{
    std::string line = text + "\n";
    ssize_t unused = write(1, line.data(), line.size());
    (void)unused;
}

bool StartBlockedThread()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attr, BlockForever, nullptr) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

struct Trickle {
    int count;
    int intervalMs;
};

void *RunTrickle(void *arg)
{
    auto *t = static_cast<Trickle *>(arg);
    for (int i = 0; i < t->count; ++i) {
        StartBlockedThread();
        timespec pause{0, static_cast<long>(t->intervalMs) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

[[noreturn]] void Serve()
{
    std::vector<void *> keep;
    pthread_t trickle{};
    bool trickling = false;
    Trickle plan{};
    Answer("ready");

    std::string line;
    char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n <= 0)
            _exit(0);  // whoever started us has gone or is done with us
        if (c != '\n') {
            line += c;
            continue;
        }
        std::string command = line.substr(0, line.find(' '));
        std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
        line.clear();
        if (command == "dlopen") {
            void *h = dlopen(rest.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (h == nullptr) {
                Answer(std::string("err ") + dlerror());
                continue;
            }
            keep.push_back(h);
            Answer("ok");
        } else if (command == "map") {
            int fd = open(rest.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            void *at = MAP_FAILED;
            if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
                at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
            if (fd >= 0)
                close(fd);
            Answer(at == MAP_FAILED ? "err map" : "ok");
        } else if (command == "touch") {
            size_t bytes = std::strtoul(rest.c_str(), nullptr, 10) << 20;
            auto *block = static_cast<char *>(std::malloc(bytes));
            if (block == nullptr) {
                Answer("err no memory");
                continue;
            }
            std::memset(block, 0x5A, bytes);
            keep.push_back(block);
            Answer("ok");
        } else if (command == "threads") {
            int count = std::atoi(rest.c_str());
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = StartBlockedThread();
            Answer(ok ? "ok" : "err thread");
        } else if (command == "trickle" && !trickling) {
            std::sscanf(rest.c_str(), "%d %d", &plan.count, &plan.intervalMs);
            trickling = pthread_create(&trickle, nullptr, RunTrickle, &plan) == 0;
            Answer(trickling ? "ok" : "err thread");
        } else if (command == "join") {
            if (trickling)
                pthread_join(trickle, nullptr);
            trickling = false;
            Answer("ok");
        } else {
            Answer("err unknown command");
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const pid_t parent = ExpectedParent();
    DieWithParent(parent);

    const char *mode = argc > 1 ? argv[1] : "sleep";
    if (std::strcmp(mode, "exec") == 0)
        return RunInOurPlace(argc, argv);
    if (std::strcmp(mode, "serve") == 0)
        Serve();

    int readyFd = -1;
    for (int i = 2; i < argc; i++)
        if (ReadyFdOf(argv[i]) >= 0)
            readyFd = ReadyFdOf(argv[i]);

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
    bool twin = std::strcmp(mode, "twin-on-usr1") == 0;
    if ((twin || std::strcmp(mode, "exec-on-usr1") == 0) && argc > 2) {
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
        char *twinArgs[] = {argv[2], argv[1], argv[0], nullptr};
        execv(argv[2], twin ? twinArgs : args);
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
