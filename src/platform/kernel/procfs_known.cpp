#include "platform/kernel/procfs_known.h"

#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_system_stat.h"

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <ctime>
#include <map>
#include <memory>
#include <sys/epoll.h>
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

thread_local int t_roundDepth = 0;
thread_local unsigned long long t_round = 0;
thread_local bool t_roundSpares = false;
std::atomic<unsigned long long> g_rounds{0};

}  // namespace

unsigned long long MonotonicMilliseconds()
{
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000 + static_cast<unsigned long long>(now.tv_nsec) / 1000000;
}

SnapshotRound::SnapshotRound(RoundKind kind)
{
    if (t_roundDepth++ == 0) {
        t_round = ++g_rounds;
        t_roundSpares = kind == RoundKind::Tick;
    }
}

SnapshotRound::~SnapshotRound()
{
    if (--t_roundDepth == 0) {
        t_round = 0;
        t_roundSpares = false;
    }
}

unsigned long long CurrentRound()
{
    return t_round;
}

bool CurrentRoundSparesReads()
{
    return t_round != 0 && t_roundSpares;
}

KnownProcesses::~KnownProcesses()
{
    for (auto &[id, process] : m_entries) {
        DropStatDescriptor(process);
        DropDirDescriptor(process);
        DropPidfd(process);
    }
    if (m_epoll >= 0) {
        close(m_epoll);
        g_kept--;
    }
    if (m_forkFd >= 0)
        close(m_forkFd);
}

KnownProcess &KnownProcesses::Visit(DWORD processId)
{
    KnownProcess &process = m_entries[processId];
    process.seen = true;
    process.listing = m_listing;
    return process;
}

KnownProcess *KnownProcesses::Find(DWORD processId)
{
    auto found = m_entries.find(processId);
    return found != m_entries.end() ? &found->second : nullptr;
}

void KnownProcesses::BeginListing(std::size_t expected)
{
    m_expected = expected;
    m_budget = DescriptorBudget();
    m_listing++;
    ShedOptionalDescriptors();
}

// Pidfds come first: they keep the tick from reading processes that have not
// changed, while stat and folder descriptors only spare a lookup by name. A
// machine that has grown since they were kept (a few thousand processes more)
// would otherwise leave its newcomers without a pidfd, and every tick would
// read them again. Folders go first, then stat files.
void KnownProcesses::ShedOptionalDescriptors()
{
    auto roomWanted = [this] { return g_kept.load() + PidfdReserve() >= m_budget; };
    if (!roomWanted() || m_statFds + m_dirFds == 0)
        return;
    for (auto &entry : m_entries) {
        if (!roomWanted())
            return;
        DropDirDescriptor(entry.second);
    }
    for (auto &entry : m_entries) {
        if (!roomWanted())
            return;
        DropStatDescriptor(entry.second);
    }
}

bool KnownProcesses::MayKeepDescriptor()
{
    return g_kept.load() < m_budget;
}

// Room kept for the pidfds of the processes yet to be held, and for half as
// many again as there are.
std::size_t KnownProcesses::PidfdReserve() const
{
    std::size_t listed = whole.ids.size() > m_expected ? whole.ids.size() : m_expected;
    return (listed > m_pidfds ? listed - m_pidfds : 0) + listed / 2 + kReserveFloor;
}

bool KnownProcesses::MayKeepStatDescriptor()
{
    // Until a listing has said how many processes there are, pidfds only.
    if (whole.ids.empty())
        return false;
    return g_kept.load() + PidfdReserve() < m_budget;
}

bool KnownProcesses::MayKeepDirDescriptor()
{
    std::size_t listed = whole.ids.size();
    if (listed == 0)
        return false;
    std::size_t statsToCome = listed > m_statFds ? listed - m_statFds : 0;
    return g_kept.load() + PidfdReserve() + statsToCome < m_budget;
}

void KnownProcesses::KeepStatDescriptor(KnownProcess &process, int fd)
{
    DropStatDescriptor(process);
    process.statFd = fd;
    g_kept++;
    m_statFds++;
}

void KnownProcesses::DropStatDescriptor(KnownProcess &process)
{
    if (process.statFd < 0)
        return;
    close(process.statFd);
    process.statFd = -1;
    g_kept--;
    m_statFds--;
}

void KnownProcesses::KeepDirDescriptor(KnownProcess &process, int fd)
{
    DropDirDescriptor(process);
    process.dirFd = fd;
    g_kept++;
    m_dirFds++;
}

void KnownProcesses::DropCmdlineDescriptor(KnownProcess &process)
{
    if (process.cmdlineFd < 0)
        return;
    close(process.cmdlineFd);
    process.cmdlineFd = -1;
    g_kept--;
    m_dirFds--;
}

void KnownProcesses::DropDirDescriptor(KnownProcess &process)
{
    DropCmdlineDescriptor(process);
    if (process.dirFd < 0)
        return;
    close(process.dirFd);
    process.dirFd = -1;
    g_kept--;
    m_dirFds--;
}

void KnownProcesses::KeepCmdlineDescriptor(KnownProcess &process, int fd)
{
    DropCmdlineDescriptor(process);
    process.cmdlineFd = fd;
    g_kept++;
    m_dirFds++;
}

bool KnownProcesses::OpenEpoll()
{
    if (m_epoll >= 0)
        return true;
    if (m_epollFailed)
        return false;
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        m_epollFailed = true;  // snapshots then read every stat line, as without pidfds
        return false;
    }
    g_kept++;
    return true;
}

bool KnownProcesses::KeepPidfd(KnownProcess &process, DWORD processId, int pidfd)
{
    DropPidfd(process);
    // The id with a serial number: a process started by this program holds
    // copies of our descriptors until it runs its program, so a closed
    // pidfd may still be reported for a moment, and must not be taken for a
    // later one of the same id.
    struct epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = (++m_serial << 32) | processId;
    if (!OpenEpoll() || epoll_ctl(m_epoll, EPOLL_CTL_ADD, pidfd, &event) != 0) {
        close(pidfd);
        return false;
    }
    process.pidfd = pidfd;
    process.pidfdToken = event.data.u64;
    g_kept++;
    m_pidfds++;
    return true;
}

void KnownProcesses::DropPidfd(KnownProcess &process)
{
    if (process.pidfd < 0)
        return;
    close(process.pidfd);  // which takes it out of the epoll set
    process.pidfd = -1;
    g_kept--;
    m_pidfds--;
}

void KnownProcesses::Forget(KnownProcess &process)
{
    DropStatDescriptor(process);
    DropDirDescriptor(process);
    DropPidfd(process);
    bool seen = process.seen;
    unsigned long long listing = process.listing;
    std::string path = std::move(process.last.exePath);
    process = KnownProcess{};
    process.seen = seen;
    process.listing = listing;
    process.last.exePath = std::move(path);  // its storage only, for the next path
    process.last.exePath.clear();
}

const std::vector<DWORD> &KnownProcesses::CollectExited()
{
    m_exited.clear();
    if (m_epoll < 0)
        return m_exited;
    struct epoll_event events[256];
    for (;;) {
        int ready = epoll_wait(m_epoll, events, 256, 0);
        if (ready <= 0)
            break;  // none, or interrupted: the next listing asks again
        bool marked = false;
        for (int i = 0; i < ready; i++) {
            DWORD id = static_cast<DWORD>(events[i].data.u64 & 0xFFFFFFFFu);
            KnownProcess *process = Find(id);
            if (process == nullptr || process->pidfd < 0 || process->pidfdToken != events[i].data.u64)
                continue;
            // Exited for good: the pidfd is of no more use, and closing it
            // takes it out of the set, so the next wait does not report it.
            DropPidfd(*process);
            if (!process->exited) {
                process->exited = true;
                m_exited.push_back(id);
            }
            marked = true;
        }
        if (ready < 256 || !marked)
            break;
    }
    return m_exited;
}

bool KnownProcesses::ReadForkCount(const std::string &procRoot, unsigned long long &count)
{
    if (m_forkCountChecked && !m_forkCountTrusted)
        return false;
    if (m_forkFd < 0) {
        m_forkFd = open((procRoot + "/stat").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_forkFd < 0)
            return false;
    }
    if (ReadProcDescriptor(m_forkFd, m_forkText, 4u << 20, false) != 0 || !ParseForkCount(m_forkText, count))
        return false;
    if (!m_forkCountChecked) {
        // A count that some container shows frozen, or as anything but the
        // kernel's own, would hide new processes: it must move when a thread
        // is made (the kernel counts threads as tasks too).
        std::thread([] {}).join();
        unsigned long long after = 0;
        m_forkCountChecked = true;
        m_forkCountTrusted = ReadProcDescriptor(m_forkFd, m_forkText, 4u << 20, false) == 0 &&
                             ParseForkCount(m_forkText, after) && after > count;
        if (!m_forkCountTrusted)
            return false;
        count = after;
    }
    return true;
}

bool KnownProcesses::UnchangedSince(unsigned long long forks)
{
    if (!whole.valid || !whole.allHeld || forks != whole.forks)
        return false;
    // Reports of exits are taken now; the listing that follows, if any,
    // finds them marked.
    return CollectExited().empty();
}

void KnownProcesses::ForgetUnseen()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.seen) {
            DropStatDescriptor(it->second);
            DropDirDescriptor(it->second);
            DropPidfd(it->second);
            it = m_entries.erase(it);
        } else {
            it->second.seen = false;
            it->second.slot = -1;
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
