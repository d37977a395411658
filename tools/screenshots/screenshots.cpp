// Draws every dialog template (with its menu) and the kinds of message box
// the program shows, offscreen, into PNG files: one picture per window.
#include "platform/ui/layer_start.h"
#include "platform/ui/list_view.h"
#include "platform/ui/ui_testing.h"
#include "vindrel.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTreeView>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vt = vdplat::ui::testing;

namespace {

int g_failures = 0;

void Save(const QImage &image, const QString &path)
{
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "screenshots: could not draw %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
}

void DrawTemplates(const QDir &folder)
{
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(1));
    for (int i = 0; i < vdplat::g_dialogTemplateCount; ++i) {
        const vdplat::DialogTemplate *dialogTemplate = vdplat::g_dialogTemplates[i];
        const vdplat::MenuTemplate *menu =
            dialogTemplate->menuId != 0 ? vdplat::FindMenuTemplate(dialogTemplate->menuId) : nullptr;
        HWND dialog = vt::OpenDialogWithoutLoop(dialogTemplate, menu, nullptr, nullptr, 0);
        if (dialog == nullptr) {
            std::fprintf(stderr, "screenshots: template %d does not open\n", dialogTemplate->id);
            ++g_failures;
            continue;
        }
        if (icon != nullptr)
            SetClassLongPtrA(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        Save(vt::RenderWindow(dialog), folder.filePath(QStringLiteral("dialog_%1.png").arg(dialogTemplate->id)));
        DestroyWindow(dialog);
    }
    if (vdplat::g_dialogTemplateCount == 0) {
        std::fprintf(stderr, "screenshots: no dialog templates are built in\n");
        ++g_failures;
    }
}

void DrawBox(const QDir &folder, const char *name, const char *text, const char *caption, UINT type)
{
    QString path = folder.filePath(QStringLiteral("box_%1.png").arg(QString::fromUtf8(name)));
    vt::RunInNextLoop([path] {
        auto box = vt::ActiveMessageBox();
        if (box)
            Save(box->widget->grab().toImage(), path);
        // Esc gives every box its safe answer.
        if (box)
            box->widget->reject();
    });
    MessageBoxA(nullptr, text, caption, type);
}

void ClickRow(QTreeView *view, int row)
{
    view->scrollTo(view->model()->index(row, 0));
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
}

// The main window over this machine's processes, after a click on a shell
// this tool started (/bin/bash, waiting in the open of a FIFO): the status
// bar shows the description the package database gives it. The settings go
// to a temporary folder, so the user's own stored window is left alone.
void DrawMainWindowAfterClick(const QDir &folder)
{
    char pattern[] = "/tmp/vindrel-shots-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "screenshots: no temporary folder for the main window\n");
        ++g_failures;
        return;
    }
    const std::string temp = pattern;
    setenv("XDG_CONFIG_HOME", temp.c_str(), 1);
    const std::string fifo = temp + "/wait";
    pid_t shell = -1;
    if (mkfifo(fifo.c_str(), 0600) == 0) {
        char program[] = "/bin/bash", option[] = "-c", script[] = "read -r line < \"$0\"";
        char *argv[] = {program, option, script, const_cast<char *>(fifo.c_str()), nullptr};
        if (posix_spawn(&shell, program, nullptr, nullptr, argv, environ) != 0)
            shell = -1;
    }
    const QString path = folder.filePath(QStringLiteral("main_status_after_click.png"));
    vt::RunInNextLoop([path, shell] {
        HWND main = vt::ActiveDialog();
        if (main == nullptr)
            return;
        vt::FireTimer(main, ID_REFRESH_TIMER);
        const int rows = static_cast<int>(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = row;
            if (SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
                reinterpret_cast<const ProcessRecord *>(item.lParam)->processId == static_cast<DWORD>(shell))
                ClickRow(vdplat::ui::ListViewWidget(g_hList), row);
        }
        Save(vt::RenderWindow(main), path);
        vt::PressKey(main, Qt::Key_Escape);
    });
    DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (shell > 0) {
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vindrel_screenshots FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    vt::SetLoopWatchdog(10000);
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    DrawTemplates(folder);
    DrawBox(folder, "info", "You haven't selected a process!", "Vindrel", MB_ICONINFORMATION);
    DrawBox(folder, "realtime",
            "Boosting process priority class to realtime can\nresult in system hangup and/or data loss.\n\n"
            "Proceed anyhow?",
            "Dangerous operation", MB_ICONWARNING | MB_YESNO);
    DrawBox(folder, "fatal", "Cause: No more files.\nFile: vdsup.cpp\nLine: 120", "Error: Error", MB_ICONERROR);
    DrawBox(folder, "nt", "Module listing is not supported on Windows NT/2000", "Msg", MB_OK);
    DrawMainWindowAfterClick(folder);
    return g_failures == 0 ? 0 : 1;
}
