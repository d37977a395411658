// Sleeping children the benchmarks measure beside the machine's own
// processes. Each child blocks in pause() and dies with its parent
// (PR_SET_PDEATHSIG), so none outlives a benchmark that crashes; a normal
// end kills and reaps them all.
#ifndef VINDREL_BENCH_CHILDREN_H
#define VINDREL_BENCH_CHILDREN_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vdbench {

class Sleepers {
public:
    explicit Sleepers(int count) { Start(count); }
    ~Sleepers() { Reap(); }
    Sleepers(const Sleepers &) = delete;
    Sleepers &operator=(const Sleepers &) = delete;

    int Count() const { return static_cast<int>(m_pids.size()); }

    // Kills and reaps every child started here, and only those.
    void Reap()
    {
        for (pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        m_pids.clear();
    }

private:
    void Start(int count)
    {
        pid_t parent = getpid();
        for (int i = 0; i < count; i++) {
            pid_t pid = fork();
            if (pid < 0) {
                std::perror("fork");
                return;
            }
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                // The parent died before the request took hold.
                if (getppid() != parent)
                    _exit(0);
                for (;;)
                    pause();
            }
            m_pids.push_back(pid);
        }
    }

    std::vector<pid_t> m_pids;
};

}  // namespace vdbench

#endif
