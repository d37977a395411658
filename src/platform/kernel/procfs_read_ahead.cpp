#include "platform/kernel/procfs_read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vdplat {

namespace {

using Clock = std::chrono::steady_clock;

// A listing read ahead is taken only this soon after it was read: longer
// than the walk it serves takes to reach it on a busy machine (a process of
// tens of thousands of mappings takes a second), and far shorter than
// anything a person would see as old.
constexpr auto kFresh = std::chrono::seconds(2);

struct Listed {
    DWORD processId;
    bool kernelThread;
};

enum class SlotState { Waiting, Reading, Read, Taken };

struct Slot {
    DWORD processId = 0;
    bool kernelThread = false;
    SlotState state = SlotState::Waiting;
    BOOL result = FALSE;
    DWORD error = 0;
    Clock::time_point readAt;
    std::vector<ModuleInfo> modules;
};

// One read ahead: the processes that follow a pair of consecutive snapshots
// in the listing, read by a few threads that each take the next one waiting.
struct ReadAhead {
    std::string root;
    std::vector<Slot> slots;
    std::unordered_map<DWORD, std::size_t> slotOf;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};
    std::size_t untaken = 0;
    Clock::time_point started;
};

// A read ahead the walk left (it ended early, or went elsewhere) is let go
// after this, with what it holds.
constexpr auto kAbandon = std::chrono::seconds(5);

std::mutex g_lock;
std::condition_variable g_read;  // a slot was read
std::string g_listedRoot;
std::vector<Listed> g_listed;    // the latest listing, in its order
std::unordered_map<DWORD, std::size_t> g_listedIndex;  // built when first needed
bool g_indexBuilt = false;
std::size_t g_lastAsked = SIZE_MAX;  // the listing position of the last snapshot
std::shared_ptr<ReadAhead> g_current;
std::atomic<unsigned long long> g_taken{0};

// Processes whose latest listing was large. A read ahead leaves them to the
// walk: a listing of tens of thousands of modules read on a thread of the
// pool stays in that thread's allocator arena, which does not give its pages
// back once the walk has freed it, and the walk may not ask for it at all
// (the private size counts the inspected process from its own listing).
constexpr std::size_t kLargeListing = 4096;
std::unordered_set<DWORD> g_large;

// Called with the lock held.
void NoteListingSize(DWORD processId, std::size_t modules)
{
    if (modules > kLargeListing)
        g_large.insert(processId);
    else
        g_large.erase(processId);
}

void ReadSlots(std::shared_ptr<ReadAhead> ahead)
{
    for (;;) {
        std::size_t i = ahead->next.fetch_add(1);
        if (i >= ahead->slots.size() || ahead->abandoned.load())
            break;
        Slot *slot = &ahead->slots[i];
        DWORD processId;
        bool kernelThread;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            if (slot->state != SlotState::Waiting)
                continue;  // the walk got there first and read it itself
            slot->state = SlotState::Reading;
            processId = slot->processId;
            kernelThread = slot->kernelThread;
        }
        std::vector<ModuleInfo> modules;
        DWORD error = 0;
        // A kernel thread has no map: nothing to read.
        BOOL result = kernelThread ? TRUE : ReadProcessModules(ahead->root, processId, modules, error);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            NoteListingSize(processId, result ? modules.size() : 0);
            slot->result = result;
            slot->error = error;
            slot->modules = std::move(modules);
            slot->readAt = Clock::now();
            slot->state = SlotState::Read;
        }
        g_read.notify_all();
    }
}

// Starts reading ahead the listing from position `from` on. Called with the
// lock held.
void StartReadAhead(const std::string &root, std::size_t from)
{
    if (g_current)
        g_current->abandoned = true;
    g_current.reset();
    if (from >= g_listed.size())
        return;
    auto ahead = std::make_shared<ReadAhead>();
    ahead->root = root;
    ahead->started = Clock::now();
    ahead->slots.resize(g_listed.size() - from);
    ahead->slotOf.reserve(ahead->slots.size());
    for (std::size_t i = 0; i < ahead->slots.size(); ++i) {
        ahead->slots[i].processId = g_listed[from + i].processId;
        ahead->slots[i].kernelThread = g_listed[from + i].kernelThread;
        ahead->slotOf.emplace(ahead->slots[i].processId, i);
    }
    ahead->untaken = ahead->slots.size();
    for (Slot &slot : ahead->slots)
        if (g_large.count(slot.processId) != 0) {
            slot.state = SlotState::Taken;  // read by the walk, if it asks
            ahead->untaken--;
        }
    if (ahead->untaken == 0)
        return;
    // The threads allocate in arenas of their own, which give memory back
    // only while the allocator's trim threshold stays low; freeing one large
    // map's listing would otherwise raise it (to twice that block) for good,
    // and the memory of each later read ahead would stay with the process.
    static std::once_flag fixedThresholds;
    std::call_once(fixedThresholds, [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
    });
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, ahead->slots.size()));
    for (unsigned t = 0; t < threads; ++t) {
        try {
            std::thread(ReadSlots, ahead).detach();
        } catch (const std::system_error &) {
            break;  // no thread to be had: the walk reads what is left itself
        }
    }
    g_current = std::move(ahead);
}

// The listing position of `processId`, or SIZE_MAX. Called with the lock held.
std::size_t ListedPosition(DWORD processId)
{
    if (!g_indexBuilt) {
        g_listedIndex.clear();
        g_listedIndex.reserve(g_listed.size());
        for (std::size_t i = 0; i < g_listed.size(); ++i)
            g_listedIndex.emplace(g_listed[i].processId, i);
        g_indexBuilt = true;
    }
    auto found = g_listedIndex.find(processId);
    return found == g_listedIndex.end() ? SIZE_MAX : found->second;
}

// One slot fewer left to take; the last lets the read ahead go. Called with
// the lock held.
void Untake(const std::shared_ptr<ReadAhead> &ahead)
{
    if (--ahead->untaken == 0 && g_current == ahead)
        g_current.reset();
}

}  // namespace

void NoteListing(const std::string &root, const std::vector<ProcessInfo> &processes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_listedRoot != root)
        g_listedRoot = root;
    g_listed.resize(processes.size());
    for (std::size_t i = 0; i < processes.size(); ++i)
        g_listed[i] = Listed{processes[i].processId, processes[i].kernelThread};
    g_indexBuilt = false;
    g_lastAsked = SIZE_MAX;
}

BOOL ListModulesReadingAhead(const std::string &root, DWORD processId, std::vector<ModuleInfo> &out, DWORD &error)
{
    {
        std::unique_lock<std::mutex> hold(g_lock);
        std::shared_ptr<ReadAhead> ahead = g_current;
        if (ahead && ahead->root == root) {
            auto found = ahead->slotOf.find(processId);
            if (found != ahead->slotOf.end()) {
                Slot &slot = ahead->slots[found->second];
                g_read.wait(hold, [&] { return slot.state != SlotState::Reading; });
                if (slot.state == SlotState::Read && Clock::now() - slot.readAt <= kFresh) {
                    slot.state = SlotState::Taken;
                    out = std::move(slot.modules);
                    slot.modules = std::vector<ModuleInfo>();
                    error = slot.error;
                    BOOL result = slot.result;
                    g_lastAsked = SIZE_MAX;
                    g_taken++;
                    Untake(ahead);
                    return result;
                }
                // Not read yet, read too long ago, or left to the walk:
                // read now, and never take this one later.
                if (slot.state != SlotState::Taken) {
                    slot.state = SlotState::Taken;
                    slot.modules = std::vector<ModuleInfo>();
                    Untake(ahead);
                }
            }
        }
        if (g_current && Clock::now() - g_current->started > kAbandon) {
            g_current->abandoned = true;
            g_current.reset();
        }
        if (g_listedRoot == root) {
            std::size_t at = ListedPosition(processId);
            if (at != SIZE_MAX && g_lastAsked != SIZE_MAX && at == g_lastAsked + 1 &&
                (!g_current || g_current->slotOf.count(processId) == 0))
                StartReadAhead(root, at + 1);
            g_lastAsked = at;
        }
    }
    BOOL result = ReadProcessModules(root, processId, out, error);
    std::lock_guard<std::mutex> hold(g_lock);
    NoteListingSize(processId, result ? out.size() : 0);
    return result;
}

unsigned long long ReadAheadTaken()
{
    return g_taken.load();
}

}  // namespace vdplat
