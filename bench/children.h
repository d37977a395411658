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
    // Starts more children until `total` run; false when a fork failed.
    bool Grow(int total)
    {
        int before = Count();
        Start(total - before);
        return Count() == total;
    }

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

// Sleepers forked by a small helper process that is itself forked first
// thing, while this process is still small: a fork from a process that has
// loaded Qt copies far more, and 10,000 of them take minutes. The helper dies
// with this process (and its children with it); destroying this object ends
// it, and it kills and reaps its children before it exits.
class SleeperHelper {
public:
    SleeperHelper()
    {
        int commands[2], replies[2];
        if (pipe(commands) != 0 || pipe(replies) != 0)
            return;
        pid_t parent = getpid();
        m_helper = fork();
        if (m_helper == 0) {
            close(commands[1]);
            close(replies[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            Serve(commands[0], replies[1]);
        }
        close(commands[0]);
        close(replies[1]);
        m_commands = commands[1];
        m_replies = replies[0];
    }
    ~SleeperHelper()
    {
        if (m_helper <= 0)
            return;
        close(m_commands);
        close(m_replies);
        while (waitpid(m_helper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    SleeperHelper(const SleeperHelper &) = delete;
    SleeperHelper &operator=(const SleeperHelper &) = delete;

    // Has the helper run `total` children; false when it could not.
    bool Grow(int total)
    {
        int running = -1;
        if (m_helper <= 0 || write(m_commands, &total, sizeof total) != sizeof total ||
            read(m_replies, &running, sizeof running) != sizeof running)
            return false;
        m_count = running;
        return running == total;
    }
    int Count() const { return m_count; }

private:
    [[noreturn]] static void Serve(int commands, int replies)
    {
        int total = 0;
        {
            Sleepers children(0);
            while (read(commands, &total, sizeof total) == sizeof total) {
                children.Grow(total);
                int running = children.Count();
                if (write(replies, &running, sizeof running) != sizeof running)
                    break;
            }
        }  // kills and reaps them
        _exit(0);
    }

    pid_t m_helper = -1;
    int m_commands = -1;
    int m_replies = -1;
    int m_count = 0;
};

}  // namespace vdbench

#endif
