// What a control tells its parent of the left button: NM_CLICK when the
// button comes up, NM_DBLCLK on the press that makes a double-click. The
// release that ends a double-click was told as the double-click, not again.
#ifndef VINDREL_PLATFORM_UI_CLICK_NOTICES_H
#define VINDREL_PLATFORM_UI_CLICK_NOTICES_H

#include "platform/win32.h"

#include <QMouseEvent>
#include <utility>

namespace vdplat::ui {

class ClickNotices {
public:
    // The notice a mouse event gives, or 0 for none.
    UINT noticeFor(const QMouseEvent &event)
    {
        if (event.button() != Qt::LeftButton)
            return 0;
        if (event.type() == QEvent::MouseButtonRelease)
            return std::exchange(releaseEndsDoubleClick_, false) ? 0 : NM_CLICK;
        if (event.type() == QEvent::MouseButtonDblClick) {
            releaseEndsDoubleClick_ = true;
            return NM_DBLCLK;
        }
        return 0;
    }

private:
    bool releaseEndsDoubleClick_ = false;
};

}  // namespace vdplat::ui

#endif
