// The report-style list view ("SysListView32"): a Qt tree view over a model
// the layer owns. Items hold a parameter, an image and, per column, either a
// text or "ask the parent" (LPSTR_TEXTCALLBACKA); texts are asked for only
// when a cell is shown, with LVN_GETDISPINFOA sent synchronously to the
// parent. Qt's own sorting is off: a header click only tells the parent.
#ifndef VINDREL_PLATFORM_UI_LIST_VIEW_H
#define VINDREL_PLATFORM_UI_LIST_VIEW_H

#include "platform/ui/window.h"

#include <QString>

class QTreeView;

namespace vdplat::ui {

// Registers "SysListView32" (once).
void RegisterListViewClass();

// For tests and the screenshot tool: the view widget behind a list view
// handle (null for anything else), a cell's shown text, a row's icon.
QTreeView *ListViewWidget(HWND list);
QString ListViewCellText(HWND list, int row, int column);
QIcon ListViewRowIcon(HWND list, int row);

}  // namespace vdplat::ui

#endif
