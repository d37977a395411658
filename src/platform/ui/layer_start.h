// Starting the window side of the layer: the Qt application, the C locale
// the program expects, the dialog font and look, the message box presenter.
// The process entry and the window tests start it the same way.
#ifndef VINDREL_PLATFORM_UI_LAYER_START_H
#define VINDREL_PLATFORM_UI_LAYER_START_H

#include <QApplication>
#include <memory>
#include <string>

namespace vdplat::ui {

// Whether the environment names a display Qt can use: X (DISPLAY), Wayland
// (WAYLAND_DISPLAY), or a platform that needs none (offscreen, minimal).
bool DisplayNamed();

// The one line said when there is no display: that none is named, or that
// the ones Qt tried (by QT_QPA_PLATFORM, X when unset) do not answer, and how
// to start the program under a virtual display (CommandToStart of argv[0]).
std::string NoDisplayMessage();

// The program as the user can start it again from where they stand, one word
// for a shell: the path `argv0` started it by, made absolute; its name alone
// when a shell found it on the PATH; the executable's own path when `argv0`
// names something else.
std::string CommandToStart(const char *argv0);

// In a Wayland session (WAYLAND_DISPLAY set, XDG_SESSION_TYPE not x11) with
// no platform asked for, Qt is told to use Wayland, and X after it when
// DISPLAY is set too. StartUiLayer does this before Qt starts.
void ChooseWaylandInWaylandSessions();

// Null, with NoDisplayMessage() on standard error, when there is no display
// or the window system cannot be reached. `argc` must outlive the result.
std::unique_ptr<QApplication> StartUiLayer(int &argc, char **argv);

}  // namespace vdplat::ui

#endif
