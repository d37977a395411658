/*
 * Holds the process-wide test hook and presenter and implements MessageBoxA. Each call is logged
 * to standard error, then answered by the hook, the presenter or the default answer, in that
 * order.
 */
#include "platform/ui/messagebox_hooks.h"

#include <cstdio>

namespace vdplat {

namespace {
MessageBoxAnswerHook g_answerHook;
MessageBoxPresenter g_presenter = nullptr;
}  // namespace

void SetMessageBoxAnswerHook(MessageBoxAnswerHook hook)
{
    g_answerHook = std::move(hook);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    g_presenter = presenter;
}

int DefaultMessageBoxAnswer(UINT type)
{
    // Only the button-layout bits count; any layout other than Yes/No and OK/Cancel, Yes/No/Cancel
    // included, answers OK.
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

}  // namespace vdplat

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    // A null text becomes empty and a null caption becomes "Error", so the log and the hooks never
    // see null strings.
    vdplat::MessageBoxCall call{hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType};
    std::fprintf(stderr, "[message box] %s\n%s\n", call.caption.c_str(), call.text.c_str());
    std::fflush(stderr);
    // A set hook wins even when a presenter is installed.
    if (vdplat::g_answerHook)
        return vdplat::g_answerHook(call);
    if (vdplat::g_presenter != nullptr)
        return vdplat::g_presenter(call);
    return vdplat::DefaultMessageBoxAnswer(uType);
}
