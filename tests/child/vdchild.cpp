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
//   vdchild lend-thread-ids [--ready-fd=N]
//                                           starts threads that end 2 ms after they start,
//                                           one every 0.1 ms, and a second process that
//                                           starts a sleeping process with the id of the
//                                           thread that ended last (ns_last_pid: only where
//                                           it may write that, in a pid namespace of its
//                                           own), at most 200; the sleepers die with it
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
//   map-folder DIR   map the first page of every regular file in DIR (each
//                    closed once mapped) the same way; answers "ok COUNT"
//   memfd NAME       make a memory file named NAME, holding a copy of this
//                    program, and map it readable and executable
//   touch MIB        allocate MIB MiB more and write every page
//   threads N        start N threads that block for ever
//   trickle N MS     from a helper thread, start N blocking threads, one every MS ms
//   join             wait until the trickle has started all its threads
//   brief N MS       start N threads that each end after MS ms

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// --- threads that end, and their ids lent ------------------------------------

void *EndAfter(void *ms)
{
    long millis = static_cast<long>(reinterpret_cast<intptr_t>(ms));
    timespec pause{millis / 1000, (millis % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
    return nullptr;
}

bool StartBriefThread(long ms)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attr, EndAfter, reinterpret_cast<void *>(static_cast<intptr_t>(ms))) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

int g_lentIds = -1;  // where a lending thread writes its id as it ends

void *LendIdOnEnding(void *)
{
    int tid = static_cast<int>(syscall(SYS_gettid));
    timespec pause{0, 2000000L};
    nanosleep(&pause, nullptr);
    ssize_t written = write(g_lentIds, &tid, sizeof tid);
    (void)written;
    return nullptr;
}

// Starts a sleeper that gets id `id`, trying a few times while the id is
// still being freed; a sleeper that got another id is ended at once.
bool LendId(int id)
{
    pid_t lender = getpid();
    for (int attempt = 0; attempt < 20; ++attempt) {
        int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (last < 0)
            return false;
        std::string text = std::to_string(id - 1);
        ssize_t written = write(last, text.data(), text.size());
        close(last);
        if (written <= 0)
            return false;
        pid_t sleeper = fork();
        if (sleeper == 0) {
            DieWithParent(lender);
            BlockForever(nullptr);
        }
        if (sleeper == id)
            return true;
        if (sleeper > 0) {
            kill(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
        }
        timespec pause{0, 50000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The second process: takes the id of the thread that ended last (older ones
// are passed over) and starts a sleeper with it.
[[noreturn]] void LendIds(int ids, pid_t parent)
{
    DieWithParent(parent);
    int lent = 0;
    int tid;
    while (read(ids, &tid, sizeof tid) == static_cast<ssize_t>(sizeof tid)) {
        int newer;
        int flags = fcntl(ids, F_GETFL);
        fcntl(ids, F_SETFL, flags | O_NONBLOCK);
        while (read(ids, &newer, sizeof newer) == static_cast<ssize_t>(sizeof newer))
            tid = newer;
        fcntl(ids, F_SETFL, flags);
        if (lent < 200 && LendId(tid))
            ++lent;
    }
    _exit(0);
}

[[noreturn]] void RunLendingThreads(int readyFd)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        _exit(2);
    pid_t self = getpid();
    pid_t lender = fork();
    if (lender < 0)
        _exit(2);
    if (lender == 0) {
        close(pipeEnds[1]);
        LendIds(pipeEnds[0], self);
    }
    close(pipeEnds[0]);
    g_lentIds = pipeEnds[1];
    SayReady(readyFd);
    // About twenty threads at a time, each ending 2 ms after it started.
    for (;;) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        pthread_create(&thread, &attr, LendIdOnEnding, nullptr);
        pthread_attr_destroy(&attr);
        timespec pause{0, 100000L};
        nanosleep(&pause, nullptr);
    }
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
        } else if (command == "map-folder") {
            DIR *folder = opendir(rest.c_str());
            long count = 0;
            bool ok = folder != nullptr;
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            while (ok) {
                dirent *entry = readdir(folder);
                if (entry == nullptr)
                    break;
                if (entry->d_type != DT_REG)
                    continue;
                int fd = openat(dirfd(folder), entry->d_name, O_RDONLY | O_CLOEXEC);
                ok = fd >= 0 && mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) != MAP_FAILED;
                if (fd >= 0)
                    close(fd);
                count += ok ? 1 : 0;
            }
            if (folder != nullptr)
                closedir(folder);
            Answer(ok ? "ok " + std::to_string(count) : "err map " + std::to_string(count));
        } else if (command == "memfd") {
            int memory = memfd_create(rest.c_str(), MFD_CLOEXEC);
            int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
            struct stat st;
            bool ok = memory >= 0 && self >= 0 && fstat(self, &st) == 0 && st.st_size > 0;
            for (off_t at = 0; ok && at < st.st_size;) {
                char buffer[65536];
                ssize_t got = pread(self, buffer, sizeof buffer, at);
                ok = got > 0 && write(memory, buffer, static_cast<size_t>(got)) == got;
                at += got > 0 ? got : 0;
            }
            ok = ok && mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_EXEC, MAP_PRIVATE, memory, 0) !=
                           MAP_FAILED;
            if (memory >= 0)
                close(memory);
            if (self >= 0)
                close(self);
            Answer(ok ? "ok" : "err memfd");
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
        } else if (command == "brief") {
            int count = 0, ms = 0;
            std::sscanf(rest.c_str(), "%d %d", &count, &ms);
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = StartBriefThread(ms);
            Answer(ok ? "ok" : "err thread");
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
    if (std::strcmp(mode, "lend-thread-ids") == 0)
        RunLendingThreads(readyFd);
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
