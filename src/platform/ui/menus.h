// Menu bars from menu templates: '&' marks each mnemonic as on Windows, and
// picking an item sends its command number.
#ifndef VINDREL_PLATFORM_UI_MENUS_H
#define VINDREL_PLATFORM_UI_MENUS_H

#include "platform/ui/resources.h"

#include <functional>
#include <map>

class QAction;
class QMenuBar;
class QWidget;

namespace vdplat::ui {

// `onCommand` hears each picked item's command; `actions` receives each
// command's action.
QMenuBar *BuildMenuBar(const MenuTemplate &menu, QWidget *parent, std::function<void(int)> onCommand,
                       std::map<int, QAction *> &actions);

}  // namespace vdplat::ui

#endif
