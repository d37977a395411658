// Stand-ins for the three window calls SaveSettings makes, so the unit tests
// link before the window layer exists. They answer as the layer does for a
// window that does not exist. Delete this file once src/platform/ui defines
// IsWindow, SendMessageA and GetWindowPlacement (the linker will then report
// them defined twice).
#include "platform/win32.h"

BOOL WINAPI IsWindow(HWND hWnd)
{
    (void)hWnd;
    return FALSE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    (void)hWnd, (void)Msg, (void)wParam, (void)lParam;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl)
{
    (void)hWnd, (void)lpwndpl;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}
