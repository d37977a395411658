// How MessageBoxA is served. Every box is written to standard error first
// (so a death test can match it), then answered by the test hook when one is
// set, else drawn by the presenter the dialog manager installs, else (no
// window system yet) answered with its default button.
#ifndef VINDREL_PLATFORM_UI_MESSAGEBOX_HOOKS_H
#define VINDREL_PLATFORM_UI_MESSAGEBOX_HOOKS_H

#include "platform/win32.h"

#include <functional>
#include <string>

namespace vdplat {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Tests: answer (and record) every box; an empty function removes the hook.
using MessageBoxAnswerHook = std::function<int(const MessageBoxCall &)>;
void SetMessageBoxAnswerHook(MessageBoxAnswerHook hook);

// The dialog manager: draws a box and runs its loop.
using MessageBoxPresenter = int (*)(const MessageBoxCall &);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The answer a box gives without a user: OK, or Yes/No's "No" (the safe one).
int DefaultMessageBoxAnswer(UINT type);

}  // namespace vdplat

#endif
