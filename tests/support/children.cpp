#include "support/children.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace vdtest {

namespace {

// How long a child may take to say it is set up, or to answer a command.
constexpr int kAnswerMs = 20000;

// Our environment, with VDCHILD_PARENT naming this process: the child checks
// that it still has that parent once it has asked to die with it.
class ChildEnvironment {
public:
    ChildEnvironment() : m_parent("VDCHILD_PARENT=" + std::to_string(getpid()))
    {
        for (char **v = environ; *v != nullptr; ++v)
            if (std::strncmp(*v, "VDCHILD_PARENT=", 15) != 0)
                m_entries.push_back(*v);
        m_entries.push_back(m_parent.data());
        m_entries.push_back(nullptr);
    }
    char **Entries() { return m_entries.data(); }

private:
    std::string m_parent;
    std::vector<char *> m_entries;
};

// Starts `program` as `args` (argv[0] first) with `descriptors` (from, to)
// in place, in `folder` when one is given. Answers the pid, or -1.
pid_t Start(const std::string &program, std::vector<std::string> args,
            const std::vector<std::pair<int, int>> &descriptors, int folder, ChildEnvironment &environment)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder >= 0)
        posix_spawn_file_actions_addfchdir_np(&actions, folder);
    for (const auto &[from, to] : descriptors)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.Entries());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

constexpr int kEnd = -1;   // the writers have all closed their ends
constexpr int kNone = -2;  // nothing came in time

// Reads one byte within the time a child has to answer: the byte, kEnd or
// kNone.
int ReadByte(int fd)
{
    struct pollfd entry = {fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&entry, 1, kAnswerMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return kNone;
        char byte = 0;
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 ? static_cast<unsigned char>(byte) : n == 0 ? kEnd : kNone;
    }
}

void ReapOne(pid_t pid, int *status = nullptr)
{
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Waits until our child `pid` has exited, leaving it unreaped (a zombie).
bool WaitForExitUnreaped(pid_t pid)
{
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

std::string ChildProgramPath()
{
    return std::string(VINDREL_CHILD_DIR) + "/vdchild";
}

bool CopyChildProgram(const std::string &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error)
        return false;
    std::filesystem::copy_file(ChildProgramPath(), path, std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    return !error;
}

// --- ChildGroup ------------------------------------------------------------------

ChildGroup::~ChildGroup()
{
    KillAll();
}

pid_t ChildGroup::Spawn(const std::vector<std::string> &args, bool waitReady, const std::string &program, int folder)
{
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    int ready[2] = {-1, -1};
    std::vector<std::pair<int, int>> descriptors;
    if (waitReady) {
        if (pipe2(ready, O_CLOEXEC) != 0)
            return -1;
        descriptors.emplace_back(ready[1], 3);
        all.push_back("--ready-fd=3");
    }
    ChildEnvironment environment;
    pid_t pid = Start(program, all, descriptors, folder, environment);
    if (waitReady)
        close(ready[1]);
    if (pid < 0) {
        if (waitReady)
            close(ready[0]);
        return -1;
    }
    m_pids.push_back(pid);
    if (waitReady) {
        bool gotByte = ReadByte(ready[0]) >= 0;
        close(ready[0]);
        if (!gotByte) {
            KillAndReap(pid);
            return -1;
        }
    }
    return pid;
}

int ChildGroup::Grow(int total, const std::vector<std::string> &args)
{
    // One ready pipe for them all: each new child writes its byte to it.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return Count();
    std::vector<std::string> all;
    all.push_back(ChildProgramPath());
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--ready-fd=3");
    ChildEnvironment environment;
    int started = 0;
    while (Count() < total) {
        pid_t pid = Start(ChildProgramPath(), all, {{ready[1], 3}}, -1, environment);
        if (pid < 0)
            break;
        m_pids.push_back(pid);
        started++;
    }
    close(ready[1]);
    // A pipe holds 65,536 bytes, more than there are children: none of them
    // waits on it.
    int setUp = 0;
    while (setUp < started && ReadByte(ready[0]) >= 0)
        setUp++;
    close(ready[0]);
    if (setUp < started) {
        // Some never said they were set up: not counted as running.
        for (int i = 0; i < started; i++)
            KillAndReap(m_pids.back());
    }
    return Count();
}

pid_t ChildGroup::SpawnProgram(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> all = {ChildProgramPath(), "exec", "--ready-fd=3"};
    all.insert(all.end(), argv.begin(), argv.end());
    ChildEnvironment environment;
    pid_t pid = Start(ChildProgramPath(), all, {{ready[1], 3}}, -1, environment);
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return -1;
    }
    m_pids.push_back(pid);
    // The descriptor closes as the program starts; a byte says it could not.
    bool runs = ReadByte(ready[0]) == kEnd;
    close(ready[0]);
    if (!runs) {
        KillAndReap(pid);
        return -1;
    }
    return pid;
}

void ChildGroup::KillAndReap(pid_t pid)
{
    auto it = std::find(m_pids.begin(), m_pids.end(), pid);
    if (it == m_pids.end())
        return;
    m_pids.erase(it);
    kill(pid, SIGKILL);  // our own unreaped child: its id cannot have been reused
    ReapOne(pid);
}

bool ChildGroup::WaitUntilZombie(pid_t pid)
{
    return WaitForExitUnreaped(pid);
}

void ChildGroup::KillAll()
{
    // Kill them all first, then reap: ten thousand children end quickly.
    for (pid_t pid : m_pids)
        kill(pid, SIGKILL);
    for (pid_t pid : m_pids)
        ReapOne(pid);
    m_pids.clear();
}

// --- CommandChild ----------------------------------------------------------------

CommandChild::CommandChild(const std::string &program)
{
    // A socket rather than pipes: a command to a child that has died fails
    // instead of killing the test with SIGPIPE.
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return;
    ChildEnvironment environment;
    pid_t pid = Start(program, {program, "serve"}, {{channel[1], 0}, {channel[1], 1}}, -1, environment);
    close(channel[1]);
    m_channel = channel[0];
    if (pid < 0)
        return;
    m_pid = pid;
    if (ReadAnswer() != "ready") {
        kill(m_pid, SIGKILL);
        Reap();
        m_pid = -1;
    }
}

CommandChild::~CommandChild()
{
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);  // our own unreaped child: its id cannot have been reused
        Reap();
    }
    if (m_channel >= 0)
        close(m_channel);
}

std::string CommandChild::Command(const std::string &line)
{
    std::string text = line + "\n";
    if (send(m_channel, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return "err write";
    return ReadAnswer();
}

std::string CommandChild::ReadAnswer()
{
    std::string answer;
    for (int c; (c = ReadByte(m_channel)) >= 0;) {
        if (c == '\n')
            return answer;
        answer += static_cast<char>(c);
    }
    return "err no answer";
}

void CommandChild::EndInput()
{
    if (m_channel >= 0)
        shutdown(m_channel, SHUT_WR);
}

int CommandChild::CloseAndReap()
{
    EndInput();
    return Reap();
}

int CommandChild::Reap()
{
    int status = 0;
    if (m_pid > 0 && !m_reaped) {
        ReapOne(m_pid, &status);
        m_reaped = true;
    }
    return status;
}

bool CommandChild::WaitExitedUnreaped()
{
    EndInput();
    return WaitForExitUnreaped(m_pid);
}

}  // namespace vdtest
