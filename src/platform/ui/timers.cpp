/*
 * Implements Win32 SetTimer and KillTimer on Qt timers. Each (window, id) key in one process-wide
 * table owns a QTimer parented to the application. The timer's timeout calls FireTimerNow, which
 * runs the stored TIMERPROC or, with none, sends WM_TIMER to the window. The first SetTimer hooks
 * KillTimersOf into window destruction, so a destroyed window's timers stop and leave the table.
 * Timers with no window get ids counted up from kFirstFreeId. Drop is the one way entries leave
 * the table.
 */
#include "platform/ui/timers.h"

#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <map>
#include <utility>

namespace vdplat::ui {

namespace {
// Windows' shortest and longest periods.
constexpr UINT kMinimumPeriod = 10;
// The largest int, so the cast for QTimer::start keeps the clamped period unchanged.
constexpr UINT kMaximumPeriod = 0x7FFFFFFF;
// Ids handed out for timers that belong to no window.
constexpr UINT_PTR kFirstFreeId = 0x7F00;

// A null proc means the tick goes to the window as WM_TIMER.
struct Entry {
    QTimer *timer;
    TIMERPROC proc;
};
using Key = std::pair<std::uintptr_t, UINT_PTR>;

// Keyed by handle value and id, so the same id on two windows makes two timers.
struct TimerTable {
    std::map<Key, Entry> timers;
    UINT_PTR nextFreeId = kFirstFreeId;
};
TimerTable &Timers()
{
    static TimerTable table;
    return table;
}
Key KeyOf(HWND window, UINT_PTR id)
{
    return {reinterpret_cast<std::uintptr_t>(window), id};
}

// deleteLater rather than delete, since the QTimer may still be inside its own timeout; the entry
// leaves the table at once.
void Drop(std::map<Key, Entry>::iterator entry)
{
    // The timer may be the one whose tick is running right now.
    entry->second.timer->stop();
    entry->second.timer->deleteLater();
    Timers().timers.erase(entry);
}

// A window going away takes its timers with it.
void KillTimersOf(HWND window)
{
    auto &timers = Timers().timers;
    for (auto entry = timers.begin(); entry != timers.end();) {
        // The next iterator is taken before Drop, because erase invalidates the current one.
        auto next = std::next(entry);
        if (entry->first.first == reinterpret_cast<std::uintptr_t>(window))
            Drop(entry);
        entry = next;
    }
}

DWORD TickCount()
{
    // Counts milliseconds from the first call; the cast to DWORD keeps the low 32 bits.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return static_cast<DWORD>(started.elapsed());
}
}  // namespace

bool FireTimerNow(HWND window, UINT_PTR id)
{
    auto found = Timers().timers.find(KeyOf(window, id));
    if (found == Timers().timers.end())
        return false;
    // Copied out first: the proc may kill this timer, which erases the entry.
    TIMERPROC proc = found->second.proc;
    if (proc != nullptr)
        proc(window, WM_TIMER, id, TickCount());
    else
        SendMessageA(window, WM_TIMER, id, 0);
    return true;
}

bool HasTimer(HWND window, UINT_PTR id)
{
    return Timers().timers.count(KeyOf(window, id)) != 0;
}

}  // namespace vdplat::ui

using namespace vdplat::ui;

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    // A non-null handle that names no window fails, with FromHandle's last error set.
    if (hWnd != nullptr && FromHandle(hWnd) == nullptr)
        return 0;
    if (QCoreApplication::instance() == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // From the first timer on, a destroyed window's timers go with it.
    WhenWindowDestroyed(KillTimersOf);
    TimerTable &table = Timers();
    UINT_PTR id = nIDEvent;
    if (hWnd == nullptr) {
        // A timer of no window gets an id of its own, as on Windows.
        id = table.nextFreeId++;
    }
    // Periods are clamped: 0 becomes 10, 250 stays 250.
    UINT period = uElapse < kMinimumPeriod ? kMinimumPeriod : (uElapse > kMaximumPeriod ? kMaximumPeriod : uElapse);
    auto existing = table.timers.find(KeyOf(hWnd, id));
    // Setting a key that already exists swaps the proc and restarts the same QTimer; no second
    // timer is made.
    if (existing != table.timers.end()) {
        existing->second.proc = lpTimerFunc;
        existing->second.timer->start(static_cast<int>(period));
        // A window's timer returns its id, or 1 when the id is 0; a windowless one returns the id
        // it was given.
        return hWnd != nullptr ? (id != 0 ? id : 1) : id;
    }
    QTimer *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    // Captures the key, not the entry, so each tick looks the timer up again and does nothing once
    // it is gone.
    QObject::connect(timer, &QTimer::timeout, [hWnd, id] { FireTimerNow(hWnd, id); });
    table.timers[KeyOf(hWnd, id)] = Entry{timer, lpTimerFunc};
    timer->start(static_cast<int>(period));
    return hWnd != nullptr ? (id != 0 ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    auto found = Timers().timers.find(KeyOf(hWnd, uIDEvent));
    if (found == Timers().timers.end()) {
        // An unknown key fails with ERROR_INVALID_PARAMETER.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Drop(found);
    return TRUE;
}
