// Draws every dialog template (with its menu) and the kinds of message box
// the program shows, offscreen, into PNG files: one picture per window. The
// details and modules dialogs are also drawn as the program fills them, for
// made-up processes, with the settings kept in a folder of their own, and
// once more for a process whose texts are the longest there are.
#include "platform/kernel/scripted_source.h"
#include "platform/ui/layer_start.h"
#include "platform/ui/list_view.h"
#include "platform/ui/ui_testing.h"
#include "support/children.h"
#include "support/long_texts.h"
#include "support/process_rows.h"
#include "vindrel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vt = vdplat::ui::testing;

namespace {

// Every picture or window that fails adds one here, and main turns any nonzero count into exit
// status 1, so one bad picture fails the run while the others are still drawn.
int g_failures = 0;

// A null image counts as a failure just as a failed save does; the rebuild check in
// DrawMainWindowAfterClick relies on this by passing an empty QImage. On success it prints the
// path and size, e.g. "box_info.png (320x140)".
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
    // The icon is loaded once, before the loop, and set on each dialog's class only when it was
    // found, so a missing icon gives pictures without it instead of a failure.
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(1));
    for (int i = 0; i < vdplat::g_dialogTemplateCount; ++i) {
        const vdplat::DialogTemplate *dialogTemplate = vdplat::g_dialogTemplates[i];
        // Menu id 0 means the template has no menu; any other id is looked up so the picture shows
        // the menu bar.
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
        // The file name comes from the template id, so there is one picture per id.
        Save(vt::RenderWindow(dialog), folder.filePath(QStringLiteral("dialog_%1.png").arg(dialogTemplate->id)));
        // Each dialog is destroyed right after its picture, so only one template window is open at
        // a time.
        DestroyWindow(dialog);
    }
    // An empty template table would draw nothing and count nothing, so it is counted as a failure
    // on its own.
    if (vdplat::g_dialogTemplateCount == 0) {
        std::fprintf(stderr, "screenshots: no dialog templates are built in\n");
        ++g_failures;
    }
}

vdplat::ModuleInfo MadeUpModule(const std::string &path, SIZE_T size)
{
    // The static base grows by 0x1000000 on each call, so every made-up module, across all
    // processes and both drawing functions, gets its own base; the first call returns
    // 0x7f0001000000.
    static ULONG_PTR base = 0x7f0000000000;
    base += 0x1000000;
    // The name is the text after the last '/'; with no '/', rfind gives npos, npos + 1 wraps to 0,
    // and the whole path is kept.
    return vdplat::ModuleInfo{base, size, path.substr(path.rfind('/') + 1), path};
}

// The details dialog and the modules dialog, before and after a pick, as
// the program fills them for a made-up editor and its neighbours.
void DrawFilledDialogs(const QDir &folder)
{
    // QTemporaryDir removes its folder when `settings` goes out of scope at the end of this
    // function, after every window is destroyed.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    vdplat::ScriptedSource source;
    source.Add(1, 0, 1, "/sbin/init").modules = {MadeUpModule("/usr/lib/systemd/systemd", 96256),
                                                  MadeUpModule("/usr/lib/x86_64-linux-gnu/libc.so.6", 1922048)};
    vdplat::ScriptedProcess &editor = source.Add(4711, 1, 5, "/usr/local/bin/quill-editor");
    editor.modules = {MadeUpModule("/usr/local/bin/quill-editor", 3407872),
                      MadeUpModule("/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2", 6684672),
                      MadeUpModule("/usr/lib/x86_64-linux-gnu/libc.so.6", 1922048),
                      MadeUpModule("/usr/lib/x86_64-linux-gnu/libspelling-dictionaries-en.so.2", 245760),
                      MadeUpModule("/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", 233472)};
    // One heap holding a single fixed block of 23506944 bytes.
    editor.heaps = {vdplat::HeapInfo{0x55aa0000, {vdplat::HeapBlockInfo{0x55aa0000, 23506944, LF32_FIXED}}}};
    source.Add(4712, 4711, 1, "/usr/local/bin/quill-helper").modules = {
        MadeUpModule("/usr/lib/x86_64-linux-gnu/libc.so.6", 1922048)};
    // The source must be installed before the main window opens so its first listing sees the
    // made-up processes; it is uninstalled at the end because `source` is a local that dies at
    // return.
    vdplat::InstallProcessSource(&source);

    HWND main = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_MAIN), vdplat::FindMenuTemplate(IDM_MAIN),
                                          nullptr, MainDialogProc, 0);
    // SelectProcess runs only when the main window opened, thanks to the short-circuit.
    if (main == nullptr || !vdtest::SelectProcess(4711)) {
        std::fprintf(stderr, "screenshots: the main window does not list the made-up processes\n");
        ++g_failures;
    } else {
        // With the refresh timer stopped, no tick can rebuild the list, which clears the
        // selection, while the dialogs read and draw the selected process.
        KillTimer(main, ID_REFRESH_TIMER);
        HWND details = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_DETAILS), nullptr, main,
                                                 DetailsDialogProc, 0);
        if (details != nullptr) {
            Save(vt::RenderWindow(details), folder.filePath(QStringLiteral("details_filled.png")));
            DestroyWindow(details);
        }
        HWND modules = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_MODULES), nullptr, main,
                                                 ModulesDialogProc, 0);
        if (modules != nullptr) {
            // Pending events are handled before the first picture for the same reason as after the
            // pick below.
            QCoreApplication::processEvents();
            Save(vt::RenderWindow(modules), folder.filePath(QStringLiteral("modules_filled.png")));
            // Picks the fourth row; the editor has five modules, so that row exists.
            vt::PickListItem(GetDlgItem(modules, IDC_MODULES_LIST), 3);
            QCoreApplication::processEvents();  // the list lays out its rows and scroll bars
            Save(vt::RenderWindow(modules), folder.filePath(QStringLiteral("modules_picked.png")));
            DestroyWindow(modules);
        }
        // Counted once, whether one or both dialogs failed to open.
        if (details == nullptr || modules == nullptr) {
            std::fprintf(stderr, "screenshots: a process dialog does not open\n");
            ++g_failures;
        }
    }
    // The main window is destroyed even when the selection failed.
    if (main != nullptr)
        DestroyWindow(main);
    vdplat::InstallProcessSource(nullptr);
}

// Details and Modules, a module picked, for a process whose parent name,
// description and version are 255 bytes each: every text stays inside its
// control.
void DrawLongTexts(const QDir &folder)
{
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    vdplat::ScriptedSource source;
    vdtest::LongTextsProcess longTexts(source);
    vdplat::InstallProcessSource(&source);
    HWND main = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_MAIN), vdplat::FindMenuTemplate(IDM_MAIN),
                                          nullptr, MainDialogProc, 0);
    HWND details = nullptr;
    HWND modules = nullptr;
    // Here details and modules stay null when the main window or the selection fails, so the
    // single check below also counts those cases.
    if (main != nullptr && vdtest::SelectProcess(vdtest::LongTextsProcess::kId)) {
        KillTimer(main, ID_REFRESH_TIMER);
        details = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_DETAILS), nullptr, main, DetailsDialogProc, 0);
        if (details != nullptr) {
            Save(vt::RenderWindow(details), folder.filePath(QStringLiteral("details_long_texts.png")));
            DestroyWindow(details);
        }
        modules = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(IDD_MODULES), nullptr, main, ModulesDialogProc, 0);
        if (modules != nullptr) {
            vt::PickListItem(GetDlgItem(modules, IDC_MODULES_LIST), 0);
            QCoreApplication::processEvents();
            Save(vt::RenderWindow(modules), folder.filePath(QStringLiteral("modules_long_texts.png")));
            DestroyWindow(modules);
        }
    }
    if (details == nullptr || modules == nullptr) {
        std::fprintf(stderr, "screenshots: the dialogs of the process with long texts do not open\n");
        ++g_failures;
    }
    if (main != nullptr)
        DestroyWindow(main);
    vdplat::InstallProcessSource(nullptr);
}

void DrawBox(const QDir &folder, const char *name, const char *text, const char *caption, UINT type)
{
    QString path = folder.filePath(QStringLiteral("box_%1.png").arg(QString::fromUtf8(name)));
    // The lambda is queued before MessageBoxA and runs inside the box's own loop, while the box is
    // showing.
    vt::RunInNextLoop([path] {
        auto box = vt::ActiveMessageBox();
        if (box)
            Save(box->widget->grab().toImage(), path);
        // Esc gives every box its safe answer.
        if (box)
            box->widget->reject();
    });
    // The type flags choose the icon and buttons; the answer is ignored, only the picture matters.
    MessageBoxA(nullptr, text, caption, type);
}

void ClickRow(QTreeView *view, int row)
{
    // Scrolling first puts the row inside the viewport, so the centre of its visual rectangle is a
    // point the view can hit.
    view->scrollTo(view->model()->index(row, 0));
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    // Press then release, sent to the viewport as a real click would be; the buttons held are
    // LeftButton during the press and none after the release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
}

// The main window over this machine's processes, after a click on a shell
// this tool started (/bin/bash, waiting in the open of a FIFO): the status
// bar shows the description the package database gives it. Then a child
// starts, the next tick rebuilds the list, and the shell is still selected
// where it was. The settings go to a temporary folder, so the user's own
// stored window is left alone.
void DrawMainWindowAfterClick(const QDir &folder)
{
    // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the folder it made; this
    // folder is removed by hand at the end.
    char pattern[] = "/tmp/vindrel-shots-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "screenshots: no temporary folder for the main window\n");
        ++g_failures;
        return;
    }
    const std::string temp = pattern;
    setenv("XDG_CONFIG_HOME", temp.c_str(), 1);
    const std::string fifo = temp + "/wait";
    vdtest::ChildGroup children;
    pid_t shell = -1;
    // Opening a FIFO for reading blocks until a writer opens it, so the shell stays alive and
    // listed until KillAll; if mkfifo fails, no shell starts and `shell` stays -1.
    if (mkfifo(fifo.c_str(), 0600) == 0)
        shell = children.SpawnProgram({"/bin/bash", "-c", "read -r line < \"$0\"", fifo});
    const QString path = folder.filePath(QStringLiteral("main_status_after_click.png"));
    const QString rebuilt = folder.filePath(QStringLiteral("main_selection_after_rebuild.png"));
    // Runs once the dialog loop started below is running; `children` is captured by reference and
    // outlives that loop.
    vt::RunInNextLoop([path, rebuilt, shell, &children] {
        HWND main = vt::ActiveDialog();
        if (main == nullptr)
            return;
        vt::FireTimer(main, ID_REFRESH_TIMER);
        const int rows = static_cast<int>(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = row;
            // Each row's lParam is read as a ProcessRecord pointer, so rows are matched by process
            // id rather than by their text.
            if (SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
                reinterpret_cast<const ProcessRecord *>(item.lParam)->processId == static_cast<DWORD>(shell))
                ClickRow(vdplat::ui::ListViewWidget(g_hList), row);
        }
        Save(vt::RenderWindow(main), path);
        // Starting a child changes the process count, so the next tick rebuilds the list, which is
        // the case this picture tests.
        pid_t later = children.Spawn({"sleep"}, true);
        vt::FireTimer(main, ID_REFRESH_TIMER);
        // If another process ended as sleep started, the count is unchanged and the new child has
        // no row, so the rebuild is forced here to still test the selection after one.
        if (vdtest::RowOfProcess(static_cast<DWORD>(later)) < 0)
            RefreshProcessList();  // the count came out the same: no tick rebuilt
        // Passes only when the child started and the selection is the shell's row after the
        // rebuild, e.g. shell at row 12 before and 13 after, with the selection at 13.
        if (later > 0 && GetSelectedIndex() >= 0 && GetSelectedIndex() == vdtest::RowOfProcess(static_cast<DWORD>(shell)))
            Save(vt::RenderWindow(main), rebuilt);
        else
            Save(QImage(), rebuilt);  // counted as a failure: the selection did not stay
        // Escape closes the main window, which lets DialogBoxParamA below return.
        vt::PressKey(main, Qt::Key_Escape);
    });
    // This call blocks in the dialog's loop until Escape; the queued lambda runs inside it.
    DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    // The shell waiting on the FIFO and the sleep child are ended before the folder holding the
    // FIFO is removed.
    children.KillAll();
    std::error_code ignored;
    // Removal errors are ignored, so a leftover folder does not fail the run.
    std::filesystem::remove_all(temp, ignored);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vindrel_screenshots FOLDER\n");
        return 2;
    }
    // The offscreen platform is set before the application starts, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    vt::SetLoopWatchdog(10000);
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath creates the folder and its parents and also returns true when it already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    DrawTemplates(folder);
    DrawFilledDialogs(folder);
    DrawLongTexts(folder);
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
    DrawMainWindowAfterClick(folder);
    // 0 only when nothing failed; a wrong command line returned 2 above.
    return g_failures == 0 ? 0 : 1;
}
