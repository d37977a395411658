/*
 * Builds a Qt menu bar, drawn in the window rather than handed to a native menu bar, from a flat
 * depth-first menu template. A stack of open popups decides which popup each item goes into. Every
 * command item's action is wired to `onCommand` and stored in the caller's map.
 */
#include "platform/ui/menus.h"

#include "platform/ui/text.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

namespace vdplat::ui {

QMenuBar *BuildMenuBar(const MenuTemplate &menu, QWidget *parent, std::function<void(int)> onCommand,
                       std::map<int, QAction *> &actions)
{
    QMenuBar *bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false);
    // open[d] is the popup that items of depth d + 1 go into.
    std::vector<QMenu *> open;
    for (int i = 0; i < menu.itemCount; ++i) {
        const MenuItemTemplate &item = menu.items[i];
        int depth = item.depth < 0 ? 0 : item.depth;
        // Dropping popups at this depth or deeper makes the stack hold only this item's ancestors:
        // after File(0), Open(1), Edit(0), the stack is [File] for Open and then shrinks to []
        // before Edit is pushed.
        if (static_cast<int>(open.size()) > depth)
            open.resize(depth);
        // Depth 0 always goes on the bar itself; when depth jumps past the stack, the item goes
        // into the last open popup.
        QMenu *into = open.empty() || depth == 0 ? nullptr : open.back();
        QString text = DisplayText(item.text != nullptr ? item.text : "");
        if (item.isSeparator) {
            if (into != nullptr)
                into->addSeparator();
            else
                bar->addSeparator();
        } else if (item.isPopup) {
            QMenu *popup = into != nullptr ? into->addMenu(text) : bar->addMenu(text);
            open.push_back(popup);
        } else {
            QAction *action = into != nullptr ? into->addAction(text) : bar->addAction(text);
            int command = item.command;
            // The command is copied into the lambda, and the bar is the connection's context, so
            // the connection ends when the bar is destroyed.
            QObject::connect(action, &QAction::triggered, bar, [onCommand, command] { onCommand(command); });
            // A command number used twice keeps only its last action in the map, though both items
            // still send the command.
            actions[command] = action;
        }
    }
    return bar;
}

}  // namespace vdplat::ui
