/*
 * Runs nested Qt event loops for modal dialogs and boxes, keeping a stack of open frames, a queue
 * of test actions and a test watchdog. RunModalLoop pushes its frame, schedules at most one queued
 * action and the watchdog, then runs fresh QEventLoops until `done` holds. WakeLoop quits the
 * current one so `done` is checked again.
 */
#include "platform/ui/modal_loop.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <deque>

namespace vdplat::ui {

namespace {
std::vector<LoopFrame *> g_openLoops;
std::deque<std::function<void()>> g_pendingActions;
int g_watchdogMilliseconds = 0;
int g_watchdogFirings = 0;
}  // namespace

void RunModalLoop(LoopFrame &frame, const std::function<bool()> &done)
{
    g_openLoops.push_back(&frame);
    // Timers owned here die with this call, so they never act on a loop
    // that has ended.
    QTimer actionTimer;
    QTimer watchdog;
    // Only the front action is taken, so each further queued action waits for a later loop; the
    // zero timer makes it run from inside this loop once it spins.
    if (!g_pendingActions.empty()) {
        std::function<void()> action = std::move(g_pendingActions.front());
        g_pendingActions.pop_front();
        actionTimer.setSingleShot(true);
        QObject::connect(&actionTimer, &QTimer::timeout, [action] { action(); });
        actionTimer.start(0);
    }
    if (g_watchdogMilliseconds > 0) {
        watchdog.setSingleShot(true);
        // A frame without forceEnd is only logged, and its loop keeps running; being single-shot,
        // the watchdog fires at most once per loop.
        QObject::connect(&watchdog, &QTimer::timeout, [&frame] {
            ++g_watchdogFirings;
            std::fprintf(stderr, "[modal loop] still open after %d ms: ended without a user\n",
                         g_watchdogMilliseconds);
            if (frame.forceEnd)
                frame.forceEnd();
        });
        watchdog.start(g_watchdogMilliseconds);
    }
    // `done` is checked before the first exec, so a frame that is already done returns at once.
    while (!done()) {
        QEventLoop loop;
        frame.loop = &loop;
        loop.exec();
        frame.loop = nullptr;
    }
    // Popping the back relies on nested loops returning innermost first.
    g_openLoops.pop_back();
}

void WakeLoop(LoopFrame *frame)
{
    if (frame != nullptr && frame->loop != nullptr)
        frame->loop->exit();
}

const std::vector<LoopFrame *> &OpenLoops()
{
    return g_openLoops;
}

void QueueLoopAction(std::function<void()> action)
{
    g_pendingActions.push_back(std::move(action));
}

int PendingLoopActionCount()
{
    return static_cast<int>(g_pendingActions.size());
}

void ClearLoopActions()
{
    g_pendingActions.clear();
}

void SetLoopWatchdogMilliseconds(int milliseconds)
{
    g_watchdogMilliseconds = milliseconds;
}

int LoopWatchdogFirings()
{
    return g_watchdogFirings;
}

}  // namespace vdplat::ui
