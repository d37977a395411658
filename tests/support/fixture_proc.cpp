/*
 * Writes a fake /proc tree under a temporary root. StatLine formats a stat line from StatFields,
 * and FixtureProcTree places it at ROOT/PID/stat along with exe links, cmdline files, or
 * directories where a file is expected.
 */
#include "support/fixture_proc.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace vdtest {

std::string StatLine(const StatFields &f)
{
    char tail[512];
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice threads itreal starttime vsize
    // rss rsslim startcode endcode startstack kstkesp kstkeip signal blocked
    // sigignore sigcatch wchan nswap cnswap exit_signal processor rt_priority
    // policy, then 11 more
    std::snprintf(tail, sizeof tail,
                  "%c %u %u %u 0 -1 %u 0 0 0 0 %llu %llu 0 0 %d %d %u 0 %llu 1000 10 18446744073709551615 %llu %llu "
                  "%llu 0 0 0 0 0 0 0 0 0 17 0 0 %d 0 0 0 0 0 0 0 0 0 0 0\n",
                  f.state, f.parent, f.pid, f.pid, f.flags, f.userTime, f.systemTime, 20 + f.nice, f.nice, f.threads, f.startTime,
                  f.codeStart, f.codeEnd, f.stackStart, f.policy);
    // The name goes in parentheses, so a reader that ends it at the last ')' still parses names
    // with spaces or ')'.
    return std::to_string(f.pid) + " (" + f.name + ") " + tail;
}

void FixtureProcTree::WriteFile(const std::string &relativePath, const std::string &bytes)
{
    std::filesystem::path path = Root() + "/" + relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FixtureProcTree::AddProcess(unsigned pid, const std::string &statText)
{
    WriteFile(std::to_string(pid) + "/stat", statText);
}

void FixtureProcTree::SetExeLink(unsigned pid, const std::string &target)
{
    std::string link = Root() + "/" + std::to_string(pid) + "/exe";
    std::filesystem::create_directories(Root() + "/" + std::to_string(pid));
    // symlink fails if the link exists, so any old one is removed first; when there is none,
    // unlink simply fails and is ignored.
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot make " + link);
}

void FixtureProcTree::SetCmdline(unsigned pid, const std::string &bytes)
{
    WriteFile(std::to_string(pid) + "/cmdline", bytes);
}

void FixtureProcTree::MakeDirectory(unsigned pid, const std::string &name)
{
    std::filesystem::path path = Root() + "/" + std::to_string(pid) + "/" + name;
    std::error_code ignored;
    // A file already at the path is removed first, so the directory takes its place and reading it
    // as a file fails.
    std::filesystem::remove(path, ignored);
    std::filesystem::create_directories(path);
}

StatFields KernelThreadStandIn(unsigned pid)
{
    StatFields fields;
    fields.pid = pid;
    fields.name = "kworker/0:1";
    // The value carries bit 0x00200000, the bit FindKernelThread tests.
    fields.flags = 0x00208040;
    return fields;
}

}  // namespace vdtest
