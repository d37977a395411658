// A small /proc tree made in a temporary folder, for the /proc reader.
// Root reads everything, so an unreadable file is made by leaving it out or
// putting a directory in its place.
#ifndef VINDREL_TESTS_SUPPORT_FIXTURE_PROC_H
#define VINDREL_TESTS_SUPPORT_FIXTURE_PROC_H

#include "support/temp_dir.h"

#include <string>

namespace vdtest {

struct StatFields {
    unsigned pid = 0;
    std::string name;
    char state = 'S';
    unsigned parent = 1;
    unsigned flags = 0x00400100;
    int nice = 0;
    unsigned threads = 1;
    unsigned long long userTime = 0;    // clock ticks
    unsigned long long systemTime = 0;
    unsigned long long startTime = 1000;
    int policy = 0;
    // Code and stack addresses: a new program (an exec) has new ones.
    unsigned long long codeStart = 0x55d0a0000000;
    unsigned long long codeEnd = 0x55d0a0010000;
    unsigned long long stackStart = 0x7ffd10000000;
};

// A stat line as the kernel writes it (52 fields).
std::string StatLine(const StatFields &fields);

// The fields of a kernel thread (PF_KTHREAD among its flags) with id `pid`:
// a child of the test stands in for one, so that nothing is ever tried on
// a real kernel thread. Ordinary flags (0x00400100) make it a process again.
StatFields KernelThreadStandIn(unsigned pid);

class FixtureProcTree {
public:
    const std::string &Root() const { return m_dir.Path(); }
    // Makes PID/ and writes PID/stat.
    void AddProcess(unsigned pid, const std::string &statText);
    void AddProcess(const StatFields &fields) { AddProcess(fields.pid, StatLine(fields)); }
    // PID/exe as a symbolic link to `target` (replacing any).
    void SetExeLink(unsigned pid, const std::string &target);
    void SetCmdline(unsigned pid, const std::string &bytes);
    // PID/NAME as a directory: a file that cannot be read.
    void MakeDirectory(unsigned pid, const std::string &name);
    void WriteFile(const std::string &relativePath, const std::string &bytes);

private:
    TempDir m_dir;
};

}  // namespace vdtest

#endif
