#include "platform/ui/layer_start.h"

#include "platform/kernel/elevation.h"
#include "platform/ui/child_wait.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox_presenter.h"

#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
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

// How the hint names the program; set from argv[0] when the layer starts.
std::string g_commandToStart = "vindrel";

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

namespace {
bool SameFile(const std::string &path, const char *other)
{
    struct stat a, b;
    return stat(path.c_str(), &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string RunningExecutable()
{
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 && static_cast<size_t>(length) < sizeof buffer ? std::string(buffer, static_cast<size_t>(length))
                                                                     : std::string();
}

// The first program named `name` on the PATH, as a shell looks for it (an
// empty entry is the current folder); empty when there is none.
std::string FoundOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t from = 0;;) {
        std::size_t end = folders.find(':', from);
        std::string folder = folders.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        from = end + 1;
    }
}

// One word for a shell: as it is when it holds nothing a shell reads
// specially, else in single quotes. Control bytes become '?', keeping the
// hint one line.
std::string ShellWord(const std::string &word)
{
    bool plain = !word.empty();
    std::string shown;
    for (char c : word) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
        if (!std::isalnum(byte) && std::strchr("_@%+=:,./-", c) == nullptr)
            plain = false;
        shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return plain ? shown : "'" + shown + "'";
}
}  // namespace

std::string CommandToStart(const char *argv0)
{
    std::string named = argv0 != nullptr ? argv0 : "";
    std::string path;
    if (named.find('/') == std::string::npos) {
        // Found on the PATH by a shell: the name alone starts it again.
        std::string found = named.empty() ? std::string() : FoundOnPath(named);
        if (!found.empty() && SameFile(found, "/proc/self/exe"))
            return ShellWord(named);
    } else if (named.front() == '/') {
        path = named;
    } else if (char *folder = getcwd(nullptr, 0)) {
        while (named.compare(0, 2, "./") == 0)
            named.erase(0, 2);
        path = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + named;
        std::free(folder);
    }
    // A name that is not this program (a caller may pass any argv[0]): the
    // executable itself.
    if (path.empty() || !SameFile(path, "/proc/self/exe"))
        path = RunningExecutable();
    return path.empty() ? std::string("vindrel") : ShellWord(path);
}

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
    const std::string remedy =
        "start it from a desktop session, or under a virtual display: xvfb-run -a " + g_commandToStart;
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
    g_commandToStart = CommandToStart(argc > 0 ? argv[0] : nullptr);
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
