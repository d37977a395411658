#include "support/children.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vdtest {

std::string ChildProgramPath()
{
    return std::string(VINDREL_CHILD_DIR) + "/vdchild";
}

ChildGroup::~ChildGroup()
{
    KillAll();
}

pid_t ChildGroup::Spawn(const std::vector<std::string> &args, bool waitReady, const std::string &program)
{
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    int ready[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (waitReady) {
        if (pipe2(ready, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        all.push_back("--ready-fd=3");
    }
    std::vector<char *> argv;
    for (std::string &arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (waitReady)
        close(ready[1]);
    if (failed != 0) {
        if (waitReady)
            close(ready[0]);
        return -1;
    }
    m_pids.push_back(pid);
    if (waitReady) {
        struct pollfd entry = {ready[0], POLLIN, 0};
        char byte = 0;
        bool gotByte = poll(&entry, 1, 20000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!gotByte) {
            KillAndReap(pid);
            return -1;
        }
    }
    return pid;
}

void ChildGroup::KillAndReap(pid_t pid)
{
    auto it = std::find(m_pids.begin(), m_pids.end(), pid);
    if (it == m_pids.end())
        return;
    m_pids.erase(it);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool ChildGroup::WaitUntilZombie(pid_t pid)
{
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

void ChildGroup::KillAll()
{
    // Kill them all first, then reap: a thousand children end quickly.
    for (pid_t pid : m_pids)
        kill(pid, SIGKILL);
    for (pid_t pid : m_pids)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    m_pids.clear();
}

int CountOpenDescriptors()
{
    DIR *directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        return -1;
    int count = 0;
    while (struct dirent *entry = readdir(directory))
        if (entry->d_name[0] != '.')
            count++;
    closedir(directory);
    return count - 1;  // the listing's own descriptor
}

}  // namespace vdtest
