// The details and modules dialogs, opened from the running main window as a
// user opens them: over scripted processes (exact figures, refusals, the NT
// family) and over children the test spawns, listed alone beside the test.
#include "support/ui_fixture.h"
#include "support/main_window_run.h"

#include "platform/kernel/mount_table.h"
#include "support/children.h"
#include "support/config_home.h"
#include "support/frozen_file_system.h"
#include "support/library_copies.h"
#include "support/long_texts.h"
#include "support/own_processes_source.h"
#include "support/pe_builder.h"
#include "support/pid_namespace.h"
#include "support/proc_reads.h"
#include "support/process_rows.h"
#include "support/source_scope.h"
#include "support/temp_dir.h"
#include "vindrel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vdtest::RunMainWindow;

using vdtest::SelectProcess;

using vdplat::HeapBlockInfo;
using vdplat::HeapInfo;
using vdplat::ModuleInfo;

std::string TextOf(HWND window)
{
    std::vector<char> buffer(MAX_PATH + 1);
    GetWindowTextA(window, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}
std::string ItemText(HWND dialog, int control)
{
    return TextOf(GetDlgItem(dialog, control));
}

std::vector<std::string> ListBoxTexts(HWND list)
{
    std::vector<std::string> texts;
    INT count = static_cast<INT>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (INT i = 0; i < count; ++i) {
        std::vector<char> text(static_cast<size_t>(SendMessageA(list, LB_GETTEXTLEN, i, 0)) + 1);
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        texts.push_back(text.data());
    }
    return texts;
}

// Runs `look` inside the dialog that `open` opens, then closes it with Esc.
void InDialog(const std::function<void()> &open, const std::function<void(HWND)> &look)
{
    bool opened = false;
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        ASSERT_NE(dialog, nullptr);
        opened = true;
        look(dialog);
        EXPECT_TRUE(vt::PressKey(dialog, Qt::Key_Escape));
    });
    open();
    if (!opened) {
        vt::ClearPendingLoopActions();
        ADD_FAILURE() << "no dialog opened";
    }
}

void PickModules(HWND main)
{
    EXPECT_TRUE(vt::PickMenuCommand(main, IDM_MODULES));
}

std::string GoneNoticeFor(const std::string &title)
{
    return title + " is no longer running.\n\nNothing was done.";
}

// The box the next loop shows: checked by `check`, then answered. `seen`
// says it came.
void AnswerNextBox(bool *seen, const std::function<void(const vt::OpenBox &)> &check)
{
    vt::RunInNextLoop([seen, check] {
        auto box = vt::ActiveMessageBox();
        ASSERT_TRUE(box.has_value()) << "no box";
        *seen = true;
        check(*box);
        EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
    });
}

// The notice that `title` is no longer running, owned by `owner`.
void ExpectGoneNotice(const vt::OpenBox &box, const std::string &title, HWND owner)
{
    EXPECT_EQ(box.caption, "Vindrel");
    EXPECT_EQ(box.text, GoneNoticeFor(title));
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(box.owner, owner);
}

// While a box shows over the main window, no dialog of the process shows.
void ExpectNoDialogShows(HWND main)
{
    HWND dialog = vt::ActiveDialog();
    EXPECT_TRUE(dialog == main || !vt::WidgetOf(dialog)->isVisible()) << "a dialog shows";
}

// One of the two dialogs, by the command that opens it.
struct DialogCommand {
    const char *name;
    int command;
};
const DialogCommand kDialogCommands[] = {{"Details", IDM_DETAILS}, {"Modules", IDM_MODULES}};

class ProcessDialogsTest : public ProgramWindowTest {};

ModuleInfo Module(const std::string &name, SIZE_T size)
{
    static ULONG_PTR base = 0x400000;
    base += 0x100000;
    return ModuleInfo{base, size, name, "/usr/lib/vindrel-test/" + name};
}

class ScriptedDialogsTest : public ProcessDialogsTest {
protected:
    void SetUp() override
    {
        ProcessDialogsTest::SetUp();
        source.Add(10, 0, 3, "/usr/sbin/parentproc").modules = {Module("parentproc", 4096), Module("libc.so.6", 1 << 21)};
        vdplat::ScriptedProcess &inspected = source.Add(11, 10, 2, "/usr/bin/inspected");
        inspected.expectedVersion = 0x00040000;
        inspected.modules = {Module("inspected", 512 << 10), Module("libc.so.6", 1 << 21)};
        inspected.heaps = {HeapInfo{0x9000, {HeapBlockInfo{0x9000, 1 << 20, LF32_FIXED}, HeapBlockInfo{0xA000, 4096, LF32_FREE}}}};
        source.Add(12, 0x1a2b, 1, "/opt/far away/orphan", 0x4000).expectedVersion = 0x00050000;
        vdplat::ScriptedProcess &closed = source.Add(13, 10, 1, "/usr/bin/closed");
        closed.canOpen = FALSE;
        closed.modules = {Module("closed", 100)};
        // Opens, but its class cannot be read.
        source.Add(14, 10, 1, "/usr/bin/classless", 0).modules = {Module("classless", 100)};
    }
    vdplat::ScriptedSource source;
    vdtest::SourceScope scope{source};
};

// --- Details -------------------------------------------------------------------------------

TEST_F(ProcessDialogsTest, ValueControlsReadAsTheTemplatesSayUntilFilled)
{
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    const struct {
        int dialog;
        std::vector<std::pair<int, const char *>> texts;
    } cases[] = {
        {IDD_DETAILS,
         {{IDC_DETAILS_PROCESS_ID, "?"}, {IDC_DETAILS_PARENT, "?"}, {IDC_DETAILS_PRIORITY, "?"},
          {IDC_DETAILS_EXPECTED_VERSION, "?"}, {IDC_DETAILS_FILE_VERSION, "?"}, {IDC_DETAILS_HEAP, "?"},
          {IDC_DETAILS_HEAP_AND_MODULES, "?"}, {IDC_DETAILS_GROUP, "Process"}, {0, "Process"}}},
        {IDD_MODULES,
         {{IDC_MODULES_GROUP, "Module information"}, {IDC_MODULES_DESCRIPTION, "Select a module to view it's details"},
          {IDC_MODULES_VERSION, "??"}, {IDC_MODULES_SIZE, "??"}, {IDC_MODULES_STATUS, "??"}, {0, "Vindrel Modules"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog);
        HWND dialog = vt::OpenDialogWithoutLoop(vdplat::FindDialogTemplate(c.dialog), nullptr, nullptr,
                                                vdtest::ProbeProc, 0);
        ASSERT_NE(dialog, nullptr);
        for (const auto &[control, text] : c.texts)
            EXPECT_EQ(control == 0 ? TextOf(dialog) : ItemText(dialog, control), text) << control;
        DestroyWindow(dialog);
    }
}

TEST_F(ScriptedDialogsTest, DetailsShowTheSelectedProcess)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    struct Expected {
        const char *caption, *id, *parent, *priority, *version, *heap, *total;
    };
    const struct {
        DWORD pid;
        bool nt;
        Expected shown;
    } cases[] = {
        // 1 MiB of heap, 512 KiB of its own module; libc is shared.
        {11, false, {"/usr/bin/inspected", "$b", "parentproc", "Normal", "Win95 (4.0)", "1.00 MB", "1.50 MB"}},
        {11, true, {"/usr/bin/inspected", "$b", "parentproc", "Normal", "Win95 (4.0)", "N/A", "N/A"}},
        {12, false, {"/opt/far away/orphan", "$c", "$1a2b", "4000", "5.0", "N/A", "N/A"}},
        {14, false, {"/usr/bin/classless", "$e", "parentproc", "0", "?.?", "N/A", "100 bytes"}},
    };
    RunMainWindow([&](HWND main) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.shown.caption);
            g_isNtFamily = c.nt ? TRUE : FALSE;
            ASSERT_TRUE(SelectProcess(c.pid));
            InDialog([&] { EXPECT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS)); },
                     [&](HWND dialog) {
                         EXPECT_EQ(TextOf(dialog), c.shown.caption);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PROCESS_ID), c.shown.id);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PARENT), c.shown.parent);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PRIORITY), c.shown.priority);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_EXPECTED_VERSION), c.shown.version);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_GROUP), "No description found");
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_FILE_VERSION), "N/A");
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_HEAP), c.shown.heap);
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_HEAP_AND_MODULES), c.shown.total);
                         EXPECT_TRUE(vt::IsBlockedByModalWindow(main));
                     });
        }
    });
}

TEST_F(ScriptedDialogsTest, DetailsOpenFromTheCommandAndFromDoubleClicksOnListAndStatusBar)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    const struct {
        const char *how;
        std::function<void(HWND)> open;
    } cases[] = {
        {"Details command", [](HWND main) { EXPECT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS)); }},
        {"double-click on the item",
         [](HWND main) {
             NMHDR notice{g_hList, IDC_PROCESS_LIST, static_cast<UINT>(NM_DBLCLK)};
             SendMessageA(main, WM_NOTIFY, IDC_PROCESS_LIST, reinterpret_cast<LPARAM>(&notice));
         }},
        {"double-click on the status bar",
         [](HWND main) {
             NMHDR notice{g_hStatus, IDC_STATUS_BAR, static_cast<UINT>(NM_DBLCLK)};
             SendMessageA(main, WM_NOTIFY, IDC_STATUS_BAR, reinterpret_cast<LPARAM>(&notice));
         }},
    };
    RunMainWindow([&](HWND main) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.how);
            ASSERT_TRUE(SelectProcess(12));
            InDialog([&] { c.open(main); },
                     [](HWND dialog) {
                         EXPECT_EQ(TextOf(dialog), "/opt/far away/orphan");
                         EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PROCESS_ID), "$c");
                     });
        }
    });
}

// The ways the id of the picked process (11, /usr/bin/inspected) stops
// naming it: it has ended, and perhaps another process took its id, a
// newcomer of the same program with figures of its own, or another program.
struct IdChange {
    const char *what;
    void (*change)(vdplat::ScriptedSource &);
};
const IdChange kIdChanges[] = {
    {"exited", [](vdplat::ScriptedSource &s) { s.processes.erase(s.processes.begin() + 1); }},
    {"a newcomer of the same program took the id",
     [](vdplat::ScriptedSource &s) {
         s.processes.erase(s.processes.begin() + 1);
         vdplat::ScriptedProcess &newcomer = s.Add(11, 10, 2, "/usr/bin/inspected");
         newcomer.expectedVersion = 0x00050000;
         newcomer.modules = {Module("newcomer.so", 4096)};
         newcomer.heaps = {HeapInfo{0x9000, {HeapBlockInfo{0x9000, 1 << 22, LF32_FIXED}}}};
     }},
    {"another program took the id",
     [](vdplat::ScriptedSource &s) {
         s.processes.erase(s.processes.begin() + 1);
         s.Add(11, 10, 1, "/usr/bin/stranger").modules = {Module("stranger", 4096)};
     }},
};

// The row's id no longer names the process the user picked (each of the
// changes above). Neither dialog opens or shows anything of the newcomer:
// the user is told, as the commands tell, and the rebuilt list selects no
// newcomer.
TEST_F(ScriptedDialogsTest, NeitherDialogOpensOnceTheIdNoLongerNamesThePickedProcess)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    for (const DialogCommand &dialog : kDialogCommands) {
        for (const IdChange &c : kIdChanges) {
            SCOPED_TRACE(std::string(dialog.name) + ", " + c.what);
            source.processes.clear();
            SetUp();
            RunMainWindow([&](HWND main) {
                ASSERT_TRUE(SelectProcess(11));
                c.change(source);
                std::size_t windows = vt::LiveWindows().size();
                bool told = false;
                AnswerNextBox(&told, [&](const vt::OpenBox &box) {
                    ExpectGoneNotice(box, "inspected", main);
                    ExpectNoDialogShows(main);
                });
                EXPECT_TRUE(vt::PickMenuCommand(main, dialog.command));
                EXPECT_TRUE(told);
                EXPECT_EQ(vt::ActiveDialog(), main);
                EXPECT_EQ(vt::LiveWindows().size(), windows);
                EXPECT_EQ(GetSelectedIndex(), -1) << "the selection passed to the process that took the id";
                EXPECT_EQ(vt::PendingLoopActions(), 0) << "more than the notice";
            });
        }
    }
}

// A scripted source in which a newcomer of the same program takes the
// inspected process's id as a dialog starts reading its figures: after the
// checks before the reads, at the dialog's first read by id.
class IdTakenMidReadSource : public vdplat::ScriptedSource {
public:
    bool armed = false;

    DWORD ProcessVersion(DWORD processId) override
    {
        TakeTheId(processId);
        return ScriptedSource::ProcessVersion(processId);
    }
    BOOL ListModules(DWORD processId, std::vector<ModuleInfo> &out, vdplat::WalkFault &fault,
                     DWORD &error) override
    {
        TakeTheId(processId);
        return ScriptedSource::ListModules(processId, out, fault, error);
    }

private:
    void TakeTheId(DWORD processId)
    {
        if (!armed || processId != 11)
            return;
        armed = false;
        std::erase_if(processes, [](const vdplat::ScriptedProcess &p) { return p.info.processId == 11; });
        vdplat::ScriptedProcess &newcomer = Add(11, 10, 2, "/usr/bin/inspected");
        newcomer.expectedVersion = 0x00050000;
        newcomer.modules = {Module("newcomer.so", 4096)};
    }
};

class IdTakenMidReadTest : public ProcessDialogsTest {
protected:
    void SetUp() override
    {
        ProcessDialogsTest::SetUp();
        source.Add(10, 0, 3, "/usr/sbin/parentproc");
        source.Add(11, 10, 2, "/usr/bin/inspected").modules = {Module("inspected", 4096)};
    }
    IdTakenMidReadSource source;
    vdtest::SourceScope scope{source};
};

// The checks before the reads pass, but the id passes to a newcomer as the
// figures are read: what was read is the newcomer's, and the dialog never
// shows it.
TEST_F(IdTakenMidReadTest, DialogWhoseProcessEndedWhileItsFiguresWereReadNeverShows)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    for (const DialogCommand &dialog : kDialogCommands) {
        SCOPED_TRACE(dialog.name);
        source.processes.clear();
        SetUp();
        RunMainWindow([&](HWND main) {
            ASSERT_TRUE(SelectProcess(11));
            source.armed = true;
            bool told = false;
            AnswerNextBox(&told, [&](const vt::OpenBox &box) {
                ExpectGoneNotice(box, "inspected", main);
                ExpectNoDialogShows(main);
            });
            EXPECT_TRUE(vt::PickMenuCommand(main, dialog.command));
            EXPECT_FALSE(source.armed) << "the dialog read nothing by id";
            EXPECT_TRUE(told);
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(GetSelectedIndex(), -1);
        });
    }
}

// A process that cannot be opened cannot be told from one that took its id:
// the refusal shows in the error box, as the commands show it, and neither
// dialog opens.
TEST_F(ScriptedDialogsTest, NeitherDialogOpensOnAProcessThatCannotBeOpened)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([&](HWND main) {
        for (const DialogCommand &dialog : kDialogCommands) {
            SCOPED_TRACE(dialog.name);
            ASSERT_TRUE(SelectProcess(13));
            bool seen = false;
            AnswerNextBox(&seen, [&](const vt::OpenBox &box) {
                EXPECT_EQ(box.caption, "Error: Error");
                EXPECT_EQ(box.text.rfind("Cause: Access denied", 0), 0u) << box.text;
                EXPECT_NE(box.text.find("vddlg.cpp"), std::string::npos) << box.text;
                ExpectNoDialogShows(main);
            });
            EXPECT_TRUE(vt::PickMenuCommand(main, dialog.command));
            EXPECT_TRUE(seen);
            EXPECT_EQ(vt::ActiveDialog(), main);
        }
    });
}

// --- Texts inside their controls ---------------------------------------------------------------

// The pixels each static text of the dialog draws, against a grab with that
// text removed, all lie inside the control's rectangle, in as many whole
// lines as fit (one at the least): no sliver of a further line shows at
// its foot. And it draws some.
void ExpectEachTextDrawnInsideItsControl(HWND dialog)
{
    QWidget *client = vt::ClientWidgetOf(dialog);
    ASSERT_NE(client, nullptr);
    int texts = 0;
    for (QLabel *label : client->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        const QString text = label->text();
        if (text.isEmpty())
            continue;  // the icon
        SCOPED_TRACE(text.toStdString());
        ++texts;
        const QImage with = client->grab().toImage();
        label->setText(QString());
        const QImage without = client->grab().toImage();
        label->setText(text);
        ASSERT_EQ(with.size(), without.size());
        QRect changed;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        const QRect inside = label->geometry();
        EXPECT_FALSE(changed.isEmpty()) << "the text draws nothing";
        const int lineHeight = label->fontMetrics().height();
        EXPECT_LE(changed.height(), std::max(inside.height() / lineHeight, 1) * lineHeight)
            << "lines of " << lineHeight << " pixels in a control " << inside.height() << " high";
        EXPECT_TRUE(inside.contains(changed))
            << "drawn over (" << changed.left() << "," << changed.top() << ")-(" << changed.right() << ","
            << changed.bottom() << "), the control is (" << inside.left() << "," << inside.top() << ")-("
            << inside.right() << "," << inside.bottom() << ")";
    }
    EXPECT_GT(texts, 0);
}

// A parent name, description and version of 255 bytes each: the details
// and a picked module show them as they are (the program keeps 99 bytes of
// a version text), each inside its own control.
TEST_F(ScriptedDialogsTest, LongestTextsStayInsideTheirControls)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    vdtest::LongTextsProcess longTexts(source);
    const std::string description = vdtest::LongTextsProcess::Description().substr(0, 99);
    const std::string version = vdtest::LongTextsProcess::Version().substr(0, 99);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(vdtest::LongTextsProcess::kId));
        InDialog([&] { EXPECT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS)); },
                 [&](HWND dialog) {
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PARENT), vdtest::LongTextsProcess::ParentName());
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_GROUP), description);
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_FILE_VERSION), version);
                     ExpectEachTextDrawnInsideItsControl(dialog);
                 });
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     EXPECT_TRUE(vt::PickListItem(GetDlgItem(dialog, IDC_MODULES_LIST), 0));
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_DESCRIPTION), description);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_VERSION), version);
                     ExpectEachTextDrawnInsideItsControl(dialog);
                 });
    });
}

// --- Modules -----------------------------------------------------------------------------------

// Twelve modules, not in name order. "gamma.so" is also loaded by 10 and
// 12; "Delta.so" has only a lowercase namesake elsewhere.
const char *const kTwelve[] = {"zeta.so",  "alpha.so", "gamma.so", "Delta.so", "beta.so",  "eta.so",
                               "theta.so", "iota.so",  "kappa.so", "lambda.so", "mu.so",   "nu.so"};

class ModulesDialogTest : public ScriptedDialogsTest {
protected:
    void SetUp() override
    {
        ScriptedDialogsTest::SetUp();
        vdplat::ScriptedProcess &inspected = *source.Find(11);
        inspected.modules.clear();
        for (const char *name : kTwelve)
            inspected.modules.push_back(Module(name, 23506));
        source.Find(10)->modules.push_back(Module("gamma.so", 1));
        source.Find(10)->modules.push_back(Module("delta.so", 1));
        source.Find(12)->modules = {Module("gamma.so", 1)};
    }
    void Pick(HWND dialog, int position)
    {
        EXPECT_TRUE(vt::PickListItem(GetDlgItem(dialog, IDC_MODULES_LIST), position));
    }
};

TEST_F(ModulesDialogTest, ListsModulesInCaptureOrderAndShowsEachPick)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(11));
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     EXPECT_EQ(ListBoxTexts(GetDlgItem(dialog, IDC_MODULES_LIST)),
                               std::vector<std::string>(std::begin(kTwelve), std::end(kTwelve)));
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "12 modules total");
                     EXPECT_EQ(TextOf(dialog), "Vindrel Modules");
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "??");
                     const struct {
                         int position;
                         const char *group, *status;
                     } picks[] = {
                         {2, "Module details (3 of 12)", "Shared (3)"},
                         {0, "Module details (1 of 12)", "Private"},
                         {3, "Module details (4 of 12)", "Private"},
                         {11, "Module details (12 of 12)", "Private"},
                     };
                     for (const auto &p : picks) {
                         SCOPED_TRACE(p.group);
                         Pick(dialog, p.position);
                         EXPECT_EQ(TextOf(dialog), std::string("/usr/lib/vindrel-test/") + kTwelve[p.position]);
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), p.group);
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_SIZE), "22.9 KB");
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_DESCRIPTION), "No description found");
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_VERSION), "N/A");
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), p.status);
                     }
                 });
    });
}

// A tick under the dialog may rebuild the table; the next pick counts
// against the table as it then stands.
TEST_F(ModulesDialogTest, EachPickCountsAgainstTheTableOfThatMoment)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_TRUE(SelectProcess(11));
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     Pick(dialog, 2);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "Shared (3)");
                     // Process 12 ends; a tick sees the count change and rebuilds.
                     source.processes.erase(source.processes.begin() + 2);
                     ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
                     Pick(dialog, 1);
                     Pick(dialog, 2);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "Shared (2)");
                     // The module table stays as it was filled, even once
                     // the inspected process has let a module go: nobody
                     // reports the name.
                     std::vector<ModuleInfo> &modules = source.Find(11)->modules;
                     modules.erase(modules.begin() + 1);
                     source.processes.erase(source.processes.begin());
                     ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
                     Pick(dialog, 1);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "Module details (2 of 12)");
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "Shared (0)");
                 });
    });
}

// The listed process ends while the dialog is open, and perhaps another
// process takes its id: the next pick shows nothing more, the user is told
// over the dialog, and it closes.
TEST_F(ModulesDialogTest, PickAfterTheListedProcessEndedShowsNothingAndCloses)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    for (const IdChange &c : kIdChanges) {
        SCOPED_TRACE(c.what);
        source.processes.clear();
        SetUp();
        RunMainWindow([&](HWND main) {
            ASSERT_TRUE(SelectProcess(11));
            bool opened = false, told = false;
            vt::RunInNextLoop([&] {
                HWND dialog = vt::ActiveDialog();
                ASSERT_NE(dialog, main);
                opened = true;
                Pick(dialog, 2);
                EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "Shared (3)");
                c.change(source);
                AnswerNextBox(&told, [&](const vt::OpenBox &box) {
                    ExpectGoneNotice(box, "inspected", dialog);
                    EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "Module details (3 of 12)");
                });
                Pick(dialog, 0);
                EXPECT_TRUE(told);
                // Nothing of the pick was shown.
                EXPECT_EQ(TextOf(dialog), "/usr/lib/vindrel-test/gamma.so");
                EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "Module details (3 of 12)");
                EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "Shared (3)");
            });
            PickModules(main);
            EXPECT_TRUE(opened);
            EXPECT_TRUE(told);
            EXPECT_EQ(vt::ActiveDialog(), main) << "the dialog is still open";
            EXPECT_EQ(GetSelectedIndex(), -1);
        });
    }
}

TEST_F(ModulesDialogTest, ListsMoreThanAHundredModules)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    std::vector<ModuleInfo> &modules = source.Find(11)->modules;
    for (int i = static_cast<int>(modules.size()); i < 150; ++i)
        modules.push_back(Module("lib" + std::to_string(i) + ".so", 1340));
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(11));
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     HWND list = GetDlgItem(dialog, IDC_MODULES_LIST);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "150 modules total");
                     ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 150);
                     EXPECT_EQ(ListBoxTexts(list)[149], "lib149.so");
                     Pick(dialog, 149);
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_GROUP), "Module details (150 of 150)");
                     EXPECT_EQ(TextOf(dialog), "/usr/lib/vindrel-test/lib149.so");
                     EXPECT_EQ(ItemText(dialog, IDC_MODULES_SIZE), "1.30 KB");
                 });
    });
}

// Linux module names outgrow the list: it scrolls sideways to show them
// whole instead of cutting them.
TEST_F(ModulesDialogTest, LongModuleNamesScrollIntoViewWhole)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    source.Find(11)->modules.push_back(Module("libspelling-dictionaries-en_GB-ize-wo_accents.so.2", 1));
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(11));
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     auto *list = qobject_cast<QListWidget *>(vt::WidgetOf(GetDlgItem(dialog, IDC_MODULES_LIST)));
                     ASSERT_NE(list, nullptr);
                     QCoreApplication::processEvents();
                     EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
                     EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
                     EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
                 });
    });
}

TEST_F(ModulesDialogTest, NtFamilyGetsTheNoticeAndNoDialog)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([&](HWND main) {
        g_isNtFamily = TRUE;
        ASSERT_TRUE(SelectProcess(11));
        bool seen = false;
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            seen = true;
            EXPECT_EQ(box->owner, nullptr);
            EXPECT_EQ(box->caption, "Msg");
            EXPECT_EQ(box->text, "Module listing is not supported on Windows NT/2000");
            EXPECT_EQ(box->type, static_cast<UINT>(MB_OK));
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
        });
        PickModules(main);
        EXPECT_TRUE(seen);
        EXPECT_EQ(vt::ActiveDialog(), main);
    });
}

// Not ours, or a kernel thread: the cause shows in the error box, no dialog
// opens, and the program goes on. (One that has gone is told as gone, with
// the identity checks above.)
TEST_F(ModulesDialogTest, ProcessWithNoModulesToListIsReportedAndOpensNoDialog)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    const struct {
        const char *what;
        std::function<void(vdplat::ScriptedSource &)> make;
        const char *cause;
    } cases[] = {
        {"not ours", [](vdplat::ScriptedSource &s) { s.Find(11)->modulesReadable = FALSE; }, "Cause: Access denied"},
        {"kernel thread", [](vdplat::ScriptedSource &s) { s.Find(11)->modules.clear(); },
         "Cause: There are no more entries."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        source.processes.clear();
        SetUp();
        RunMainWindow([&](HWND main) {
            ASSERT_TRUE(SelectProcess(11));
            c.make(source);
            std::size_t windows = vt::LiveWindows().size();
            bool seen = false;
            vt::RunInNextLoop([&] {
                auto box = vt::ActiveMessageBox();
                ASSERT_TRUE(box.has_value());
                seen = true;
                EXPECT_EQ(box->caption, "Error: Error");
                EXPECT_EQ(box->text.rfind(c.cause, 0), 0u) << box->text;
                EXPECT_NE(box->text.find("\nFile: "), std::string::npos);
                EXPECT_EQ(box->owner, nullptr);
                HWND dialog = vt::ActiveDialog();
                EXPECT_TRUE(dialog == main || !vt::WidgetOf(dialog)->isVisible()) << "a modules dialog shows";
                EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
            });
            PickModules(main);
            EXPECT_TRUE(seen);
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(vt::LiveWindows().size(), windows);
            // Still running: the list rebuilds on command.
            EXPECT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
        });
    }
}

TEST_F(ModulesDialogTest, WithoutSelectionTheCommandAsksForOne)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([&](HWND main) {
        bool seen = false;
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            seen = true;
            EXPECT_EQ(box->text, "You haven't selected a process!");
            EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
        });
        PickModules(main);
        EXPECT_TRUE(seen);
    });
}

// --- Children of ours ------------------------------------------------------------------------

class ChildDialogsTest : public ProcessDialogsTest {
protected:
    void SetUp() override
    {
        ProcessDialogsTest::SetUp();
        source.listed = {static_cast<DWORD>(getpid())};
    }
    vdtest::OwnProcessesSource source;
    vdtest::SourceScope scope{source};
};

TEST_F(ChildDialogsTest, DetailsOfAChild)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 0), 0);  // Normal, however we run
    source.listed.push_back(static_cast<DWORD>(child));
    char id[20];
    std::snprintf(id, sizeof id, "$%x", static_cast<unsigned>(child));
    std::string ourTitle = vdtest::ExePathOf(getpid());
    ourTitle = ourTitle.substr(ourTitle.rfind('/') + 1);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
        InDialog([&] { EXPECT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS)); },
                 [&](HWND dialog) {
                     EXPECT_EQ(TextOf(dialog), vdtest::ExePathOf(child));
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PROCESS_ID), id);
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PARENT), ourTitle);
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_PRIORITY), "Normal");
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_EXPECTED_VERSION), "?.?");
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_GROUP), "No description found");
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_FILE_VERSION), "N/A");
                     EXPECT_NE(ItemText(dialog, IDC_DETAILS_HEAP), "?");
                     EXPECT_NE(ItemText(dialog, IDC_DETAILS_HEAP_AND_MODULES), "?");
                 });
    });
}

// Three children load one library, only the inspected one another; it also
// maps a PE file built for the tests, whose version resource shows. They run
// a copy of the child program under a name of this test's own, which no
// other test's children share.
TEST_F(ChildDialogsTest, ModulesOfAChildWithPrivateSharedAndPeModules)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    REQUIRE_TEST_IMAGES();
    vdtest::TempDir dir;
    std::string library = vdtest::SmallLibraryPath();
    ASSERT_FALSE(library.empty());
    for (const char *name : {"libonly.so", "libshare.so"})
        ASSERT_TRUE(vdtest::CopyFile(library, dir.Path() + "/" + name));
    const std::string program = dir.Path() + "/vdmodules-dialog";
    ASSERT_TRUE(vdtest::CopyChildProgram(program));
    vdtest::CommandChild inspected(program), second(program), third(program);
    for (auto *child : {&inspected, &second, &third}) {
        ASSERT_TRUE(child->Started());
        source.listed.push_back(static_cast<DWORD>(child->Pid()));
        ASSERT_EQ(child->Command("dlopen " + dir.Path() + "/libshare.so"), "ok");
    }
    ASSERT_EQ(inspected.Command("dlopen " + dir.Path() + "/libonly.so"), "ok");
    ASSERT_EQ(inspected.Command("map " + pe_builder::ImagePath("full", pe_builder::Arch::X64)), "ok");

    // The capture order: the module walk's.
    std::vector<std::string> walked;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(inspected.Pid()));
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    auto entry = std::make_unique<MODULEENTRY32>();
    entry->dwSize = sizeof(MODULEENTRY32);
    for (BOOL ok = Module32First(snapshot, entry.get()); ok; ok = Module32Next(snapshot, entry.get()))
        walked.push_back(entry->szModule);
    CloseHandle(snapshot);

    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(inspected.Pid())));
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     std::vector<std::string> listed = ListBoxTexts(GetDlgItem(dialog, IDC_MODULES_LIST));
                     EXPECT_EQ(listed, walked);
                     const struct {
                         const char *name, *status, *description, *version;
                     } picks[] = {
                         {"libonly.so", "Private", nullptr, nullptr},
                         {"libshare.so", "Shared (3)", nullptr, nullptr},
                         {"full-64.dll", "Private", "Vindrel test library", "1.2.3.4"},
                         {"vdmodules-dialog", "Shared (3)", "No description found", "N/A"},
                     };
                     for (const auto &p : picks) {
                         SCOPED_TRACE(p.name);
                         auto at = std::find(listed.begin(), listed.end(), p.name);
                         ASSERT_NE(at, listed.end());
                         EXPECT_TRUE(vt::PickListItem(GetDlgItem(dialog, IDC_MODULES_LIST),
                                                      static_cast<int>(at - listed.begin())));
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), p.status);
                         if (p.description != nullptr) {
                             EXPECT_EQ(ItemText(dialog, IDC_MODULES_DESCRIPTION), p.description);
                             EXPECT_EQ(ItemText(dialog, IDC_MODULES_VERSION), p.version);
                         }
                     }
                 });
    });
}

// --- A reused id, with children of ours -------------------------------------------------------

// These run again in a pid namespace of their own, where they may say which
// id the next child gets. The picked child ends and a new child of the same
// program takes its id, so a fresh snapshot lists the id under the same
// title: only the creation time tells them apart.
using vdtest::InOwnPidNamespace;
using vdtest::RunThisTestInPidNamespace;
using vdtest::SpawnWithId;

// A tick that sees the count change rebuilds the list and drops the
// selection a test just made: these tests stop the ticks.
void StopTicks(HWND main)
{
    EXPECT_TRUE(KillTimer(main, ID_REFRESH_TIMER));
}

// Ends child `pid` and starts another of the same program under its id,
// which it answers (-1 when the id went elsewhere). Creation times count in
// clock ticks: the newcomer starts in a later one, as any process that takes
// a used id on a real machine does.
pid_t ReplaceWithNewcomer(vdtest::ChildGroup &children, pid_t pid)
{
    children.KillAndReap(pid);
    usleep(30 * 1000);
    return SpawnWithId(children, pid, vdtest::ChildProgramPath());
}

TEST_F(ChildDialogsTest, NeitherDialogOpensOnTheNewcomerThatTookThePickedId)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    if (!InOwnPidNamespace()) {
        RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (const DialogCommand &dialog : kDialogCommands) {
            SCOPED_TRACE(dialog.name);
            pid_t first = children.Spawn({"sleep"}, true);
            ASSERT_GT(first, 0);
            source.listed.push_back(static_cast<DWORD>(first));
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(static_cast<DWORD>(first)));
            pid_t newcomer = ReplaceWithNewcomer(children, first);
            ASSERT_EQ(newcomer, first) << "the id was not reused";
            bool told = false;
            AnswerNextBox(&told, [&](const vt::OpenBox &box) {
                ExpectGoneNotice(box, "vdchild", main);
                ExpectNoDialogShows(main);
            });
            EXPECT_TRUE(vt::PickMenuCommand(main, dialog.command));
            EXPECT_TRUE(told);
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(GetSelectedIndex(), -1) << "the selection passed to the newcomer";
            children.KillAndReap(newcomer);
        }
    });
}

// The same, while the modules dialog is open: the next pick shows nothing
// more and the dialog closes.
TEST_F(ChildDialogsTest, ModulesPickAfterANewcomerTookTheIdShowsNothing)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_MODULES);
    if (!InOwnPidNamespace()) {
        RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    pid_t first = children.Spawn({"sleep"}, true);
    ASSERT_GT(first, 0);
    source.listed.push_back(static_cast<DWORD>(first));
    pid_t newcomer = -1;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(first)));
        bool opened = false, told = false;
        vt::RunInNextLoop([&] {
            HWND dialog = vt::ActiveDialog();
            ASSERT_NE(dialog, main);
            opened = true;
            HWND list = GetDlgItem(dialog, IDC_MODULES_LIST);
            ASSERT_GE(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
            newcomer = ReplaceWithNewcomer(children, first);
            ASSERT_EQ(newcomer, first) << "the id was not reused";
            AnswerNextBox(&told, [&](const vt::OpenBox &box) { ExpectGoneNotice(box, "vdchild", dialog); });
            EXPECT_TRUE(vt::PickListItem(list, 1));
            EXPECT_TRUE(told);
            EXPECT_EQ(TextOf(dialog), "Vindrel Modules") << "a module of the newcomer was shown";
            EXPECT_EQ(ItemText(dialog, IDC_MODULES_SIZE), "??");
            EXPECT_EQ(ItemText(dialog, IDC_MODULES_STATUS), "??");
        });
        PickModules(main);
        EXPECT_TRUE(opened);
        EXPECT_TRUE(told);
        EXPECT_EQ(vt::ActiveDialog(), main) << "the dialog is still open";
    });
}

}  // namespace

// --- A program on a file system that stopped answering ----------------------------------------

// A child runs from a FUSE file system of the test's own and maps a
// described PE file from it; then the file system stops answering every
// request. Listing, Details, Modules and Terminate must all finish without
// an answer from it: its files show the fallback texts, and the server is
// still frozen (not given up, which would have released a waiting program)
// when everything is done.
TEST_F(ChildDialogsTest, AProgramOnAFileSystemThatStoppedAnsweringHoldsNothingUp)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEMPLATE(IDD_DETAILS);
    REQUIRE_TEMPLATE(IDD_MODULES);
    REQUIRE_TEST_IMAGES();
    // The table read before the mount came: the mount must still be seen.
    EXPECT_FALSE(vdplat::PathMayNotAnswer(vdtest::ChildProgramPath()));
    vdtest::FrozenFileSystem frozen(
        {{"vdfrozen", vdtest::ChildProgramPath()}, {"frozen.dll", pe_builder::ImagePath("full", pe_builder::Arch::X64)}});
    if (!frozen.Unavailable().empty())
        GTEST_SKIP() << frozen.Unavailable();
    const std::string program = frozen.PathOf("vdfrozen");
    // Every page of both read once, so the child itself never waits on the
    // frozen server for code it runs.
    for (const char *name : {"vdfrozen", "frozen.dll"}) {
        ASSERT_TRUE(vdtest::ReadWholeFile(frozen.PathOf(name)).has_value()) << name;
    }
    vdtest::CommandChild child(program);
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Command("map " + frozen.PathOf("frozen.dll")), "ok");
    source.listed.push_back(static_cast<DWORD>(child.Pid()));
    frozen.Freeze();
    EXPECT_TRUE(vdplat::PathMayNotAnswer(program));

    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child.Pid())));
        InDialog([&] { EXPECT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS)); },
                 [&](HWND dialog) {
                     EXPECT_EQ(TextOf(dialog), program);
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_GROUP), "No description found");
                     EXPECT_EQ(ItemText(dialog, IDC_DETAILS_FILE_VERSION), "N/A");
                 });
        InDialog([&] { PickModules(main); },
                 [&](HWND dialog) {
                     HWND list = GetDlgItem(dialog, IDC_MODULES_LIST);
                     std::vector<std::string> listed = ListBoxTexts(list);
                     for (const char *name : {"vdfrozen", "frozen.dll"}) {
                         SCOPED_TRACE(name);
                         auto at = std::find(listed.begin(), listed.end(), name);
                         ASSERT_NE(at, listed.end());
                         EXPECT_TRUE(vt::PickListItem(list, static_cast<int>(at - listed.begin())));
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_DESCRIPTION), "No description found");
                         EXPECT_EQ(ItemText(dialog, IDC_MODULES_VERSION), "N/A");
                     }
                 });
        bool asked = false;
        vt::RunInNextLoop([&] {
            asked = vt::ActiveMessageBox().has_value();
            EXPECT_TRUE(vt::AnswerMessageBox(IDYES));
        });
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
        EXPECT_TRUE(asked);
    });
    siginfo_t ended{};
    for (int i = 0; i < 500 && ended.si_pid == 0; ++i) {
        if (waitid(P_PID, static_cast<id_t>(child.Pid()), &ended, WEXITED | WNOHANG | WNOWAIT) != 0)
            break;
        usleep(10 * 1000);
    }
    EXPECT_EQ(ended.si_pid, child.Pid()) << "the child still runs after Terminate";
    EXPECT_TRUE(frozen.StillFrozen()) << "something waited for the frozen file system until it gave up";
}
