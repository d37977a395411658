#include "platform/ui/layer_start.h"

#include "platform/kernel/elevation.h"
#include "platform/ui/child_wait.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox_presenter.h"

#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace vdplat::ui {

namespace {
bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool StartsWith(const char *value, const char *prefix)
{
    return std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

void SayNoDisplay()
{
    std::fprintf(stderr, "%s\n", NoDisplayMessage().c_str());
    std::fflush(stderr);
}

// A variable's value as part of the one line: control bytes as '?', cut
// when long.
std::string ShownValue(const char *name)
{
    const char *value = std::getenv(name);
    std::string shown = std::string(name) + "=";
    for (const char *at = value; at != nullptr && *at != '\0'; ++at) {
        if (shown.size() >= 100) {
            shown += "...";
            break;
        }
        unsigned char byte = static_cast<unsigned char>(*at);
        shown += byte < 0x20 || byte == 0x7F ? '?' : *at;
    }
    return shown;
}

// While Qt connects to the window system its complaints are held back: if it
// cannot, the user gets our one line instead of Qt's abort.
struct StartupMessages {
    bool starting = false;
    std::vector<std::pair<QtMsgType, std::string>> held;
    QtMessageHandler previous = nullptr;
};
StartupMessages g_startup;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!g_startup.starting) {
        if (g_startup.previous != nullptr)
            g_startup.previous(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        SayNoDisplay();
        _exit(1);
    }
    g_startup.held.emplace_back(type, message.toStdString());
}

void UseDialogLook(QApplication &app)
{
    // The classic look these dialogs were drawn for, the same on every desktop.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        app.setStyle(style);
    app.setPalette(app.style()->standardPalette());
    app.setFont(DialogFont("Tahoma", 8));
}
}  // namespace

bool DisplayNamed()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && (StartsWith(platform, "offscreen") || StartsWith(platform, "minimal")))
        return true;
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

namespace {
// The variable naming the display a Qt platform connects to, or null for a
// platform that names its display some other way.
const char *DisplayVariableOf(const std::string &platform)
{
    if (StartsWith(platform.c_str(), "xcb"))
        return "DISPLAY";
    if (StartsWith(platform.c_str(), "wayland"))
        return "WAYLAND_DISPLAY";
    return nullptr;
}

// The platforms Qt tries, in order: QT_QPA_PLATFORM is a list separated by
// ';', each entry perhaps followed by ':' and options. Unset, Qt tries X.
std::vector<std::string> PlatformsTried()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    std::vector<std::string> tried;
    std::string entry;
    for (const char *at = IsSet("QT_QPA_PLATFORM") ? platform : "xcb";; ++at) {
        if (*at == ';' || *at == '\0') {
            if (!entry.empty())
                tried.push_back(entry);
            entry.clear();
            if (*at == '\0')
                break;
        } else {
            entry += *at;
        }
    }
    return tried;
}
}  // namespace

std::string NoDisplayMessage()
{
    const char *remedy = "start it from a desktop session, or under a virtual display: xvfb-run -a vindrel";
    if (!DisplayNamed())
        return std::string("vindrel: no display to open windows on (DISPLAY and WAYLAND_DISPLAY are unset); ") + remedy;
    // Each display Qt tried, by the variable that names it.
    std::vector<std::string> named;
    for (const std::string &platform : PlatformsTried()) {
        const char *variable = DisplayVariableOf(platform);
        if (variable == nullptr)
            continue;
        std::string shown = IsSet(variable) ? ShownValue(variable) : std::string(variable) + " (unset)";
        if (std::find(named.begin(), named.end(), shown) == named.end())
            named.push_back(shown);
    }
    if (named.empty())
        named.push_back(ShownValue("QT_QPA_PLATFORM"));
    std::string list = named.front();
    for (std::size_t i = 1; i < named.size(); ++i)
        list += (i + 1 == named.size() ? " and " : ", ") + named[i];
    return "vindrel: the " + std::string(named.size() == 1 ? "display named by " : "displays named by ") + list +
           (named.size() == 1 ? " does not answer; " : " do not answer; ") + remedy;
}

void ChooseWaylandInWaylandSessions()
{
    // Qt on its own may take X, through the compositor's X server, in a
    // Wayland session: it goes by XDG_SESSION_TYPE, which not every session
    // sets. A Wayland session gets the program natively, and X when its
    // compositor does not answer.
    if (IsSet("QT_QPA_PLATFORM") || !IsSet("WAYLAND_DISPLAY"))
        return;
    const char *session = std::getenv("XDG_SESSION_TYPE");
    if (session != nullptr && std::strcmp(session, "x11") == 0)
        return;
    setenv("QT_QPA_PLATFORM", IsSet("DISPLAY") ? "wayland;xcb" : "wayland", 1);
}

std::unique_ptr<QApplication> StartUiLayer(int &argc, char **argv)
{
    if (!DisplayNamed()) {
        SayNoDisplay();
        return nullptr;
    }
    ChooseWaylandInWaylandSessions();
    g_startup.starting = true;
    g_startup.previous = qInstallMessageHandler(HoldStartupMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    g_startup.starting = false;
    qInstallMessageHandler(g_startup.previous);
    for (auto &[type, text] : g_startup.held)
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", text.c_str());
    g_startup.held.clear();

    // Qt took the locale from the environment; the program counts on "C".
    std::setlocale(LC_ALL, "C");
    AddBundledFonts();
    UseDialogLook(*app);
    SetMessageBoxPresenter(PresentMessageBox);
    vdplat::SetChildWaiter(WaitForChildInEventLoop);
    return app;
}

}  // namespace vdplat::ui
