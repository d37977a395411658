// The common controls: the list view and the status window classes, made
// known by InitCommonControls as the program expects.
#include "platform/ui/list_view.h"
#include "platform/ui/status_bar.h"

void WINAPI InitCommonControls(void)
{
    vdplat::ui::RegisterListViewClass();
    vdplat::ui::RegisterStatusBarClass();
}

HWND WINAPI CreateStatusWindowA(LONG style, LPCSTR lpszText, HWND hwndParent, UINT wID)
{
    vdplat::ui::RegisterStatusBarClass();
    return CreateWindowExA(0, STATUSCLASSNAMEA, lpszText, static_cast<DWORD>(style), 0, 0, 0, 0, hwndParent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(wID)), nullptr, nullptr);
}
