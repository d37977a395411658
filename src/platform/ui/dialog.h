// A dialog made from a template: a top-level frame holding an optional menu
// bar above a client area of exactly the template's size, the controls laid
// out in dialog units, and the dialog procedure that hears about it all.
// All dialogs share one class, whose icon (SetClassLongPtrA) is kept here.
#ifndef VINDREL_PLATFORM_UI_DIALOG_H
#define VINDREL_PLATFORM_UI_DIALOG_H

#include "platform/ui/fonts.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

#include <QMargins>
#include <map>
#include <optional>

class QAction;
class QMenuBar;

namespace vdplat::ui {

class DialogFrame;

class DialogWindow : public Window {
public:
    // Null when a control cannot be made (last error set). Not yet shown;
    // WM_INITDIALOG not yet sent.
    static DialogWindow *Create(const DialogTemplate &dialogTemplate, const MenuTemplate *menu, Window *owner,
                                DLGPROC proc);
    ~DialogWindow() override;

    QWidget *widget() const override;
    QWidget *clientWidget() const override { return client_; }
    DialogWindow *asDialog() override { return this; }
    QMenuBar *menuBar() const { return menuBar_; }
    QAction *menuAction(int command) const;

    // The dialog procedure; 0 when there is none.
    INT_PTR callProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Every message goes to the procedure first; what it leaves (answers 0
    // to) gets the dialog manager's default handling.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool &handled) override;
    // What the keyboard and the close box send.
    void pressEnter();
    void pressEscape();
    void closeBox();

    // WM_SIZE from now on, whenever the client area's size or state changes.
    void startSizeReports();
    void reportClientSize();
    // Lays the menu bar and client area into the frame's current size.
    void layoutFrame();
    int menuHeightFor(int width) const;

    // The least size of the frame's inside: wide enough for the menu bar on
    // one line (and never under a caption's least width), tall enough for the
    // menu bar and a status bar. A window is never made smaller, so that its
    // menu, caption and status bar stay usable.
    QSize leastInnerSize() const;

    // The outer rectangle the program set, kept so that what it reads back
    // is what it wrote while nothing else moved the window. Its size is
    // taken up to the least size.
    void placeFrame(const QRect &outer, bool move, bool resize);
    QRect outerRect() const;
    QRect normalOuterRect() const;
    QMargins frameMargins() const;
    void frameMoved();

    void applyClassIcon();

    // Modal state: EndDialog marks, the dialog's own loop ends it.
    bool ended = false;
    INT_PTR result = 0;
    bool inModalLoop = false;

protected:
    void showText(bool fromTemplate) override;

private:
    DialogWindow() = default;
    DialogFrame *frame_ = nullptr;
    QWidget *client_ = nullptr;
    QMenuBar *menuBar_ = nullptr;
    std::map<int, QAction *> menuActions_;
    DLGPROC proc_ = nullptr;
    BaseUnits units_{1, 1};
    bool sizeReports_ = false;
    std::optional<std::pair<UINT, QSize>> lastReported_;
    struct PlacementMemo {
        QRect outer;           // as set, after clamping
        QRect geometryAfter;   // the frame's inner geometry right after
        QMargins marginsUsed;  // the frame margins known then
        bool refitted = false;
    };
    std::optional<PlacementMemo> memo_;
    bool fixedSize_ = false;
    int menuOneLineWidth_ = 0;
};

}  // namespace vdplat::ui

#endif
