// vddlg: the entry routine, the main window and the dialog procedures, with
// the small formatters each dialog uses.
#include "vindrel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ===========================================================================
// Entry routine
// ===========================================================================
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nShowCmd;
    g_hInstance = hInstance;
    // The high bit of the version marks the Windows 95 family.
    g_isNtFamily = (GetVersion() & 0x80000000) == 0;
    DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, AboutDialogProc, 0);
    return 0;
}

// ===========================================================================
// Notices
// ===========================================================================
void InfoBox(HWND owner, LPCSTR text)
{
    MessageBoxA(owner, text, "Vindrel", MB_ICONINFORMATION);
}

// ===========================================================================
// Main window
// ===========================================================================

// ===========================================================================
// About dialog
// ===========================================================================
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // The button, Enter, Esc and the close box all just close it.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        EndDialog(dialog, 1);
    return FALSE;
}

// ===========================================================================
// Details dialog
// ===========================================================================

// ===========================================================================
// Modules dialog
// ===========================================================================

// ===========================================================================
// Priority change and termination
// ===========================================================================
