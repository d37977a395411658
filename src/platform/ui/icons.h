// Icons: LoadIconA draws the program's SVG icons through Qt SVG. An HICON
// is an opaque number naming one loaded icon; loading the same icon again
// answers the same handle, as a shared icon does on Windows.
#ifndef VINDREL_PLATFORM_UI_ICONS_H
#define VINDREL_PLATFORM_UI_ICONS_H

#include "platform/win32.h"

#include <QIcon>
#include <QPixmap>

namespace vdplat::ui {

// The icon behind a handle, or null for an unknown one.
const QIcon *IconFromHandle(HICON icon);
// The pixmap of an icon resource at a square size; null pixmap when the
// resource is unknown or does not draw.
QPixmap RenderIconResource(int id, int size);
// The icon resource a control's text names ("1", "#1"); 0 when none.
int IconIdFromName(const char *name);

}  // namespace vdplat::ui

#endif
