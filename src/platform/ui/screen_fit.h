// Where a top-level window may go. As Windows does for any top-level
// window, its size stays within a screen's, and at least part of its title
// bar stays on a screen, so a stored rectangle can never make a window too
// big to draw or put it out of reach.
#ifndef VINDREL_PLATFORM_UI_SCREEN_FIT_H
#define VINDREL_PLATFORM_UI_SCREEN_FIT_H

#include <QRect>
#include <vector>

namespace vdplat::ui {

// The outer rectangle `outer` fitted to `screens` (their available areas,
// the primary first): no wider or taller than the screen it lies on most
// (or lies nearest), and, only where its title bar (the top `titleHeight`
// pixels) would not lie on any screen with at least a grip's width of it,
// moved wholly onto that screen. No screens: `outer` as it is.
QRect FitToScreens(const QRect &outer, int titleHeight, const std::vector<QRect> &screens);

// The same over the screens the window system has now.
QRect FitToCurrentScreens(const QRect &outer, int titleHeight);

// Where a new dialog goes: `outer` moved, as little as it takes, to lie
// wholly within `area` (a screen's available area); one wider or taller than
// the area goes to its left or top edge.
QRect MoveWhollyOnto(const QRect &outer, const QRect &area);

// The same onto the screen `outer` lies on most (or lies nearest), of the
// screens the window system has now.
QRect MoveWhollyOntoCurrentScreens(const QRect &outer);

}  // namespace vdplat::ui

#endif
