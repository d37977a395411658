// vdsup: the inventory (process table, classification, modules, heaps),
// the process list view, display texts, version strings, settings and the
// fatal reporter.
#include "vindrel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ===========================================================================
// Process-wide state
// ===========================================================================
BOOL g_isNtFamily = FALSE;
HWND g_hMain = nullptr;
HWND g_hList = nullptr;
HWND g_hStatus = nullptr;
HINSTANCE g_hInstance = nullptr;
INT g_lastProcessCount = 0;
CHAR g_scratch[SCRATCH_CHARS];
ProcessTable g_processTable;
ModuleTable g_moduleTable;
WindowSettings g_settings;
SortKey &g_sortKey = g_settings.sortKey;

// ===========================================================================
// Fatal reporter
// ===========================================================================

// ===========================================================================
// Process table and capture
// ===========================================================================

// ===========================================================================
// Classification
// ===========================================================================

// ===========================================================================
// Modules and heaps
// ===========================================================================

// ===========================================================================
// Display texts
// ===========================================================================

// ===========================================================================
// Dialog texts
// ===========================================================================
void SetItemText(HWND dialog, INT control, LPCSTR text)
{
    // A number that names no control changes nothing.
    HWND item = GetDlgItem(dialog, control);
    if (item != nullptr)
        SetWindowTextA(item, text);
}

// ===========================================================================
// Version strings
// ===========================================================================

// ===========================================================================
// Settings
// ===========================================================================

// ===========================================================================
// Process list view
// ===========================================================================
