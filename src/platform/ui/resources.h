// The compiled form of res/vindrel.rc: what our resource compiler writes
// (as a generated .cpp) and the dialog manager reads. Texts are UTF-8, as in
// the script.
#ifndef VINDREL_PLATFORM_UI_RESOURCES_H
#define VINDREL_PLATFORM_UI_RESOURCES_H

#include "platform/win32.h"

namespace vdplat {

enum class ControlClass { Static, Button, ListBox, Edit, ComboBox, Custom };

struct ControlTemplate {
    ControlClass controlClass;
    const char *className;  // as written in the script ("STATIC", "BUTTON", ...)
    const char *text;       // caption, or the icon's name for SS_ICON statics
    int id;                 // -1 when the script gives none (IDC_STATIC)
    int x, y, cx, cy;       // dialog units
    DWORD style;            // full style, WS_CHILD | WS_VISIBLE included
    DWORD exStyle;
};

struct DialogTemplate {
    int id;
    const char *caption;
    DWORD style;
    DWORD exStyle;
    int x, y, cx, cy;  // dialog units; cx and cy give the client area
    int menuId;        // 0 when none
    const char *fontName;
    int fontPointSize;
    const ControlTemplate *controls;
    int controlCount;
};

struct MenuItemTemplate {
    int depth;         // 0 for the bar's popups, 1 for their items, ...
    bool isPopup;
    bool isSeparator;
    const char *text;  // with '&' marking the mnemonic
    int command;       // 0 for popups and separators
};

struct MenuTemplate {
    int id;
    const MenuItemTemplate *items;  // in script order, depth-first
    int itemCount;
};

struct IconResource {
    int id;
    const char *file;        // path as written in the script, relative to res/
    const char *svg;         // the file's contents, embedded at build time
    unsigned long svgLength;
};

// Lookups over the compiled tables; null when the number is unknown.
const DialogTemplate *FindDialogTemplate(int id);
const MenuTemplate *FindMenuTemplate(int id);
const IconResource *FindIconResource(int id);

// The whole tables, for tests and the screenshot tool.
extern const DialogTemplate *const g_dialogTemplates[];
extern const int g_dialogTemplateCount;
extern const MenuTemplate *const g_menuTemplates[];
extern const int g_menuTemplateCount;
extern const IconResource g_iconResources[];
extern const int g_iconResourceCount;

}  // namespace vdplat

#endif
