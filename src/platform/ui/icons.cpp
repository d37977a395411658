/*
 * LoadIconA turns an integer icon resource into a QIcon by drawing its SVG at six square sizes. It
 * stores the icon in one process-wide table under a handle counted up from kFirstIcon and records
 * the resource id, so later loads return that same handle. IconFromHandle reads that table back,
 * and nothing here removes entries.
 */
#include "platform/ui/icons.h"

#include "platform/ui/resources.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <map>

namespace vdplat::ui {

namespace {
constexpr std::uintptr_t kFirstIcon = 0x30010;

struct IconTable {
    std::map<int, HICON> byResource;
    std::map<std::uintptr_t, QIcon> icons;
    std::uintptr_t next = kFirstIcon;
};
IconTable &Icons()
{
    static IconTable table;
    return table;
}

QPixmap RenderSvg(const IconResource &resource, int size)
{
    QSvgRenderer renderer(QByteArray(resource.svg, static_cast<qsizetype>(resource.svgLength)));
    if (!renderer.isValid())
        return QPixmap();
    QPixmap pixmap(size, size);
    // Cleared first so that the parts the SVG leaves undrawn stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}
}  // namespace

const QIcon *IconFromHandle(HICON icon)
{
    auto found = Icons().icons.find(reinterpret_cast<std::uintptr_t>(icon));
    return found == Icons().icons.end() ? nullptr : &found->second;
}

QPixmap RenderIconResource(int id, int size)
{
    const IconResource *resource = FindIconResource(id);
    if (resource == nullptr || resource->svg == nullptr || size <= 0)
        return QPixmap();
    return RenderSvg(*resource, size);
}

int IconIdFromName(const char *name)
{
    if (name == nullptr)
        return 0;
    if (*name == '#')
        ++name;
    char *end = nullptr;
    long id = std::strtol(name, &end, 10);
    // Accepts only a whole decimal number in 1..65535, with an optional leading '#': "#12" gives
    // 12, while "12a", "0" and "70000" each give 0.
    if (end == name || *end != '\0' || id <= 0 || id > 0xFFFF)
        return 0;
    return static_cast<int>(id);
}

}  // namespace vdplat::ui

using namespace vdplat::ui;

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
{
    (void)hInstance;
    if (lpIconName == nullptr || !IS_INTRESOURCE(lpIconName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(lpIconName));
    IconTable &table = Icons();
    auto known = table.byResource.find(id);
    if (known != table.byResource.end())
        return known->second;
    QIcon icon;
    // Stops at the first size that does not draw; an unknown resource fails at 16 and leaves the
    // icon null, which gives the error below.
    for (int size : {16, 20, 24, 32, 48, 64}) {
        QPixmap pixmap = RenderIconResource(id, size);
        if (pixmap.isNull())
            break;
        icon.addPixmap(pixmap);
    }
    if (icon.isNull()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HICON handle = reinterpret_cast<HICON>(table.next);
    table.icons[table.next] = icon;
    // Handles step by 0x10, so the first two icons loaded get 0x30010 and 0x30020.
    table.next += 0x10;
    table.byResource[id] = handle;
    return handle;
}
