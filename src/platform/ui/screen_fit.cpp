#include "platform/ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace vdplat::ui {

namespace {

// How much of the title bar, across, must lie on a screen to be grabbed.
constexpr int kGrip = 40;
// The least title bar height counted: before a window shows, the window
// manager may not have told its frame yet.
constexpr int kLeastTitle = 20;

long long OverlapArea(const QRect &a, const QRect &b)
{
    QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// From a point to the nearest point of a rectangle, in city-block steps.
long long Distance(const QPoint &point, const QRect &rect)
{
    long long dx = 0, dy = 0;
    if (point.x() < rect.left())
        dx = rect.left() - point.x();
    else if (point.x() > rect.right())
        dx = point.x() - rect.right();
    if (point.y() < rect.top())
        dy = rect.top() - point.y();
    else if (point.y() > rect.bottom())
        dy = point.y() - rect.bottom();
    return dx + dy;
}

const QRect &HomeScreen(const QRect &outer, const std::vector<QRect> &screens)
{
    const QRect *best = &screens.front();
    long long bestArea = 0;
    for (const QRect &screen : screens)
        if (long long area = OverlapArea(outer, screen); area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    if (bestArea > 0)
        return *best;
    long long bestDistance = LLONG_MAX;
    for (const QRect &screen : screens)
        if (long long distance = Distance(outer.topLeft(), screen); distance < bestDistance) {
            best = &screen;
            bestDistance = distance;
        }
    return *best;
}

// std::clamp with a range that may be empty on a screen smaller than a grip.
int ClampInto(int value, int low, int high)
{
    return std::clamp(value, low, std::max(low, high));
}

int GripOf(const QRect &outer)
{
    return std::min(outer.width(), kGrip);
}

// The title bar lies wholly on the screen's height and a grip's width of it
// across the screen.
bool TitleBarOn(const QRect &outer, int titleHeight, const QRect &screen)
{
    if (outer.top() < screen.top() || outer.top() + titleHeight > screen.top() + screen.height())
        return false;
    long long left = std::max<long long>(outer.left(), screen.left());
    long long right = std::min<long long>(static_cast<long long>(outer.left()) + outer.width(),
                                          static_cast<long long>(screen.left()) + screen.width());
    int grip = GripOf(outer);
    if (grip > 0)
        return right - left >= grip;
    return outer.left() >= screen.left() && outer.left() < screen.left() + screen.width();
}

}  // namespace

QRect FitToScreens(const QRect &outer, int titleHeight, const std::vector<QRect> &screens)
{
    if (screens.empty())
        return outer;
    const QRect &home = HomeScreen(outer, screens);
    QRect fitted(outer.topLeft(), QSize(std::clamp(outer.width(), 0, home.width()),
                                        std::clamp(outer.height(), 0, home.height())));
    int title = std::clamp(std::max(titleHeight, kLeastTitle), 0, fitted.height());
    for (const QRect &screen : screens)
        if (TitleBarOn(fitted, title, screen))
            return fitted;
    // Out of reach: wholly onto the screen it lies on or nearest, as a
    // window left on a screen that is gone comes back.
    int left = ClampInto(fitted.left(), home.left(), home.left() + home.width() - fitted.width());
    int top = ClampInto(fitted.top(), home.top(), home.top() + home.height() - fitted.height());
    fitted.moveTopLeft(QPoint(left, top));
    return fitted;
}

namespace {

std::vector<QRect> CurrentScreens()
{
    std::vector<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.push_back(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back(screen->availableGeometry());
    return screens;
}

}  // namespace

QRect FitToCurrentScreens(const QRect &outer, int titleHeight)
{
    return FitToScreens(outer, titleHeight, CurrentScreens());
}

QRect MoveWhollyOnto(const QRect &outer, const QRect &area)
{
    if (area.isEmpty())
        return outer;
    int left = ClampInto(outer.left(), area.left(), area.left() + area.width() - outer.width());
    int top = ClampInto(outer.top(), area.top(), area.top() + area.height() - outer.height());
    return QRect(QPoint(left, top), outer.size());
}

QRect MoveWhollyOntoCurrentScreens(const QRect &outer)
{
    std::vector<QRect> screens = CurrentScreens();
    return screens.empty() ? outer : MoveWhollyOnto(outer, HomeScreen(outer, screens));
}

}  // namespace vdplat::ui
