#include "platform/version/package_lookup.h"

#include "platform/version/package_block.h"
#include "platform/version/package_database.h"

#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace version {

namespace {

using Clock = std::chrono::steady_clock;

// The index questions are answered from, the reading under way, and what
// questions wait on: one table for the process. Its end (the program
// returning from main, or exit) stops the reading at its next step and waits
// for the thread, which then touches nothing more; ExitProcess ends the
// process, thread and all, at once.
struct PackageLookup {
    std::mutex mutex;
    std::condition_variable changed;  // a reading ended, or a test released it
    std::string root = "/";
    std::unique_ptr<PackageDatabase> ready;  // the last index read whole
    bool toldRefused = false;  // standard error was told the root's database is over the limits
    bool reading = false;
    Clock::time_point waitUntil;  // questions wait for the reading until then
    std::chrono::milliseconds wait = kPackageIndexWait;
    std::atomic<bool> held{false};
    bool paused = false;  // a reading waits at the hold
    // Raised by each new root: a reading begun for an older one stops.
    std::atomic<unsigned long> generation{0};
    std::atomic<bool> ending{false};
    std::thread reader;

    ~PackageLookup()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (reader.joinable())
            reader.join();
    }
};

PackageLookup g_lookup;

// Asked by the reading at each step: whether to go on. A test's hold
// pauses it here.
bool KeepReading(unsigned long generation)
{
    PackageLookup &l = g_lookup;
    if (l.held) {
        std::unique_lock<std::mutex> lock(l.mutex);
        l.paused = true;
        l.changed.notify_all();
        l.changed.wait(lock, [&] { return !l.held || l.ending || l.generation != generation; });
        l.paused = false;
    }
    return !l.ending && l.generation == generation;
}

// The reader thread: reads the database into an index of its own, and hands
// it over whole.
void ReadIndex(std::string root, unsigned long generation, bool toldRefused)
{
    PackageLookup &l = g_lookup;
    auto database = std::make_unique<PackageDatabase>(std::move(root));
    database->SetToldRefused(toldRefused);
    database->Rebuild([generation] { return KeepReading(generation); });
    std::unique_ptr<PackageDatabase> old;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (!l.ending && l.generation == generation) {
            l.toldRefused = database->ToldRefused();
            old = std::move(l.ready);
            l.ready = std::move(database);
        }
    }
    l.changed.notify_all();
    // The old index, and all reading took (the files' bytes, what the index
    // outgrew), go back to the system here rather than staying with malloc
    // for a later use that never comes.
    old.reset();
    database.reset();
    malloc_trim(0);
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.reading = false;
    }
    l.changed.notify_all();
}

// Begins a reading of the database; the mutex is held.
void BeginReading()
{
    PackageLookup &l = g_lookup;
    // A thread that read before has handed its index over and only returns.
    if (l.reader.joinable())
        l.reader.join();
    l.reading = true;
    l.waitUntil = Clock::now() + l.wait;
    try {
        l.reader = std::thread(ReadIndex, l.root, l.generation.load(), l.toldRefused);
    } catch (const std::system_error &) {
        l.reading = false;  // no thread to be had: nothing is described
    }
}

// Whether the index answers for the database as it stands. When it does not,
// begins reading it (one reading for each question at most) and waits for
// that, until the reading's time to wait is over. The mutex is held.
bool IndexIsReady(std::unique_lock<std::mutex> &lock)
{
    PackageLookup &l = g_lookup;
    bool begun = false;
    for (;;) {
        if (l.ready && l.ready->Current())
            return true;
        if (!l.reading) {
            if (begun || l.ending)
                return false;
            BeginReading();
            if (!l.reading)
                return false;
            begun = true;
        }
        if (Clock::now() >= l.waitUntil)
            return false;
        l.changed.wait_until(lock, l.waitUntil);
    }
}

}  // namespace

void SetPackageRoot(const std::string &root)
{
    PackageLookup &l = g_lookup;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.root = root;
        l.generation++;
        l.ready.reset();
        l.toldRefused = false;
    }
    l.changed.notify_all();
}

bool LoadPackageBlock(const char *path, std::vector<std::uint8_t> *block)
{
    PackageAnswer answer;
    {
        std::unique_lock<std::mutex> lock(g_lookup.mutex);
        if (!IndexIsReady(lock) || !g_lookup.ready->Answer(path, &answer))
            return false;
    }
    BuildPackageBlock(answer.description, answer.version, block);
    return true;
}

void SetPackageIndexWait(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> lock(g_lookup.mutex);
    g_lookup.wait = wait;
}

void HoldPackageIndexReading(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(g_lookup.mutex);
        g_lookup.held = hold;
    }
    g_lookup.changed.notify_all();
}

void WaitForHeldReading()
{
    std::unique_lock<std::mutex> lock(g_lookup.mutex);
    g_lookup.changed.wait(lock, [] { return g_lookup.paused || !g_lookup.held; });
}

void WaitForPackageIndex()
{
    std::unique_lock<std::mutex> lock(g_lookup.mutex);
    g_lookup.changed.wait(lock, [] { return !g_lookup.reading; });
    // Its thread only returns now: gone after this, so a test may fork.
    if (g_lookup.reader.joinable())
        g_lookup.reader.join();
}

}  // namespace version
