// The nested loops of modal dialogs and message boxes. Each open loop is on
// a stack, so tests can find the innermost dialog or box and act inside it.
#ifndef VINDREL_PLATFORM_UI_MODAL_LOOP_H
#define VINDREL_PLATFORM_UI_MODAL_LOOP_H

#include "platform/ui/messagebox_hooks.h"

#include <functional>
#include <vector>

class QEventLoop;
class QMessageBox;

namespace vdplat::ui {

class DialogWindow;

struct LoopFrame {
    DialogWindow *dialog = nullptr;           // a DialogBoxParamA dialog, or
    QMessageBox *box = nullptr;               // a message box
    const MessageBoxCall *boxCall = nullptr;  // and what it was asked
    QEventLoop *loop = nullptr;               // the Qt loop running now
    std::function<void()> forceEnd;           // ends it without a user
};

// Runs loops until `done` holds; `done` becomes true through EndDialog or a
// box's answer, which also quit frame.loop.
void RunModalLoop(LoopFrame &frame, const std::function<bool()> &done);
// Quits the frame's Qt loop so `done` is checked again.
void WakeLoop(LoopFrame *frame);

// Innermost last.
const std::vector<LoopFrame *> &OpenLoops();

// Tests: the next loop to start runs `action` once from inside itself.
void QueueLoopAction(std::function<void()> action);
int PendingLoopActionCount();
void ClearLoopActions();
// Tests: a loop open longer than this is ended without a user (0: never).
void SetLoopWatchdogMilliseconds(int milliseconds);
int LoopWatchdogFirings();

}  // namespace vdplat::ui

#endif
