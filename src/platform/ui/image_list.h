// Image lists: an HIMAGELIST is an opaque number naming one list of icons of
// one size. The lists live as long as the process, as the program's one list
// does.
#ifndef VINDREL_PLATFORM_UI_IMAGE_LIST_H
#define VINDREL_PLATFORM_UI_IMAGE_LIST_H

#include "platform/win32.h"

#include <QIcon>

namespace vdplat::ui {

// The icon at `index` of a list; null icon for an unknown list or index.
QIcon ImageListIcon(HIMAGELIST list, int index);
// The size a list's images are drawn at.
QSize ImageListSize(HIMAGELIST list);

}  // namespace vdplat::ui

#endif
