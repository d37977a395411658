// Draws every dialog template (with its menu) and the kinds of message box
// the program shows, offscreen, into PNG files: one picture per window.
#include "platform/ui/layer_start.h"
#include "platform/ui/ui_testing.h"

#include <QDir>
#include <QMessageBox>
#include <cstdio>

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
    DrawBox(folder, "terminate",
            "About to terminate vdchild\n\nAre you still certain that you want to terminate process?",
            "Termination verification", MB_ICONWARNING | MB_YESNO);
    DrawBox(folder, "gone", "vdchild is no longer running.\n\nNothing was done.", "Vindrel", MB_ICONINFORMATION);
    DrawBox(folder, "nt_priority", "Priority not supported under Windows NT/2000", "Message", MB_OK);
    DrawBox(folder, "nt_terminate", "Termination is not supported on Windows NT/2000", "Msg", MB_OK);
    DrawBox(folder, "fatal", "Cause: No more files.\nFile: vdsup.cpp\nLine: 120", "Error: Error", MB_ICONERROR);
    DrawBox(folder, "nt", "Module listing is not supported on Windows NT/2000", "Msg", MB_OK);
    return g_failures == 0 ? 0 : 1;
}
