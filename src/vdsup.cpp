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

#include <bit>

// The block is stored as it lies in memory: eight 32-bit integers, which the
// stored form wants little-endian.
static_assert(std::endian::native == std::endian::little, "the settings block is stored as it lies in memory");

static const CHAR c_settingsKey[] = "Software\\Brannor\\Vindrel";
static const CHAR c_settingsValue[] = "Settings";

void ApplyDefaultSettings(void)
{
    g_settings.columnWidth[0] = 162;
    g_settings.columnWidth[1] = 80;
    g_settings.columnWidth[2] = 56;
    g_settings.left = 200;
    g_settings.top = 200;
    g_settings.width = 312;
    g_settings.height = 422;
    g_settings.sortKey = SORT_BY_KIND;
}

void LoadSettings(void)
{
    HKEY key;
    DWORD size = sizeof(WindowSettings);
    LSTATUS status;

    // A stored value shorter than the block fills only its leading fields;
    // the rest stay zero.
    memset(&g_settings, 0, sizeof(WindowSettings));
    if (RegCreateKeyA(HKEY_CURRENT_USER, c_settingsKey, &key) != ERROR_SUCCESS) {
        ApplyDefaultSettings();
        return;
    }
    status = RegQueryValueExA(key, c_settingsValue, NULL, NULL, (LPBYTE)&g_settings, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        ApplyDefaultSettings();
}

void WriteSettingsBlock(void)
{
    HKEY key;

    if (RegCreateKeyA(HKEY_CURRENT_USER, c_settingsKey, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, c_settingsValue, 0, REG_BINARY, (const BYTE *)&g_settings, sizeof(WindowSettings));
    RegCloseKey(key);
}

void SaveSettings(void)
{
    WINDOWPLACEMENT placement;
    INT column;

    // What cannot be read now keeps the value the block already holds,
    // rather than storing a zero-sized window or column.
    if (IsWindow(g_hList)) {
        for (column = 0; column < 3; column++)
            g_settings.columnWidth[column] = (INT)SendMessageA(g_hList, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0);
    }
    memset(&placement, 0, sizeof(WINDOWPLACEMENT));
    placement.length = sizeof(WINDOWPLACEMENT);
    if (IsWindow(g_hMain) && GetWindowPlacement(g_hMain, &placement)) {
        g_settings.left = placement.rcNormalPosition.left;
        g_settings.top = placement.rcNormalPosition.top;
        g_settings.width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        g_settings.height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    }
    WriteSettingsBlock();
}


// ===========================================================================
// Process list view
// ===========================================================================
