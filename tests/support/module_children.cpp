#include "support/module_children.h"

#include "platform/kernel/process_object.h"
#include "platform/kernel/procfs_source.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace vdtest::mod {

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadLine(int fd)
{
    std::string line;
    char c;
    // Reads one byte at a time, so nothing after the newline is taken from the pipe and the next
    // reply stays whole; end of file returns what was read so far.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The fields after the name, which ends at the LAST ')'.
std::vector<std::string> StatFieldsAfterName(const std::string &stat)
{
    std::vector<std::string> fields;
    // "12 (a) b) S 1" gives "S", "1", since a name may hold spaces and ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

}  // namespace

ModChild::ModChild()
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These dup2 copies onto 0 and 1 lose close-on-exec, so only they reach the child.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = std::string(VINDREL_CHILD_DIR) + "/vdchild_mod";
    char *argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only its own ends, so the child sees end of file once m_in closes, and
    // ReadLine sees it once the child exits.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    // On a failed spawn m_pid is not set, but the descriptors are kept for the destructor to
    // close.
    if (rc != 0)
        return;
    m_pid = pid;
    // Any first line but "ready", end of file included, means the child did not start properly,
    // and it is reaped.
    if (ReadLine(m_out) != "ready")
        Reap();
}

ModChild::~ModChild()
{
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);  // our own unreaped child: its id cannot have been reused
        Reap();
    }
    if (m_in >= 0)
        close(m_in);
    if (m_out >= 0)
        close(m_out);
}

std::string ModChild::Command(const std::string &line)
{
    std::string text = line + "\n";
    // A short write reports "err write" instead of waiting for a reply that will not come.
    if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "err write";
    return ReadLine(m_out);
}

int ModChild::CloseAndReap()
{
    if (m_in >= 0) {
        // Closing standard input gives the child end of file; the wait status is returned raw, and
        // is 0 when there is nothing to reap.
        close(m_in);
        m_in = -1;
    }
    return Reap();
}

int ModChild::Reap()
{
    int status = 0;
    if (m_pid > 0 && !m_reaped) {
        // Retried on EINTR; any other failure still marks the child reaped, so no later call waits
        // again.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    return status;
}

bool ModChild::WaitExitedUnreaped()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so its pid and /proc entry stay
    // until the destructor reaps it.
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == 0;
}

ModTempDir::ModTempDir()
{
    char pattern[] = "/tmp/vdmod-XXXXXX";
    // canonical resolves any link in the /tmp path, so paths built on it match what the kernel
    // reports; on failure m_path stays empty and nothing is removed.
    if (mkdtemp(pattern) != nullptr)
        m_path = std::filesystem::canonical(pattern).string();
}

ModTempDir::~ModTempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

// The same lookup as vdtest::SmallLibraryPath, for this namespace.
std::string SmallLibraryPath()
{
    void *handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return "";
    link_map *map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        std::error_code ignored;
        path = std::filesystem::canonical(map->l_name, ignored).string();
    }
    dlclose(handle);
    return path;
}

bool CopyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

std::string ExePathOf(pid_t pid)
{
    char target[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink does not terminate the text, so its length n sizes the string; the result is ""
    // when the link cannot be read.
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::vector<ThreadSched> ReadThreadScheds(pid_t pid)
{
    std::vector<ThreadSched> threads;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return threads;
    while (dirent *entry = readdir(tasks)) {
        // Skips "." and "..", whose names do not start with a digit.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::vector<std::string> f = StatFieldsAfterName(ReadFile(dir + "/" + entry->d_name + "/stat"));
        // After the name: state is field 3, so field N sits at N - 3.
        if (f.size() < 39)
            continue;  // the thread ended while we looked
        ThreadSched t;
        t.tid = std::atoi(entry->d_name);
        t.nice = std::atoi(f[19 - 3].c_str());
        t.rtPriority = static_cast<unsigned>(std::strtoul(f[40 - 3].c_str(), nullptr, 10));
        t.policy = std::atoi(f[41 - 3].c_str());
        threads.push_back(t);
    }
    closedir(tasks);
    return threads;
}

std::vector<PsThread> PsThreads(pid_t pid)
{
    std::vector<PsThread> rows;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return rows;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string pidText = std::to_string(pid);
    std::string program = "ps";
    // An empty header after each "=" makes ps print no header line, so every line is a thread row.
    std::string a1 = "-L", a2 = "-o", a3 = "lwp=,nice=,policy=", a4 = "-p";
    char *argv[] = {program.data(), a1.data(), a2.data(), a3.data(), a4.data(), pidText.data(), nullptr};
    pid_t ps = -1;
    int rc = posix_spawnp(&ps, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Read to end of file before waiting, so ps cannot block on a full pipe; if the spawn failed,
    // the write end is already closed and this reads nothing.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (rc == 0) {
        int status;
        while (waitpid(ps, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string lwp;
        PsThread t;
        // Rows that do not yield three words are dropped; the lwp column is read and discarded.
        if (row >> lwp >> t.nice >> t.policy)
            rows.push_back(t);
    }
    return rows;
}

int RunAsNobody(const std::function<int()> &body)
{
    pid_t helper = fork();
    if (helper < 0)
        return -1;
    if (helper == 0) {
        // Supplementary groups and gid are dropped before uid, since without root the group calls
        // would be refused; setting real, effective and saved ids leaves no way back.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(255);
        // The exit code keeps the low 8 bits, so 259 becomes 3; 255 is the code for a failed id
        // drop, so a body result of 255 also reads as -1.
        _exit(body() & 0xFF);
    }
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    // Returns -1 for a failed fork, for a child ended by a signal, and for exit code 255.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

pid_t FindKernelThread()
{
    constexpr unsigned long kernelThreadFlag = 0x00200000;
    auto isKernelThread = [&](const std::string &id) {
        std::vector<std::string> f = StatFieldsAfterName(ReadFile("/proc/" + id + "/stat"));
        // Flags are field 9, index 6; a stat file that cannot be read gives no fields and counts
        // as not a kernel thread.
        return f.size() > 6 && (std::strtoul(f[9 - 3].c_str(), nullptr, 10) & kernelThreadFlag) != 0;
    };
    if (isKernelThread("2"))
        return 2;  // the one that parents them all, and lives as long as the machine
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent *entry = readdir(proc)) {
        // Takes the first numeric entry carrying the flag; the result is 0 when none is found or
        // /proc cannot be opened.
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && isKernelThread(entry->d_name)) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    closedir(proc);
    return found;
}

HANDLE OpenChildHandle(pid_t pid, DWORD access)
{
    // One source serves every handle made here and is kept for the program's life.
    static vdplat::ProcfsSource source;
    // A pidfd refers to this exact process rather than to a number that could be reused; the
    // result is nullptr when it cannot be opened, such as when the process is gone.
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0)
        return nullptr;
    vdplat::ProcessToken token{pidfd, static_cast<DWORD>(pid)};
    return vdplat::RegisterObject(new vdplat::ProcessObject(source, token, access));
}

}  // namespace vdtest::mod
