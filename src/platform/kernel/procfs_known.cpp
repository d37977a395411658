#include "platform/kernel/procfs_known.h"

#include <atomic>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace vdplat {

namespace {

std::atomic<std::size_t> g_kept{0};

// Kept descriptors leave at least this many, or a quarter of the limit, to
// the rest of the program (windows, fonts, module and heap snapshots).
constexpr std::size_t kReserveFloor = 256;

std::size_t DescriptorBudget()
{
    struct rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    std::size_t soft = static_cast<std::size_t>(limit.rlim_cur);
    std::size_t reserve = soft / 4 > kReserveFloor ? soft / 4 : kReserveFloor;
    return soft > reserve ? soft - reserve : 0;
}

}  // namespace

bool KnownProcess::PathHolds(const ProcStat &stat) const
{
    if (!pathKnown || startTime != stat.startTime || statName != stat.name)
        return false;
    if (stat.IsKernelThread())
        return true;  // never runs a program: its name is all there is
    // Where the kernel hides the addresses, an exec cannot be told: never held.
    return stat.ShowsAddresses() && codeStart == stat.codeStart && codeEnd == stat.codeEnd &&
           stackStart == stat.stackStart;
}

void KnownProcess::RememberPath(const ProcStat &stat, const std::string &path)
{
    pathKnown = true;
    startTime = stat.startTime;
    codeStart = stat.codeStart;
    codeEnd = stat.codeEnd;
    stackStart = stat.stackStart;
    statName = stat.name;
    exePath = path;
}

KnownProcesses::~KnownProcesses()
{
    for (auto &[id, process] : m_entries)
        DropDescriptor(process);
}

KnownProcess &KnownProcesses::Visit(DWORD processId)
{
    KnownProcess &process = m_entries[processId];
    process.seen = true;
    return process;
}

void KnownProcesses::BeginListing()
{
    m_budget = DescriptorBudget();
}

bool KnownProcesses::MayKeepDescriptor()
{
    return g_kept.load() < m_budget;
}

void KnownProcesses::KeepDescriptor(KnownProcess &process, int fd)
{
    DropDescriptor(process);
    process.statFd = fd;
    g_kept++;
}

void KnownProcesses::DropDescriptor(KnownProcess &process)
{
    if (process.statFd < 0)
        return;
    close(process.statFd);
    process.statFd = -1;
    g_kept--;
}

void KnownProcesses::ForgetUnseen()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.seen) {
            DropDescriptor(it->second);
            it = m_entries.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
}

KnownProcesses &KnownProcessesOf(const std::string &procRoot)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<KnownProcesses>> stores;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<KnownProcesses> &store = stores[procRoot];
    if (!store)
        store = std::make_unique<KnownProcesses>();
    return *store;
}

std::size_t KeptDescriptorCount()
{
    return g_kept.load();
}

void RaiseOpenFilesLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the old limit, which still works
        }
    });
}

}  // namespace vdplat
