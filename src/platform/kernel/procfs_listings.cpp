// The read-only half of the /proc source: the listings behind process,
// module and heap-list snapshots.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/priority_class.h"
#include "platform/kernel/proc_cmdline.h"
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_maps.h"
#include "platform/kernel/proc_smaps.h"
#include "platform/kernel/proc_stat.h"
#include "platform/kernel/procfs_known.h"
#include "platform/kernel/procfs_read_ahead.h"
#include "platform/kernel/procfs_source.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vdplat {

namespace {

constexpr std::size_t kStatLimit = 64 * 1024;
constexpr std::size_t kCmdlineLimit = 64 * 1024;
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// A /proc entry names a process when it is a decimal id that fits a DWORD.
bool ParseProcessId(const char *name, DWORD &id)
{
    unsigned long long value = 0;
    int digits = 0;
    for (const char *p = name; *p != '\0'; p++, digits++) {
        if (*p < '0' || *p > '9' || digits >= 10)
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0 || value == 0 || value > UINT_MAX)
        return false;
    id = static_cast<DWORD>(value);
    return true;
}

// Failures that say nothing about the process but that this program has run
// out of something: they fail the listing rather than hide the process.
bool IsOutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// The directory of one living thread of a process whose main thread has
// exited (its stat then reads Z while the others run), opened as a path
// descriptor; -1 when no thread lives, or with `error` set when this program
// ran out of descriptors looking.
int OpenLivingThreadDir(int processDirFd, DWORD processId, int &error)
{
    int taskFd = openat(processDirFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (taskFd < 0) {
        error = IsOutOfResources(errno) ? errno : 0;
        return -1;
    }
    DIR *tasks = fdopendir(taskFd);
    if (tasks == nullptr) {
        error = IsOutOfResources(errno) ? errno : 0;
        close(taskFd);
        return -1;
    }
    int found = -1;
    std::string text;
    ProcStat stat;
    while (dirent *entry = readdir(tasks)) {
        DWORD threadId = 0;
        if (!ParseProcessId(entry->d_name, threadId) || threadId == processId)
            continue;
        int threadFd = openat(taskFd, entry->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (threadFd < 0) {
            if (IsOutOfResources(errno)) {
                error = errno;
                break;
            }
            continue;
        }
        int e = ReadProcFile(threadFd, "stat", text, kStatLimit, true);
        if (e == 0 && ParseProcStat(text, stat) && !stat.HasExited()) {
            found = threadFd;
            break;
        }
        close(threadFd);
        if (IsOutOfResources(e)) {
            error = e;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// The device and inode of the file the exe link `link` (relative to `base`)
// names; none when it cannot be read. The attributes the kernel holds are
// taken as they are (AT_STATX_DONT_SYNC): a FUSE or network file system is
// then not asked, so a program run from one whose server stopped answering
// holds nothing up. The device and inode never change for a file, so
// nothing older is taken.
FileIdentity ReadExecutableIdentity(int base, const char *link)
{
    struct statx file;
    if (statx(base, link, AT_STATX_DONT_SYNC, STATX_INO, &file) != 0)
        return FileIdentity{};
    return FileIdentity{static_cast<unsigned long long>(makedev(file.stx_dev_major, file.stx_dev_minor)),
                        static_cast<unsigned long long>(file.stx_ino), true};
}

// The executable's path, read through a descriptor of the process's (or one
// of its threads') own /proc directory so that every read is about that one
// process: a reused id is a new directory, and the old descriptor then reads
// nothing.
// With it, the file it names as the process sees it (stat through the link
// reaches the very file the process runs, whatever mount namespace it is in).
// Where the link cannot be read, the name comes from the first argument of
// its command line: through `*cmdlineFd` where one is given and open, else
// opened in that directory and, where `cmdlineFd` is given, handed back open
// (for the caller to keep or close).
std::string ReadExecutablePath(int dirFd, const ProcStat &stat, FileIdentity &identity, int *cmdlineFd = nullptr)
{
    identity = FileIdentity{};
    if (stat.IsKernelThread())
        return stat.name;  // no executable; its name says what it is ("kworker/0:1")
    char link[MAX_PATH + 64];
    ssize_t length = readlinkat(dirFd, "exe", link, sizeof link);
    if (length > 0) {
        identity = ReadExecutableIdentity(dirFd, "exe");
        return std::string(link, static_cast<std::size_t>(length));  // " (deleted)" kept
    }
    std::string cmdline;
    int e = 0;
    if (cmdlineFd == nullptr) {
        e = ReadProcFileFirstField(dirFd, "cmdline", cmdline, kCmdlineLimit, '\0');
    } else {
        if (*cmdlineFd < 0)
            *cmdlineFd = openat(dirFd, "cmdline", O_RDONLY | O_CLOEXEC | O_NOCTTY);
        e = *cmdlineFd >= 0 ? ReadProcDescriptorFirstField(*cmdlineFd, cmdline, kCmdlineLimit, '\0') : errno;
    }
    if (e != 0)
        cmdline.clear();
    return FallbackExecutableName(stat.name, cmdline);
}

// One listing of the processes of a /proc tree.
class ProcessLister {
public:
    ProcessLister(int rootFd, KnownProcesses &known, bool usePidfds)
        : m_rootFd(rootFd), m_known(known), m_usePidfds(usePidfds), m_now(MonotonicMilliseconds()),
          m_round(CurrentRound()), m_spares(CurrentRoundSparesReads())
    {
    }

    // Fills `info` for the entry `name` (id `id`), which will be slot `slot`
    // of the listing; false when it is not a living process. `error` is set
    // when this program ran out of something.
    bool Read(const char *name, DWORD id, long slot, ProcessInfo &info, int &error);
    // After the listing: the processes listed that have exited meanwhile
    // lose their slot (`info.processId` set to 0), unless their id names a
    // new process by now, which then takes it.
    void SettleExited(std::vector<ProcessInfo> &out, int &error);
    // Reads now every listed process that was not read in this round; one
    // that can no longer be read loses its slot (its id set to 0). Each
    // entry must have been listed by this store's latest listing.
    void ReadThoseNotReadInRound(std::vector<ProcessInfo> &out, int &error);
    void SetRoot(int rootFd) { m_rootFd = rootFd; }

private:
    bool ReadNow(KnownProcess &known, const char *name, DWORD id, ProcessInfo &info, int &error);
    bool StillTheZombie(KnownProcess &known);
    int ReadStat(KnownProcess &known, const char *name, int &dirFd, bool &reopened);
    bool Resolve(KnownProcess &known, const char *name, DWORD id, int &dirFd, int &error, std::string &path,
                 FileIdentity &identity);
    bool ReadPathThrough(int dirFd, DWORD id, int &error, std::string &path, FileIdentity &identity,
                         KnownProcess *keeper = nullptr);

    int m_rootFd;
    KnownProcesses &m_known;
    bool m_usePidfds;
    unsigned long long m_now;
    unsigned long long m_round;
    bool m_spares;  // a tick's round: what was read in it is not read again
    std::string m_text;
    ProcStat m_stat;
};

// Reads the stat line into m_text: through the kept descriptor while it
// answers, else opened anew (`reopened` set; through the process's
// directory, left open in `dirFd` for the reads that follow, where no pidfd
// holds the process) and kept when the budget allows.
int ProcessLister::ReadStat(KnownProcess &known, const char *name, int &dirFd, bool &reopened)
{
    reopened = false;
    if (known.statFd >= 0) {
        if (ReadProcDescriptor(known.statFd, m_text, kStatLimit, true) == 0)
            return 0;
        // That process has been reaped; the id may already name another,
        // which nothing kept for the old one (its pidfd above all) may speak
        // for: the entry starts afresh.
        m_known.Forget(known);
    }
    reopened = true;
    int statFd;
    if (known.pidfd >= 0) {
        // Its pidfd tells at the end of the listing whether the process held
        // the id all along: the file is opened by name.
        char statName[32];
        std::snprintf(statName, sizeof statName, "%s/stat", name);
        statFd = openat(m_rootFd, statName, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        dirFd = openat(m_rootFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return errno;
        statFd = openat(dirFd, "stat", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (statFd < 0)
        return errno;
    int e = ReadProcDescriptor(statFd, m_text, kStatLimit, true);
    if (e == 0 && m_known.MayKeepStatDescriptor())
        m_known.KeepStatDescriptor(known, statFd);
    else
        close(statFd);
    return e;
}

// The executable path of the process whose stat is in m_stat, read through
// its directory.
bool ProcessLister::Resolve(KnownProcess &known, const char *name, DWORD id, int &dirFd, int &error,
                            std::string &path, FileIdentity &identity)
{
    if (dirFd < 0 && known.dirFd >= 0 && known.pidfd >= 0) {
        // Its folder, kept while its pidfd held the process: of the process
        // the stat line was read of, as the pidfd says at the end of the
        // listing.
        return ReadPathThrough(known.dirFd, id, error, path, identity, &known);
    }
    if (dirFd < 0) {
        dirFd = openat(m_rootFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            error = IsOutOfResources(errno) ? errno : 0;
            return false;
        }
        // Read again now the directory is open, so the name, the figures and
        // the path all belong to the process this directory names.
        int e = known.statFd >= 0 ? ReadProcDescriptor(known.statFd, m_text, kStatLimit, true)
                                  : ReadProcFile(dirFd, "stat", m_text, kStatLimit, true);
        if (e != 0 || !ParseProcStat(m_text, m_stat) || m_stat.processId != id) {
            error = IsOutOfResources(e) ? e : 0;
            return false;
        }
    }
    return ReadPathThrough(dirFd, id, error, path, identity);
}

// The executable path of the process whose stat is in m_stat, read through
// its directory `dirFd`: the folder `keeper` keeps, where one is given, which
// then keeps the command line it was read from too.
bool ProcessLister::ReadPathThrough(int dirFd, DWORD id, int &error, std::string &path, FileIdentity &identity,
                                    KnownProcess *keeper)
{
    if (!m_stat.HasExited()) {
        if (keeper == nullptr) {
            path = ReadExecutablePath(dirFd, m_stat, identity);
            return true;
        }
        int cmdlineFd = keeper->cmdlineFd;
        path = ReadExecutablePath(dirFd, m_stat, identity, &cmdlineFd);
        if (cmdlineFd >= 0 && cmdlineFd != keeper->cmdlineFd) {
            if (m_known.MayKeepDirDescriptor())
                m_known.KeepCmdlineDescriptor(*keeper, cmdlineFd);
            else
                close(cmdlineFd);
        }
        return true;
    }
    // The main thread has exited: the process lives on while another thread
    // does, and its program is read through that thread.
    int threadFd = m_stat.threadCount > 1 ? OpenLivingThreadDir(dirFd, id, error) : -1;
    if (threadFd < 0)
        return false;
    ProcStat threadStat;
    if (ReadProcFile(threadFd, "stat", m_text, kStatLimit, true) == 0 && ParseProcStat(m_text, threadStat)) {
        threadStat.name = m_stat.name;  // a thread may carry a name of its own
        path = ReadExecutablePath(threadFd, threadStat, identity);
    } else {
        path = m_stat.name;
        identity = FileIdentity{};
    }
    close(threadFd);
    return true;
}

// Reads the process's stat line and executable path now. Where a kept
// descriptor (its pidfd or stat file) holds the process, the link is read
// by name first and the stat line after: a stat file that still reads then,
// or a pidfd that has not turned readable by the end of the listing, says
// the process has held that id all along, so both reads are of it.
bool ProcessLister::ReadNow(KnownProcess &known, const char *name, DWORD id, ProcessInfo &info, int &error)
{
    char link[MAX_PATH + 64];
    ssize_t linkLength = -1;
    FileIdentity linkIdentity;
    bool linkTried = (known.pidfd >= 0 || known.statFd >= 0) && !known.linkUnread;
    // Its folder is kept where a pidfd holds the process (which then says, as
    // for the stat file, that the folder opened by name is of this process):
    // its link, or where that cannot be read (another user's), its command
    // line is read through it without a lookup of the id. A kernel thread
    // has neither.
    if (known.dirFd < 0 && known.pidfd >= 0 && !(known.linkUnread && known.last.kernelThread) &&
        m_known.MayKeepDirDescriptor()) {
        int kept = openat(m_rootFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (kept >= 0)
            m_known.KeepDirDescriptor(known, kept);
    }
    if (linkTried) {
        // Through its folder, else by name from the root.
        char linkName[32];
        std::snprintf(linkName, sizeof linkName, "%s/exe", name);
        int base = known.dirFd >= 0 ? known.dirFd : m_rootFd;
        const char *at = known.dirFd >= 0 ? "exe" : linkName;
        linkLength = readlinkat(base, at, link, sizeof link);
        // The file the link names in the process's own mount namespace, the
        // file a description may be read from: read beside the link, before
        // the stat line that says both were of this process.
        if (linkLength > 0)
            linkIdentity = ReadExecutableIdentity(base, at);
    }
    int dirFd = -1;
    bool reopened = false;
    int e = ReadStat(known, name, dirFd, reopened);
    if (reopened && known.pidfd < 0)
        linkTried = false;  // nothing says the link was of the process now read
    bool alive = false;
    if (e == 0 && ParseProcStat(m_text, m_stat) && m_stat.processId == id) {
        if (m_stat.HasExited()) {
            // Listed while another thread lives.
            alive = m_stat.threadCount > 1 &&
                    Resolve(known, name, id, dirFd, error, info.exePath, info.exeIdentity);
        } else if (m_stat.IsKernelThread()) {
            info.exePath = m_stat.name;  // no executable; its name says what it is ("kworker/0:1")
            info.exeIdentity = FileIdentity{};
            alive = true;
            known.linkUnread = true;
            m_known.DropDirDescriptor(known);
        } else if (linkTried && linkLength > 0) {
            info.exePath.assign(link, static_cast<std::size_t>(linkLength));  // " (deleted)" kept
            info.exeIdentity = linkIdentity;
            alive = true;
        } else {
            // Another user's link cannot be read: the name comes from its
            // cmdline, read each time (an exec changes it), and the link is
            // not worth a first read next time.
            alive = Resolve(known, name, id, dirFd, error, info.exePath, info.exeIdentity);
            if (linkTried)
                known.linkUnread = true;  // its folder is kept: the name is read through it
        }
    } else if (IsOutOfResources(e)) {
        error = e;
    }
    if (dirFd >= 0)
        close(dirFd);
    if (!alive)
        return false;
    info.processId = id;
    info.parentId = m_stat.parentId;
    info.threadCount = m_stat.threadCount;
    info.kernelThread = m_stat.IsKernelThread();
    known.last = info;
    known.readAt = m_now;
    known.readRound = m_round;
    known.priorityClass = m_stat.policy >= 0 ? PriorityClassFromScheduling(m_stat.policy, m_stat.nice) : 0;
    known.startTime = m_stat.startTime;
    known.userTime = m_stat.userTime;
    known.systemTime = m_stat.systemTime;
    return true;
}

bool ProcessLister::Read(const char *name, DWORD id, long slot, ProcessInfo &info, int &error)
{
    KnownProcess &known = m_known.Visit(id);
    known.slot = -1;
    if (known.exited) {
        // Its pidfd said it has exited. While its stat file still reads it
        // is that zombie; after, the id may name another process.
        if (StillTheZombie(known))
            return false;
        m_known.Forget(known);
    }
    if (known.pidfd >= 0 && known.readAt != 0 && m_spares) {
        // Alive unless the epoll set says otherwise by the end of the
        // listing; read again after it where the round needs its figures.
        info = known.last;
        known.slot = slot;
        return true;
    }
    if (known.pidfd < 0 && m_usePidfds && m_known.MayKeepDescriptor()) {
        int pidfd = PidfdOpen(static_cast<pid_t>(id));
        if (pidfd < 0) {
            if (errno == ESRCH)
                return false;  // gone already
            if (IsOutOfResources(errno)) {
                error = errno;
                return false;
            }
        } else {
            m_known.KeepPidfd(known, id, pidfd);  // without the set, read as without a pidfd
        }
    }
    bool alive = ReadNow(known, name, id, info, error);
    if (alive)
        known.slot = slot;
    return alive;
}

// Whether the id of `known`, whose pidfd says it has exited, still names
// that process: its kept stat file reads, and reads as a process that has
// exited. A stat file that reads a living process was opened after the id
// went to another (the pidfd came first): it speaks for the newcomer.
bool ProcessLister::StillTheZombie(KnownProcess &known)
{
    ProcStat stat;
    return known.statFd >= 0 && ReadProcDescriptor(known.statFd, m_text, kStatLimit, true) == 0 &&
           ParseProcStat(m_text, stat) && stat.HasExited();
}

void ProcessLister::SettleExited(std::vector<ProcessInfo> &out, int &error)
{
    for (DWORD id : m_known.CollectExited()) {
        KnownProcess *known = m_known.Find(id);
        if (known == nullptr || !m_known.VisitedNow(*known) || known->slot < 0 || static_cast<std::size_t>(known->slot) >= out.size())
            continue;
        ProcessInfo &info = out[static_cast<std::size_t>(known->slot)];
        known->slot = -1;
        info.processId = 0;
        // Exited while the listing ran. If its stat file still reads, the id
        // is still that zombie's; else it may name a new process by now.
        if (StillTheZombie(*known))
            continue;
        m_known.Forget(*known);
        char name[16];
        std::snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(id));
        int pidfd = PidfdOpen(static_cast<pid_t>(id));
        if (pidfd < 0)
            continue;
        if (!m_known.KeepPidfd(*known, id, pidfd))
            continue;
        if (ReadNow(*known, name, id, info, error) && !PidfdExited(known->pidfd))
            continue;  // the new process holds the slot
        info.processId = 0;
        if (error != 0)
            return;
    }
}

void ProcessLister::ReadThoseNotReadInRound(std::vector<ProcessInfo> &out, int &error)
{
    for (std::size_t i = 0; i < out.size() && error == 0; i++) {
        KnownProcess *known = m_known.Find(out[i].processId);
        if (known == nullptr) {
            out[i].processId = 0;
            continue;
        }
        if (known->readRound == m_round && m_spares)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(out[i].processId));
        DWORD id = out[i].processId;
        if (!ReadNow(*known, name, id, out[i], error)) {
            out[i].processId = 0;
            known->slot = -1;
        }
    }
}

// Reads /proc/PID/<file> with `read(dirFd, empty)` (an errno), through the
// process's folder; an empty text of a process that has exited (a zombie
// still has its /proc entry) counts as gone, while a kernel thread's empty
// text is simply empty. A process whose main thread has exited shows an
// empty text too: it is read through a thread that lives.
template <typename Read>
BOOL ReadProcessFileWith(const std::string &root, DWORD processId, Read read, DWORD &error)
{
    std::string dir = root + "/" + std::to_string(processId);
    int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = Win32ErrorForProcess(errno);
        return FALSE;
    }
    bool empty = true;
    int e = read(dirFd, empty);
    if (e == 0 && empty) {
        std::string statText;
        ProcStat stat;
        e = ReadProcFile(dirFd, "stat", statText, kStatLimit, true);
        if (e == 0 && (!ParseProcStat(statText, stat) || stat.processId != processId))
            e = ESRCH;
        if (e == 0 && stat.HasExited()) {
            int threadError = 0;
            int threadFd = stat.threadCount > 1 ? OpenLivingThreadDir(dirFd, processId, threadError) : -1;
            if (threadFd >= 0) {
                e = read(threadFd, empty);
                close(threadFd);
            } else {
                e = threadError != 0 ? threadError : ESRCH;
            }
        }
    }
    close(dirFd);
    if (e != 0) {
        error = Win32ErrorForProcess(e);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadProcessText(const std::string &root, DWORD processId, const char *file, std::string &text,
                     DWORD &error)
{
    auto read = [&](int dirFd, bool &empty) {
        int e = ReadProcFile(dirFd, file, text, kNoLimit, false);
        empty = text.empty();
        return e;
    };
    return ReadProcessFileWith(root, processId, read, error);
}

// Whether the NSpid line of this /proc's view of us lists one id only: a
// /proc of an outer pid namespace lists our id there and then ours inside.
// True where the kernel gives no such line.
bool SeenFromOwnNamespace()
{
    std::string status;
    if (ReadProcFile(AT_FDCWD, "/proc/self/status", status, 64 * 1024, false) != 0)
        return false;
    std::size_t at = status.find("\nNSpid:");
    if (at == std::string::npos)
        return true;
    std::size_t end = status.find('\n', at + 1);
    std::string_view line(status.data() + at + 7, (end == std::string::npos ? status.size() : end) - at - 7);
    int ids = 0;
    bool inId = false;
    for (char c : line) {
        bool digit = c >= '0' && c <= '9';
        if (digit && !inId)
            ids++;
        inId = digit;
    }
    return ids == 1;
}

// Whether this /proc shows this program's own pid namespace: only then do
// its ids name the processes a pidfd is opened for, and do the pidfds tell
// every exit of what it lists.
bool ProcIsOurs()
{
    char self[32];
    ssize_t length = readlink("/proc/self", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    if (std::strtoul(self, nullptr, 10) != static_cast<unsigned long>(getpid()))
        return false;
    // Our id in an outer namespace may happen to equal ours inside: the
    // status line tells, and is read once per process.
    static std::atomic<pid_t> s_checkedFor{0};
    static std::atomic<bool> s_own{false};
    if (s_checkedFor.load() != getpid()) {
        s_own = SeenFromOwnNamespace();
        s_checkedFor = getpid();
    }
    return s_own.load();
}

}  // namespace

BOOL ReadProcessModules(const std::string &root, DWORD processId, std::vector<ModuleInfo> &out, DWORD &error)
{
    // Kept, one per thread: a module snapshot is taken often, and a large
    // map would be grown anew each time.
    thread_local std::string text;
    BOOL read = ReadProcessText(root, processId, "maps", text, error);
    if (read)
        out = ModulesFromMaps(text);
    // A map of tens of thousands of files is let go once listed.
    if (text.capacity() > (1u << 20)) {
        text.clear();
        text.shrink_to_fit();
    }
    return read;
}

namespace {

// Drops the entries that lost their slot; the order stays the listing's.
void DropUnslotted(std::vector<ProcessInfo> &out)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); i++)
        if (out[i].processId != 0) {
            if (kept != i)
                std::swap(out[kept], out[i]);
            kept++;
        }
    out.resize(kept);
}

// The entries of the store's last whole listing, as last read, each given
// its slot for the settling that may follow; false (the listing is then
// made) if the store no longer holds one of them.
bool FillFromWholeListing(KnownProcesses &known, std::vector<ProcessInfo> &out)
{
    out.resize(known.whole.ids.size());
    for (std::size_t i = 0; i < out.size(); i++) {
        KnownProcess *process = known.Find(known.whole.ids[i]);
        if (process == nullptr || process->pidfd < 0 || process->exited)
            return false;
        process->slot = static_cast<long>(i);
        out[i] = process->last;
    }
    return true;
}

// Notes `out` as the store's last whole listing.
void NoteWholeListing(KnownProcesses &known, const std::vector<ProcessInfo> &out, bool forksRead,
                      unsigned long long forks)
{
    WholeListing &whole = known.whole;
    whole.valid = forksRead;
    whole.forks = forks;
    whole.allHeld = true;
    whole.ids.resize(out.size());
    for (std::size_t i = 0; i < out.size(); i++) {
        whole.ids[i] = out[i].processId;
        const KnownProcess *process = known.Find(out[i].processId);
        if (process == nullptr || process->pidfd < 0 || process->exited)
            whole.allHeld = false;
    }
}

}  // namespace

BOOL ProcfsSource::ListProcesses(std::vector<ProcessInfo> &out, WalkFault &fault, DWORD &error)
{
    fault = WalkFault{};
    if (m_root == "/proc")
        RaiseOpenFilesLimit();
    KnownProcesses &known = KnownProcessesOf(m_root);
    std::lock_guard<std::mutex> hold(known.lock);
    bool usePidfds = m_root == "/proc" && ProcIsOurs();
    bool tick = CurrentRoundSparesReads();
    // Read before the listing: a process created after it began may or may
    // not be listed, and has moved the count for the next look.
    unsigned long long forks = 0;
    bool forksRead = usePidfds && known.ReadForkCount(m_root, forks);
    bool unchanged =
        tick && forksRead && known.UnchangedSince(forks) && FillFromWholeListing(known, out);

    DIR *directory = nullptr;
    if (!unchanged) {
        directory = opendir(m_root.c_str());
        if (directory == nullptr) {
            error = Win32ErrorFromErrno(errno);
            out.clear();
            return FALSE;
        }
    }
    ProcessLister lister(directory != nullptr ? dirfd(directory) : -1, known, usePidfds);
    std::size_t count = 0;
    int failure = 0;
    int rootFd = -1;  // for the reads an unchanged listing may still need
    if (unchanged) {
        known.unchangedSnapshots++;
        if (static_cast<long>(out.size()) != known.fullyReadCount) {
            rootFd = open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (rootFd < 0)
                failure = errno;
            lister.SetRoot(rootFd);
        }
    } else {
        known.listings++;
        // The link count of a /proc root counts the machine's processes
        // (and a few entries more): a bound known before the listing.
        struct stat root{};
        known.BeginListing(fstat(dirfd(directory), &root) == 0 ? static_cast<std::size_t>(root.st_nlink) : 0);
        // Entries are filled in place: a string that held a path last time
        // keeps its storage, so a steady machine's listing allocates nothing
        // per process.
        for (;;) {
            errno = 0;
            struct dirent *entry = readdir(directory);
            if (entry == nullptr) {
                failure = errno;
                break;
            }
            DWORD id = 0;
            if (!ParseProcessId(entry->d_name, id))
                continue;
            if (count == out.size())
                out.emplace_back();
            if (lister.Read(entry->d_name, id, static_cast<long>(count), out[count], failure))
                count++;
            if (failure != 0)
                break;
        }
        out.resize(count);
        if (failure == 0) {
            lister.SettleExited(out, failure);
            DropUnslotted(out);
        }
    }
    // A snapshot of another count than the last one read whole in a round
    // is one the tick rebuilds the list from: every process is read in this
    // round.
    bool readWhole = false;
    if (failure == 0 && tick && static_cast<long>(out.size()) != known.fullyReadCount) {
        readWhole = true;
        lister.ReadThoseNotReadInRound(out, failure);
        if (failure == 0)
            lister.SettleExited(out, failure);
        if (failure == 0)
            DropUnslotted(out);
        if (failure == 0)
            known.fullyReadCount = static_cast<long>(out.size());
    }
    if (directory != nullptr)
        closedir(directory);
    if (rootFd >= 0)
        close(rootFd);
    if (failure != 0) {
        // Leave nothing half-known: the next listing starts from the kept state.
        error = Win32ErrorFromErrno(failure);
        out.clear();
        known.whole.valid = false;
        return FALSE;
    }
    if (!unchanged)
        known.ForgetUnseen();
    if (!unchanged || readWhole)
        NoteWholeListing(known, out, forksRead, unchanged ? known.whole.forks : forks);
    NoteListing(m_root, out);
    return TRUE;
}

BOOL ProcfsSource::ListModules(DWORD processId, std::vector<ModuleInfo> &out, WalkFault &fault,
                               DWORD &error)
{
    fault = WalkFault{};
    return ListModulesReadingAhead(m_root, processId, out, error);
}

BOOL ProcfsSource::ListHeaps(DWORD processId, std::vector<HeapInfo> &out, DWORD &error)
{
    // The smaps of a process of many mappings runs to tens of megabytes, of
    // which a heap listing keeps a few numbers: it is read as it comes.
    SmapsHeapReader heaps;
    auto read = [&](int dirFd, bool &empty) {
        return ReadProcFileLines(dirFd, "smaps", [&](std::string_view line) { heaps.TakeLine(line); }, empty);
    };
    if (!ReadProcessFileWith(m_root, processId, read, error))
        return FALSE;
    out = heaps.Finish();
    return TRUE;
}

}  // namespace vdplat
