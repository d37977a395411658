/*
 * Reads what tests check about processes from /proc and from ps: an executable's path, each
 * thread's nice value, scheduling policy and realtime priority, the ps view of the same, and one
 * kernel thread. StatFieldsAfterName splits a stat line after the command name, so an index into
 * its result is the stat field number minus 3. When a file, directory or tool cannot be read, each
 * reader answers empty or 0 instead of failing.
 */
#include "support/proc_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char **environ;

namespace vdtest {

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields after the name, which ends at the LAST ')'.
std::vector<std::string> StatFieldsAfterName(const std::string &stat)
{
    std::vector<std::string> fields;
    // The name may itself hold spaces and ')', so only the last ')' ends it; for "7 (a) b) S 1"
    // the fields start at S.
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

std::string ExePathOf(pid_t pid)
{
    char target[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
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
        // Skips . and .. and anything else that is not a thread id.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::vector<std::string> f = StatFieldsAfterName(ReadFile(dir + "/" + entry->d_name + "/stat"));
        // After the name: state is field 3, so field N sits at N - 3.
        if (f.size() < 39)
            continue;  // the thread ended while we looked
        ThreadSched t;
        t.tid = std::atoi(entry->d_name);
        // Field 19 is nice, field 40 the realtime priority and field 41 the policy; the size check
        // above covers index 38, the largest one used.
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
    // O_CLOEXEC keeps the pipe out of other children; the dup2 onto ps's standard output gives ps
    // a copy without that flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return rows;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string pidText = std::to_string(pid);
    std::string program = "ps";
    std::string a1 = "-L", a2 = "-o", a3 = "lwp=,nice=,policy=", a4 = "-p";
    char *argv[] = {program.data(), a1.data(), a2.data(), a3.data(), a4.data(), pidText.data(), nullptr};
    pid_t ps = -1;
    int rc = posix_spawnp(&ps, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The write end is closed here so the read loop sees end of file once ps exits, or at once
    // when the spawn failed.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    // ps is reaped only when it was started.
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
        // The trailing = on every column suppresses the header line, so each row is one thread;
        // the lwp column is read and dropped, and a row lacking any of the three fields is left
        // out.
        if (row >> lwp >> t.nice >> t.policy)
            rows.push_back(t);
    }
    return rows;
}

pid_t FindKernelThread()
{
    // The bit tested in stat field 9, the flags, which sits at index 6 after the name.
    constexpr unsigned long kernelThreadFlag = 0x00200000;
    auto isKernelThread = [&](const std::string &id) {
        std::vector<std::string> f = StatFieldsAfterName(ReadFile("/proc/" + id + "/stat"));
        return f.size() > 6 && (std::strtoul(f[9 - 3].c_str(), nullptr, 10) & kernelThreadFlag) != 0;
    };
    if (isKernelThread("2"))
        return 2;  // the one that parents them all, and lives as long as the machine
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    // The first numeric entry whose flags show the bit wins; found stays 0 when none does, as in a
    // namespace with its own /proc.
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && isKernelThread(entry->d_name)) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace vdtest
