// The controls dialog templates use: static texts (left, right, centred),
// icons, push buttons, group boxes and list boxes, each a Window over one Qt
// widget, made through the class table (RegisterWindowClass).
#ifndef VINDREL_PLATFORM_UI_CONTROLS_H
#define VINDREL_PLATFORM_UI_CONTROLS_H

#include "platform/ui/window.h"

namespace vdplat::ui {

// A window over one child widget, which it deletes with itself.
class ControlWindow : public Window {
public:
    explicit ControlWindow(QWidget *widget) : widget_(widget) {}
    ~ControlWindow() override;
    QWidget *widget() const override { return widget_; }

protected:
    QPointer<QWidget> widget_;
};

// Puts a control's widget where, and as, its creation asks: place in the
// parent's client area, shown (WS_VISIBLE), enabled (no WS_DISABLED).
void PlaceWidget(QWidget *widget, const CreateParams &params);

// Registers "STATIC", "BUTTON" and "LISTBOX" (once).
void RegisterBuiltinControls();

}  // namespace vdplat::ui

#endif
