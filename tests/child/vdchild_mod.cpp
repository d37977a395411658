// A child the module, heap and process-control tests spawn. It reads one
// command a line from standard input, answers one line ("ok" or "err ...")
// on standard output, and ends when its input ends: it never outlives the
// test that started it. It only ever blocks, never spins.
//   dlopen PATH      load a shared library and keep it
//   map PATH         map a whole file readable and executable (a module to
//                    the module list, whatever its format) and keep it
//   touch MIB        allocate MIB MiB more and write every page
//   threads N        start N threads that block for ever
//   trickle N MS     from a helper thread, start N blocking threads, one every MS ms
//   join             wait until the trickle has started all its threads
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void Answer(const std::string &text)
{
    std::string line = text + "\n";
    ssize_t unused = write(1, line.data(), line.size());
    (void)unused;
}

void *BlockForever(void *)
{
    for (;;)
        pause();
    return nullptr;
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

}  // namespace

int main()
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
            _exit(0);  // the test has gone or is done with us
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
