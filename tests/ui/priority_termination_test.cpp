// Acting on a process from the main window: the priority dialog, the
// termination prompt, their notices and refusals, and picking a process by
// typing its name. Real processes acted on are only children the test
// started; the rest is scripted.
#include "support/ui_fixture.h"
#include "support/main_window_run.h"

#include "platform/ui/list_view.h"
#include "support/children.h"
#include "support/config_home.h"
#include "support/pid_namespace.h"
#include "support/proc_reads.h"
#include "support/process_rows.h"
#include "support/source_scope.h"
#include "support/temp_dir.h"
#include "platform/kernel/elevation.h"
#include "vindrel.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

using vdtest::RunMainWindow;

using vdtest::RowOfProcess;
using vdtest::SelectProcess;

// This machine's process count changes as it likes, and a tick that sees it
// change rebuilds the list, dropping the selection a test just made: tests
// of real processes stop the ticks.
void StopTicks(HWND main)
{
    EXPECT_TRUE(KillTimer(main, ID_REFRESH_TIMER));
}

std::string CellOfProcess(DWORD processId, int column)
{
    int row = RowOfProcess(processId);
    return row < 0 ? std::string("(not listed)") : vdplat::ui::ListViewCellText(g_hList, row, column).toStdString();
}

// Whether a child of ours has exited (reaped or not), without reaping it.
bool HasExited(pid_t pid)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
        return true;  // no such child left: reaped
    return info.si_pid == pid;
}

// Inside the next loop (a box): checks it is the one expected and answers it.
struct ExpectedBox {
    std::string caption;
    std::string text;
    UINT type;
    HWND owner;
    int answer;
    bool textIsPattern = false;  // `text` is a regular expression
};
void AnswerNextBox(const ExpectedBox &expected, bool *seen, std::function<void()> meanwhile = {})
{
    vt::RunInNextLoop([expected, seen, meanwhile] {
        auto box = vt::ActiveMessageBox();
        ASSERT_TRUE(box.has_value()) << "no box for " << expected.caption;
        *seen = true;
        EXPECT_EQ(box->caption, expected.caption);
        if (expected.textIsPattern)
            EXPECT_THAT(box->text, MatchesRegex(expected.text));
        else
            EXPECT_EQ(box->text, expected.text);
        EXPECT_EQ(box->type, expected.type);
        EXPECT_EQ(box->owner, expected.owner);
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE(vt::AnswerMessageBox(expected.answer));
    });
}

const char kRealtimeWarning[] =
    "Boosting process priority class to realtime can\nresult in system hangup and/or data loss.\n\nProceed anyhow?";

std::string PromptFor(const std::string &title)
{
    return "About to terminate " + title + "\n\nAre you still certain that you want to terminate process?";
}

std::string GoneNoticeFor(const std::string &title)
{
    return title + " is no longer running.\n\nNothing was done.";
}

// The error box of an ordinary refusal: its cause, the dialog unit (as the
// compiler names it) and a line.
ExpectedBox RefusalBox(const std::string &cause)
{
    return ExpectedBox{"Error: Error", "Cause: " + cause + "\nFile: (.*/)?vddlg\\.cpp\nLine: [0-9]+",
                       MB_ICONERROR, nullptr, IDOK, true};
}

class ActTest : public ProgramWindowTest {};

// Three scripted processes; 31 is the one the tests act on.
class ScriptedActTest : public ActTest {
protected:
    void SetUp() override
    {
        ActTest::SetUp();
        scripted.source.Add(30, 0, 2, "/usr/bin/keeper");
        scripted.source.Add(31, 0, 4, "/usr/bin/target", NORMAL_PRIORITY_CLASS);
        scripted.source.Add(32, 0, 1, "/usr/bin/other", IDLE_PRIORITY_CLASS);
    }
    vdtest::ScriptedScope scripted;
};

// The priority dialog, opened from the menu on process `processId`; `inside`
// acts in it.
void InPriorityDialog(HWND main, DWORD processId, const std::function<void(HWND)> &inside)
{
    ASSERT_TRUE(SelectProcess(processId));
    bool opened = false;
    vt::RunInNextLoop([&] {
        HWND dialog = vt::ActiveDialog();
        ASSERT_NE(dialog, main);
        opened = true;
        EXPECT_EQ(vt::WidgetOf(dialog)->windowTitle(), QStringLiteral("Change process priority"));
        inside(dialog);
    });
    ASSERT_TRUE(vt::PickMenuCommand(main, IDM_PRIORITY));
    EXPECT_TRUE(opened);
    EXPECT_EQ(vt::ActiveDialog(), main) << "the priority dialog is still open";
}

// --- Priority ----------------------------------------------------------------

// Each button sets its class on every thread of a threaded child, then the
// list is rebuilt and shows it.
TEST_F(ActTest, EachPriorityButtonSetsItsClassOnEveryThreadOfAChild)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"threads", "3"}, true);
    ASSERT_GT(child, 0);
    const struct {
        int button;
        const char *shown;
        int policy;
        int nice;
    } cases[] = {
        {IDC_PRIORITY_IDLE, "Idle", SCHED_OTHER, 19},
        {IDC_PRIORITY_HIGH, "High", SCHED_OTHER, -10},
        {IDC_PRIORITY_REALTIME, "Realtime", SCHED_RR, 0},
        {IDC_PRIORITY_NORMAL, "Normal", SCHED_OTHER, 0},
    };
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.shown);
            bool warned = false;
            InPriorityDialog(main, static_cast<DWORD>(child), [&](HWND dialog) {
                if (c.button == IDC_PRIORITY_REALTIME)
                    AnswerNextBox({"Dangerous operation", kRealtimeWarning, MB_ICONWARNING | MB_YESNO, dialog, IDYES},
                                  &warned);
                EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, c.button)));
            });
            EXPECT_EQ(warned, c.button == IDC_PRIORITY_REALTIME);
            std::vector<vdtest::ThreadSched> threads = vdtest::ReadThreadScheds(child);
            ASSERT_EQ(threads.size(), 4u);
            for (const auto &t : threads) {
                EXPECT_EQ(t.policy, c.policy) << "thread " << t.tid;
                if (c.policy == SCHED_OTHER)
                    EXPECT_EQ(t.nice, c.nice) << "thread " << t.tid;
                else
                    EXPECT_EQ(t.rtPriority, 1u) << "thread " << t.tid;
            }
            EXPECT_EQ(CellOfProcess(static_cast<DWORD>(child), 1), c.shown) << "not rebuilt";
            EXPECT_EQ(GetSelectedIndex(), RowOfProcess(static_cast<DWORD>(child))) << "the selection went";
        }
    });
}

// "Realtime" answered No changes nothing, yet rebuilds the list and closes.
TEST_F(ActTest, RealtimeAnsweredNoChangesNothingButRebuildsAndCloses)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"threads", "2"}, true);
    ASSERT_GT(child, 0);
    pid_t later = -1;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        bool warned = false;
        InPriorityDialog(main, static_cast<DWORD>(child), [&](HWND dialog) {
            AnswerNextBox({"Dangerous operation", kRealtimeWarning, MB_ICONWARNING | MB_YESNO, dialog, IDNO}, &warned,
                          [&] { later = children.Spawn({"sleep"}, true); });
            EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_REALTIME)));
        });
        EXPECT_TRUE(warned);
        ASSERT_GT(later, 0);
        EXPECT_GE(RowOfProcess(static_cast<DWORD>(later)), 0) << "not rebuilt";
        EXPECT_EQ(CellOfProcess(static_cast<DWORD>(child), 1), "Normal");
    });
    for (const auto &t : vdtest::ReadThreadScheds(child)) {
        EXPECT_EQ(t.policy, SCHED_OTHER);
        EXPECT_EQ(t.nice, 0);
    }
}

// Esc, the close box and Enter end the dialog and change nothing; no
// process is even opened.
TEST_F(ScriptedActTest, PriorityDialogEndsWithoutAChangeOnEscCloseBoxAndEnter)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    const struct {
        const char *how;
        std::function<bool(HWND)> act;
    } cases[] = {
        {"Esc", [](HWND d) { return vt::PressKey(d, Qt::Key_Escape); }},
        {"close box", [](HWND d) { return vt::ClickCloseBox(d); }},
        {"Enter", [](HWND d) { return vt::PressKey(d, Qt::Key_Return); }},
    };
    RunMainWindow([&](HWND main) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.how);
            InPriorityDialog(main, 31, [&](HWND dialog) {
                EXPECT_TRUE(c.act(dialog));
                EXPECT_EQ(scripted.source.OpenTokens(), 0);
            });
            EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
            EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31)) << "rebuilt without a change";
        }
    });
}

// A tick rebuilt the list under the dialog, and the process selected has
// ended meanwhile: none is selected when the button is pressed, so the user
// is told and nothing is done.
TEST_F(ScriptedActTest, ButtonWithTheSelectionGoneSaysSoAndClosesWithoutActing)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    RunMainWindow([&](HWND main) {
        bool told = false;
        InPriorityDialog(main, 31, [&](HWND dialog) {
            std::erase_if(scripted.source.processes,
                          [](const vdplat::ScriptedProcess &p) { return p.info.processId == 31; });
            ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
            ASSERT_EQ(GetSelectedIndex(), -1);
            AnswerNextBox({"Vindrel", "You haven't selected a process!", MB_ICONINFORMATION, dialog, IDOK}, &told);
            EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_HIGH)));
        });
        EXPECT_TRUE(told);
        for (const auto &p : scripted.source.processes)
            EXPECT_NE(p.priorityClass, static_cast<DWORD>(HIGH_PRIORITY_CLASS)) << p.info.exePath;
        EXPECT_EQ(scripted.source.OpenTokens(), 0);
    });
}

// The list is rebuilt under the dialog because another process started: the
// process picked is still selected, and the button acts on it.
TEST_F(ScriptedActTest, ButtonAfterARebuildActsOnTheProcessStillSelected)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        InPriorityDialog(main, 31, [&](HWND dialog) {
            scripted.source.Add(33, 0, 1, "/usr/bin/newcomer");
            scripted.source.Add(29, 0, 1, "/usr/bin/anotherone");
            ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
            ASSERT_GE(RowOfProcess(33), 0) << "not rebuilt";
            ASSERT_EQ(GetSelectedIndex(), RowOfProcess(31));
            EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_HIGH)));
        });
        EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(HIGH_PRIORITY_CLASS));
        EXPECT_EQ(CellOfProcess(31, 1), "High");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31));
        EXPECT_EQ(scripted.source.OpenTokens(), 0);
    });
}

// --- Termination ---------------------------------------------------------------

TEST_F(ActTest, TerminationAsksWithTheTitleAndYesEndsTheChildAndRebuilds)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    pid_t later = -1;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
        bool asked = false;
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->widget->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->widget->text(),
                      QStringLiteral("About to terminate vdchild\n\nAre you still certain that you want to terminate process?"));
            EXPECT_EQ(box->caption, "Termination verification");
            EXPECT_EQ(box->type, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
            EXPECT_EQ(box->owner, main);
            EXPECT_FALSE(HasExited(child)) << "ended before the answer";
            asked = true;
            later = children.Spawn({"sleep"}, true);
            EXPECT_TRUE(vt::AnswerMessageBox(IDYES));
        });
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
        EXPECT_TRUE(asked);
        // Whether or not it is still listed a moment after the signal,
        // nothing is selected.
        EXPECT_EQ(GetSelectedIndex(), -1);
        EXPECT_TRUE(children.WaitUntilZombie(child));
        ASSERT_GT(later, 0);
        EXPECT_GE(RowOfProcess(static_cast<DWORD>(later)), 0) << "not rebuilt at once";
        EXPECT_EQ(vt::ActiveDialog(), main);
    });
}

TEST_F(ActTest, TerminationAnsweredNoLeavesTheChildRunning)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
        bool asked = false;
        AnswerNextBox({"Termination verification", PromptFor("vdchild"), MB_ICONWARNING | MB_YESNO, main, IDNO}, &asked);
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
        EXPECT_TRUE(asked);
    });
    usleep(50 * 1000);
    EXPECT_FALSE(HasExited(child));
}

// The user picks a process from a list that is not current, its id now
// another program's: told, and nothing is done to the stranger, whichever
// command. Scripted: the same id, another file.
TEST_F(ScriptedActTest, RecordWhoseIdNowNamesAnotherProgramIsNotActedOn)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    const struct {
        const char *command;
        int menuCommand;
    } cases[] = {{"Terminate", IDM_TERMINATE}, {"Priority, High", IDM_PRIORITY}};
    RunMainWindow([&](HWND main) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.command);
            scripted.source.processes.clear();
            scripted.source.Add(30, 0, 2, "/usr/bin/keeper");
            scripted.source.Add(31, 0, 4, "/usr/bin/target");
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(31));
            // Same count: no tick would notice.
            scripted.source.processes.back().info.exePath = "/usr/bin/stranger";
            bool told = false;
            if (c.menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Vindrel", GoneNoticeFor("target"), MB_ICONINFORMATION, main, IDOK}, &told);
            } else {
                vt::RunInNextLoop([&] {
                    HWND dialog = vt::ActiveDialog();
                    AnswerNextBox({"Vindrel", GoneNoticeFor("target"), MB_ICONINFORMATION, dialog, IDOK}, &told);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_HIGH)));
                });
            }
            ASSERT_TRUE(vt::PickMenuCommand(main, c.menuCommand));
            EXPECT_TRUE(told);
            ASSERT_NE(scripted.source.Find(31), nullptr) << "the stranger was terminated";
            EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
            EXPECT_EQ(CellOfProcess(31, 0), "stranger") << "not rebuilt";
            EXPECT_EQ(scripted.source.OpenTokens(), 0);
        }
    });
}

// Whether the main list holds one item for each record of the table as last
// captured, each pointing into the table's present storage.
bool ItemsPointIntoTheTable()
{
    const ProcessRecord *first = g_processTable.records.data();
    const ProcessRecord *end = first + g_processTable.count;
    int count = static_cast<int>(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0));
    if (count != g_processTable.count)
        return false;
    for (int row = 0; row < count; ++row) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
            return false;
        auto *record = reinterpret_cast<const ProcessRecord *>(item.lParam);
        if (record < first || record >= end)
            return false;
    }
    return true;
}

// A question may stay open for minutes while ticks go on under it; on a busy
// machine other users' processes start, the table outgrows its storage and
// every record moves. The answer acts on the process picked before the
// question, the list is rebuilt over the moved table, and nothing reads a
// record where it was.
TEST_F(ScriptedActTest, AnswerAfterTheTableMovedUnderTheQuestionActsOnThePickedProcess)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    const struct {
        const char *command;
        int menuCommand;
    } cases[] = {{"Terminate, Yes", IDM_TERMINATE}, {"Priority, Realtime, Yes", IDM_PRIORITY}};
    RunMainWindow([&](HWND main) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.command);
            scripted.source.processes.clear();
            scripted.source.Add(30, 0, 2, "/usr/bin/keeper");
            scripted.source.Add(31, 0, 4, "/usr/bin/target");
            scripted.source.Add(32, 0, 1, "/usr/bin/other");
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(31));
            // More processes than the table has room for, started under the
            // question; a tick sees them.
            auto crowd = [&] {
                const ProcessRecord *before = g_processTable.records.data();
                int more = static_cast<int>(g_processTable.records.capacity()) + 100;
                for (int i = 0; i < more; ++i)
                    scripted.source.Add(static_cast<DWORD>(1000 + i), 0, 1, "/usr/bin/crowd" + std::to_string(i));
                ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
                ASSERT_NE(g_processTable.records.data(), before) << "the table did not move";
                EXPECT_TRUE(ItemsPointIntoTheTable());
                EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31)) << "the selection went";
                EXPECT_EQ(CellOfProcess(31, 0), "target");
                QCoreApplication::processEvents();  // the list paints its rows
            };
            bool asked = false;
            if (c.menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Termination verification", PromptFor("target"), MB_ICONWARNING | MB_YESNO, main, IDYES},
                              &asked, crowd);
            } else {
                vt::RunInNextLoop([&] {
                    HWND dialog = vt::ActiveDialog();
                    AnswerNextBox({"Dangerous operation", kRealtimeWarning, MB_ICONWARNING | MB_YESNO, dialog, IDYES},
                                  &asked, crowd);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_REALTIME)));
                });
            }
            ASSERT_TRUE(vt::PickMenuCommand(main, c.menuCommand));
            EXPECT_TRUE(asked);
            if (c.menuCommand == IDM_TERMINATE) {
                EXPECT_EQ(scripted.source.Find(31), nullptr) << "the picked process was not terminated";
                EXPECT_EQ(RowOfProcess(31), -1) << "not rebuilt";
            } else {
                ASSERT_NE(scripted.source.Find(31), nullptr);
                EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(REALTIME_PRIORITY_CLASS));
                EXPECT_EQ(CellOfProcess(31, 1), "Realtime") << "not rebuilt";
            }
            for (const vdplat::ScriptedProcess &p : scripted.source.processes) {
                if (p.info.processId == 31)
                    continue;
                EXPECT_EQ(p.priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS)) << p.info.exePath;
            }
            EXPECT_EQ(g_processTable.count, static_cast<INT>(scripted.source.processes.size())) << "not rebuilt";
            EXPECT_TRUE(ItemsPointIntoTheTable());
            EXPECT_EQ(scripted.source.OpenTokens(), 0);
        }
    });
}

// Refusals a user meets every day show the error box with their cause and
// the program goes on; the list is rebuilt.
TEST_F(ScriptedActTest, OrdinaryRefusalsShowTheErrorBoxAndTheProgramGoesOn)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    const char *denied = "Access denied: the system does not permit this\\.\n";
    const struct Case {
        const char *what;
        int menuCommand;
        std::function<void(vdplat::ScriptedSource &)> refuse;
        const char *cause;
        bool asked;  // the termination prompt comes before the refusal
    } cases[] = {
        {"terminate: not ours to open", IDM_TERMINATE,
         [](vdplat::ScriptedSource &s) { s.Find(31)->canOpen = FALSE; }, denied, false},
        {"terminate: the signal refused", IDM_TERMINATE, [](vdplat::ScriptedSource &s) { s.failTerminate = TRUE; },
         denied, true},
        {"terminate: a kernel thread, which no signal ends", IDM_TERMINATE,
         [](vdplat::ScriptedSource &s) { s.Find(31)->kernelThread = TRUE; }, denied, false},
        {"priority: not ours to open", IDM_PRIORITY, [](vdplat::ScriptedSource &s) { s.Find(31)->canOpen = FALSE; },
         denied, false},
    };
    RunMainWindow([&](HWND main) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            scripted.source.processes.clear();
            scripted.source.failTerminate = FALSE;
            scripted.source.Add(30, 0, 2, "/usr/bin/keeper");
            scripted.source.Add(31, 0, 4, "/usr/bin/target");
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            c.refuse(scripted.source);
            ASSERT_TRUE(SelectProcess(31));
            scripted.source.Find(30)->info.threadCount = 9;  // shows whether the list was rebuilt
            bool asked = false, reported = false;
            if (c.asked)
                AnswerNextBox({"Termination verification", PromptFor("target"), MB_ICONWARNING | MB_YESNO, main, IDYES},
                              &asked);
            if (c.menuCommand == IDM_PRIORITY) {
                vt::RunInNextLoop([&] {
                    HWND dialog = vt::ActiveDialog();
                    AnswerNextBox(RefusalBox(c.cause), &reported);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_IDLE)));
                });
            } else {
                AnswerNextBox(RefusalBox(c.cause), &reported);
            }
            ASSERT_TRUE(vt::PickMenuCommand(main, c.menuCommand));
            EXPECT_EQ(asked, c.asked);
            EXPECT_TRUE(reported);
            EXPECT_EQ(vt::ActiveDialog(), main) << "the program did not go on";
            ASSERT_NE(scripted.source.Find(31), nullptr);
            EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
            EXPECT_EQ(CellOfProcess(30, 2), "9") << "not rebuilt";
            EXPECT_EQ(scripted.source.OpenTokens(), 0);
        }
    });
}

// A process that has ended, whether or not it has been reaped, is no
// refusal: the user is told it is no longer running, and nothing is done.
// Scripted: the process cannot be opened because it has gone.
TEST_F(ScriptedActTest, ProcessThatEndedBeforeItWasOpenedIsNoLongerRunning)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    RunMainWindow([&](HWND main) {
        for (int menuCommand : {IDM_TERMINATE, IDM_PRIORITY}) {
            SCOPED_TRACE(menuCommand == IDM_TERMINATE ? "Terminate" : "Priority, Idle");
            scripted.source.processes.clear();
            scripted.source.Add(30, 0, 2, "/usr/bin/keeper");
            scripted.source.Add(31, 0, 4, "/usr/bin/target");
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(31));
            scripted.source.Find(31)->canOpen = FALSE;
            scripted.source.Find(31)->openError = ERROR_INVALID_PARAMETER;
            bool told = false;
            if (menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Vindrel", GoneNoticeFor("target"), MB_ICONINFORMATION, main, IDOK}, &told);
                ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
            } else {
                InPriorityDialog(main, 31, [&](HWND dialog) {
                    AnswerNextBox({"Vindrel", GoneNoticeFor("target"), MB_ICONINFORMATION, dialog, IDOK}, &told);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_IDLE)));
                });
            }
            EXPECT_TRUE(told);
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
            EXPECT_EQ(scripted.source.OpenTokens(), 0);
        }
    });
}

// A child of ours that has exited but is not yet reaped (a zombie): told it
// is no longer running, not the error box.
TEST_F(ActTest, ZombieChildIsNoLongerRunning)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    vdtest::ChildGroup children;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (int menuCommand : {IDM_TERMINATE, IDM_PRIORITY}) {
            SCOPED_TRACE(menuCommand == IDM_TERMINATE ? "Terminate" : "Priority, Idle");
            pid_t child = children.Spawn({"sleep"}, true);
            ASSERT_GT(child, 0);
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
            ASSERT_EQ(kill(child, SIGKILL), 0);
            ASSERT_TRUE(children.WaitUntilZombie(child));
            bool told = false;
            if (menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, main, IDOK}, &told);
                ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
            } else {
                InPriorityDialog(main, static_cast<DWORD>(child), [&](HWND dialog) {
                    AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, dialog, IDOK}, &told);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_IDLE)));
                });
            }
            EXPECT_TRUE(told);
            EXPECT_EQ(vt::ActiveDialog(), main) << "the program did not go on";
            EXPECT_EQ(RowOfProcess(static_cast<DWORD>(child)), -1) << "a zombie is listed";
            children.KillAndReap(child);
        }
    });
}

// For its scope the test acts as the unprivileged user 65534, as the program
// does for a user who is not the owner of a process; the saved id stays
// root, so the test can come back.
class ActingAsNobody {
public:
    ActingAsNobody()
    {
        acting_ = getuid() == 0 && setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    }
    ~ActingAsNobody()
    {
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0)
            std::abort();  // running on as another user would spoil every later test
        // A change of user makes a process undumpable; put it back.
        prctl(PR_SET_DUMPABLE, 1);
    }
    bool Acting() const { return acting_; }
    // Runs `body` as root again for a moment: what the test itself does
    // meanwhile (starting a child) is not the program's.
    void AsRoot(const std::function<void()> &body)
    {
        if (seteuid(0) != 0)
            std::abort();
        body();
        if (seteuid(65534) != 0)
            std::abort();
    }

private:
    bool acting_ = false;
};

// A program standing in for pkexec, which the layer runs when the kernel
// refuses the user: it ends as `end` says ("exit 127": not authorised). The
// helper it is given is never run. Set for the test's scope.
class StandInLauncher {
public:
    explicit StandInLauncher(const std::string &end)
    {
        chmod(folder_.Path().c_str(), 0755);  // the unprivileged user runs it
        std::string launcher = folder_.Path() + "/launcher";
        std::string helper = folder_.Path() + "/helper";
        if (!end.empty()) {
            std::ofstream(launcher) << "#!/bin/sh\n" << end << "\n";
            chmod(launcher.c_str(), 0755);
        }
        std::ofstream(helper) << "#!/bin/sh\nexit 4\n";
        chmod(helper.c_str(), 0755);
        vdplat::SetElevationProgramsForTests(launcher, helper);
    }
    ~StandInLauncher() { vdplat::SetElevationProgramsForTests("", ""); }

private:
    vdtest::TempDir folder_;
};

// A process the user may not signal or renice. Where no administrator can
// be asked, or the one asked refuses, the error box with its cause, nothing
// signalled, and the program goes on; asked, the termination prompt comes
// first, as for a process of the user's own.
TEST_F(ActTest, ChildOfAnotherUserIsRefusedWithTheErrorBoxAndLeftAlone)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    if (getuid() != 0)
        GTEST_SKIP() << "acting as another user needs a test run by root";
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"threads", "1"}, true);
    ASSERT_GT(child, 0);
    const struct {
        const char *what;
        const char *launcherEnd;  // empty: no pkexec to ask through
        bool asks;
    } cases[] = {
        {"no administrator to ask", "", false},
        {"the administrator refuses", "exit 127", true},
        {"authentication dismissed", "exit 126", true},
    };
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (const auto &c : cases) {
            StandInLauncher launcher(c.launcherEnd);
            for (int menuCommand : {IDM_TERMINATE, IDM_PRIORITY}) {
                SCOPED_TRACE(std::string(c.what) + (menuCommand == IDM_TERMINATE ? ", Terminate" : ", Priority, High"));
                ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
                bool asked = false;
                bool reported = false;
                {
                    ActingAsNobody nobody;
                    ASSERT_TRUE(nobody.Acting());
                    if (menuCommand == IDM_TERMINATE) {
                        if (c.asks)
                            AnswerNextBox({"Termination verification", PromptFor("vdchild"),
                                           MB_ICONWARNING | MB_YESNO, main, IDYES},
                                          &asked);
                        AnswerNextBox(RefusalBox("Access denied: the system does not permit this\\.\n"), &reported);
                        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
                        EXPECT_EQ(asked, c.asks);
                    } else {
                        InPriorityDialog(main, static_cast<DWORD>(child), [&](HWND dialog) {
                            AnswerNextBox(RefusalBox("Access denied: the system does not permit this\\.\n"),
                                          &reported);
                            EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_HIGH)));
                        });
                    }
                }
                EXPECT_TRUE(reported);
                EXPECT_EQ(vt::ActiveDialog(), main) << "the program did not go on";
                EXPECT_FALSE(HasExited(child));
                for (const auto &t : vdtest::ReadThreadScheds(child))
                    EXPECT_EQ(t.nice, 0) << "thread " << t.tid;
                EXPECT_GE(RowOfProcess(static_cast<DWORD>(child)), 0);
            }
        }
    });
}

// While an administrator is asked, the window goes on: the timer ticks and
// the list follows the machine, and what the asking answered comes after.
TEST_F(ActTest, TheListGoesOnWhileAnAdministratorIsAsked)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    if (getuid() != 0)
        GTEST_SKIP() << "acting as another user needs a test run by root";
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    // It notes its end in a file the unprivileged user may write.
    vdtest::TempDir notes;
    chmod(notes.Path().c_str(), 0777);
    const std::string ended = notes.Path() + "/ended";
    StandInLauncher launcher("sleep 3; touch " + ended + "; exit 127");
    pid_t newcomer = -1;
    bool pending = false;
    int newcomerRow = -1;
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(child)));
        ActingAsNobody nobody;
        ASSERT_TRUE(nobody.Acting());
        bool asked = false, reported = false;
        AnswerNextBox({"Termination verification", PromptFor("vdchild"), MB_ICONWARNING | MB_YESNO, main, IDYES},
                      &asked, [&] {
                          // Once the prompt is answered the layer waits for the
                          // stand-in: a process starts meanwhile, and after two
                          // ticks the list shows it, the wait still on.
                          QTimer::singleShot(300, [&] {
                              nobody.AsRoot([&] { newcomer = children.Spawn({"sleep"}, true); });
                          });
                          QTimer::singleShot(2500, [&] {
                              pending = !reported && access(ended.c_str(), F_OK) != 0;
                              newcomerRow = RowOfProcess(static_cast<DWORD>(newcomer));
                          });
                      });
        AnswerNextBox(RefusalBox("Access denied: the system does not permit this\\.\n"), &reported);
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
        EXPECT_TRUE(asked);
        EXPECT_TRUE(reported);
    });
    ASSERT_GT(newcomer, 0);
    EXPECT_TRUE(pending) << "nothing ran while the stand-in ran";
    EXPECT_GE(newcomerRow, 0) << "the list did not follow the machine during the wait";
    EXPECT_FALSE(HasExited(child));
}

// A failure the program cannot expect still ends it through the fatal box.
TEST_F(ScriptedActTest, UnexpectedTerminationFailureIsStillFatal)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            scripted.source.failTerminate = TRUE;
            scripted.source.terminateError = ERROR_NOT_ENOUGH_MEMORY;
            RunMainWindow([](HWND main) {
                SelectProcess(31);
                vt::RunInNextLoop([] { vt::AnswerMessageBox(IDYES); });
                vt::RunInNextLoop([] { vt::AnswerMessageBox(IDOK); });
                vt::PickMenuCommand(main, IDM_TERMINATE);
            });
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "Error: Error\n.*Cause: Not enough memory.*File: (.*/)?vddlg\\.cpp");
}

// --- A reused id ------------------------------------------------------------------

// The tests below run again in a pid namespace of their own, where they may
// say which id the next child gets.
using vdtest::InOwnPidNamespace;
using vdtest::RunThisTestInPidNamespace;
using vdtest::SpawnWithId;

// The child named in the prompt ends while the prompt is open and a new
// process of the same program gets its id: Yes leaves the new one alone.
TEST_F(ActTest, ChildEndingUnderThePromptLeavesTheProcessThatGetsItsIdAlone)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    if (!InOwnPidNamespace()) {
        RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    pid_t first = children.Spawn({"sleep"}, true);
    ASSERT_GT(first, 0);
    pid_t reuser = -1;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        ASSERT_TRUE(SelectProcess(static_cast<DWORD>(first)));
        bool asked = false, told = false;
        AnswerNextBox({"Termination verification", PromptFor("vdchild"), MB_ICONWARNING | MB_YESNO, main, IDYES},
                      &asked, [&] {
                          children.KillAndReap(first);
                          reuser = SpawnWithId(children, first, vdtest::ChildProgramPath());
                      });
        AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, main, IDOK}, &told);
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
        EXPECT_TRUE(asked);
        EXPECT_TRUE(told);
        EXPECT_EQ(vt::ActiveDialog(), main);
    });
    ASSERT_EQ(reuser, first) << "the id was not reused";
    usleep(50 * 1000);
    EXPECT_FALSE(HasExited(reuser)) << "the process that got the id was terminated";
}

// The list is not current: the picked child has ended and another program
// has its id. Neither command acts on that stranger.
TEST_F(ActTest, StaleRowWhoseIdAnotherProgramGotIsNotActedOn)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    if (!InOwnPidNamespace()) {
        RunThisTestInPidNamespace();
        return;
    }
    std::string stranger = home.folder() + "/stranger";
    ASSERT_TRUE(vdtest::CopyChildProgram(stranger));
    vdtest::ChildGroup children;
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (int menuCommand : {IDM_TERMINATE, IDM_PRIORITY}) {
            SCOPED_TRACE(menuCommand == IDM_TERMINATE ? "Terminate" : "Priority, Idle");
            pid_t first = children.Spawn({"sleep"}, true);
            ASSERT_GT(first, 0);
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(static_cast<DWORD>(first)));
            children.KillAndReap(first);
            pid_t reuser = SpawnWithId(children, first, stranger);
            ASSERT_EQ(reuser, first) << "the id was not reused";
            bool told = false;
            if (menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, main, IDOK}, &told);
                ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
            } else {
                InPriorityDialog(main, static_cast<DWORD>(first), [&](HWND dialog) {
                    AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, dialog, IDOK}, &told);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_IDLE)));
                });
            }
            EXPECT_TRUE(told);
            EXPECT_EQ(CellOfProcess(static_cast<DWORD>(reuser), 0), "stranger") << "not rebuilt";
            usleep(50 * 1000);
            EXPECT_FALSE(HasExited(reuser)) << "the stranger was terminated";
            for (const auto &t : vdtest::ReadThreadScheds(reuser))
                EXPECT_EQ(t.nice, 0) << "the stranger was reniced";
            children.KillAndReap(reuser);
        }
    });
}

// The picked child has ended and a new child of the same program took its
// id, so a fresh snapshot lists the id under the same title: neither command
// acts on the newcomer, and no rebuild selects it.
TEST_F(ActTest, ProcessOfTheSameTitleThatTookTheIdIsNeitherActedOnNorSelected)
{
    REQUIRE_TEMPLATE(IDD_PRIORITY);
    if (!InOwnPidNamespace()) {
        RunThisTestInPidNamespace();
        return;
    }
    vdtest::ChildGroup children;
    const struct {
        const char *what;
        int menuCommand;
    } cases[] = {{"Terminate", IDM_TERMINATE}, {"Priority, Idle", IDM_PRIORITY}, {"Refresh", IDM_REFRESH}};
    RunMainWindow([&](HWND main) {
        StopTicks(main);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            pid_t first = children.Spawn({"sleep"}, true);
            ASSERT_GT(first, 0);
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            ASSERT_TRUE(SelectProcess(static_cast<DWORD>(first)));
            children.KillAndReap(first);
            // Creation times count in clock ticks: the newcomer starts in a
            // later one, as any process that takes a used id on a real
            // machine does.
            usleep(30 * 1000);
            pid_t reuser = SpawnWithId(children, first, vdtest::ChildProgramPath());
            ASSERT_EQ(reuser, first) << "the id was not reused";
            bool told = false;
            if (c.menuCommand == IDM_TERMINATE) {
                AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, main, IDOK}, &told);
                ASSERT_TRUE(vt::PickMenuCommand(main, IDM_TERMINATE));
            } else if (c.menuCommand == IDM_PRIORITY) {
                InPriorityDialog(main, static_cast<DWORD>(first), [&](HWND dialog) {
                    AnswerNextBox({"Vindrel", GoneNoticeFor("vdchild"), MB_ICONINFORMATION, dialog, IDOK}, &told);
                    EXPECT_TRUE(vt::ClickButton(GetDlgItem(dialog, IDC_PRIORITY_IDLE)));
                });
            } else {
                ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
                told = true;
            }
            EXPECT_TRUE(told);
            EXPECT_EQ(CellOfProcess(static_cast<DWORD>(reuser), 0), "vdchild") << "not rebuilt";
            EXPECT_EQ(GetSelectedIndex(), -1) << "the selection passed to the process that took the id";
            usleep(50 * 1000);
            EXPECT_FALSE(HasExited(reuser)) << "the newcomer was terminated";
            for (const auto &t : vdtest::ReadThreadScheds(reuser))
                EXPECT_EQ(t.nice, 0) << "the newcomer was reniced";
            children.KillAndReap(reuser);
        }
    });
}

// --- The NT family ---------------------------------------------------------------

TEST_F(ScriptedActTest, NtFamilyShowsOnlyEachCommandsNotice)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.version = 0x0A280105;  // the NT family, 5.1
    const struct {
        int menuCommand;
        const char *text, *caption;
    } cases[] = {
        {IDM_PRIORITY, "Priority not supported under Windows NT/2000", "Message"},
        {IDM_TERMINATE, "Termination is not supported on Windows NT/2000", "Msg"},
    };
    vt::RunInNextLoop([&] {
        HWND main = vt::ActiveDialog();
        ASSERT_NE(main, nullptr);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.caption);
            ASSERT_TRUE(SelectProcess(31));
            bool seen = false;
            AnswerNextBox({c.caption, c.text, MB_OK, nullptr, IDOK}, &seen);
            ASSERT_TRUE(vt::PickMenuCommand(main, c.menuCommand));
            EXPECT_TRUE(seen);
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(vt::PendingLoopActions(), 0) << "more than the notice";
            EXPECT_EQ(scripted.source.OpenTokens(), 0);
            EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31)) << "rebuilt";
            ASSERT_NE(scripted.source.Find(31), nullptr);
            EXPECT_EQ(scripted.source.Find(31)->priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        }
        EXPECT_TRUE(vt::PressKey(main, Qt::Key_Escape));
    });
    EXPECT_EQ(WinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL), 0);
    EXPECT_TRUE(g_isNtFamily);
}

// --- Picking a process by typing -------------------------------------------------

void TypeInto(QWidget *widget, const QString &text)
{
    for (QChar ch : text) {
        int key = ch.toUpper().unicode();  // Qt::Key_A.. are the capitals' codes
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// The list holds the keyboard from the start, so that typing reaches it.
TEST_F(ScriptedActTest, ListHasTheKeyboardFocusOnceTheMainWindowOpens)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([&](HWND main) {
        vdtest::SpinEvents(50);
        EXPECT_EQ(vt::WidgetOf(main)->focusWidget(), vdplat::ui::ListViewWidget(g_hList));
    });
}

// A rebuild between two keystrokes keeps the process picked so far selected
// and focused, so the next letter goes on from it: a letter typed again
// moves to the next process whose name begins with it.
TEST_F(ScriptedActTest, TypingGoesOnFromThePickedProcessAcrossARebuild)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.Add(40, 0, 1, "/usr/bin/ta");
    scripted.source.Add(41, 0, 1, "/usr/bin/tb");
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_NAME));
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        // keeper, other, ta, target, tb
        TypeInto(view, "t");
        ASSERT_EQ(GetSelectedIndex(), RowOfProcess(40));
        scripted.source.Add(42, 0, 1, "/usr/bin/aaa");
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_GE(RowOfProcess(42), 0) << "not rebuilt";
        TypeInto(view, "t");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31)) << "target follows ta";
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
        TypeInto(view, "t");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(41)) << "tb follows target";
    });
}

TEST_F(ScriptedActTest, TypingTheFirstLettersOfANameSelectsItsProcess)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.Add(34, 0, 3, "/usr/bin/Tarragon");
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_NAME));
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        // The current cell in another column: the name is searched still.
        view->setCurrentIndex(view->model()->index(RowOfProcess(32), 2));
        TypeInto(view, "TARG");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(31));
        // A pause, then a new search.
        usleep(static_cast<useconds_t>(QApplication::keyboardInputInterval() + 50) * 1000);
        TypeInto(view, "ot");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(32));
        usleep(static_cast<useconds_t>(QApplication::keyboardInputInterval() + 50) * 1000);
        TypeInto(view, "tarr");
        EXPECT_EQ(GetSelectedIndex(), RowOfProcess(34));
    });
}

}  // namespace
