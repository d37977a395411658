// The main window and its process list, run as WinMain runs them: the main
// dialog's own modal loop, driven from inside it. Most tests script the
// processes; a few look at this machine's own through /proc, acting only on
// children they start.
#include "support/ui_fixture.h"
#include "support/main_window_run.h"

#include "platform/kernel/handles.h"
#include "platform/kernel/mapped_files.h"
#include "platform/kernel/procfs_known.h"
#include "platform/ui/icons.h"
#include "platform/ui/list_view.h"
#include "platform/ui/status_bar.h"
#include "support/children.h"
#include "support/config_home.h"
#include "support/fixture_dpkg.h"
#include "support/open_descriptors.h"
#include "support/pe_builder.h"
#include "support/process_rows.h"
#include "support/source_scope.h"
#include "support/temp_dir.h"
#include "vindrel.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vdtest::RunMainWindow;

const char kDefaultsFile[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n"
    "\"Settings\"=hex:a2,00,00,00,50,00,00,00,38,00,00,00,c8,00,00,00,c8,00,00,00,38,\\\n"
    "  01,00,00,a6,01,00,00,63,00,00,00\n"
    "\n";

// Every WM_NOTIFY the main window's procedure hears, in order.
struct HeardNotice {
    HWND from;
    UINT_PTR id;
    UINT code;
};
std::vector<HeardNotice> g_heard;

INT_PTR CALLBACK RecordingMainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto *header = reinterpret_cast<NMHDR *>(lParam);
        if (header->code != LVN_GETDISPINFOA)
            g_heard.push_back(HeardNotice{header->hwndFrom, header->idFrom, header->code});
    }
    return MainDialogProc(dialog, message, wParam, lParam);
}

std::string StatusText()
{
    char buffer[512] = "";
    SendMessageA(g_hStatus, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

int RowCount()
{
    return static_cast<int>(SendMessageA(g_hList, LVM_GETITEMCOUNT, 0, 0));
}

std::vector<std::string> Column(int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < RowCount(); ++row)
        texts.push_back(vdplat::ui::ListViewCellText(g_hList, row, column).toStdString());
    return texts;
}

struct Row {
    std::string title, priority, threads;
    bool operator==(const Row &) const = default;
};
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    auto titles = Column(0), priorities = Column(1), threads = Column(2);
    for (std::size_t i = 0; i < titles.size(); ++i)
        rows.push_back(Row{titles[i], priorities[i], threads[i]});
    return rows;
}
int FindRow(const std::string &title)
{
    auto titles = Column(0);
    auto found = std::find(titles.begin(), titles.end(), title);
    return found == titles.end() ? -1 : static_cast<int>(found - titles.begin());
}

void SelectRow(int row)
{
    LVITEMA item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(g_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Nothing selected, by the program's own question and by the view's.
void ExpectNoSelection()
{
    EXPECT_EQ(GetSelectedIndex(), -1);
    EXPECT_EQ(GetSelectedRecord(GetSelectedIndex()), nullptr);
    EXPECT_FALSE(vdplat::ui::ListViewWidget(g_hList)->selectionModel()->hasSelection());
}

// The row of process `processId` is the one selected and focused, by the
// program's own question and by the view's.
void ExpectSelectedAndFocused(DWORD processId)
{
    int row = vdtest::RowOfProcess(processId);
    ASSERT_GE(row, 0) << "process " << processId << " is not listed";
    EXPECT_EQ(GetSelectedIndex(), row);
    EXPECT_EQ(SendMessageA(g_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_FOCUSED | LVIS_SELECTED),
              LVIS_FOCUSED | LVIS_SELECTED);
    QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
    EXPECT_EQ(view->currentIndex().row(), row);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(row, QModelIndex()));
}

int TopRow()
{
    return static_cast<int>(SendMessageA(g_hList, LVM_GETTOPINDEX, 0, 0));
}

// A user's left button on a widget: a click, or a double-click as Qt
// delivers one (press, release, double-click, release).
void Mouse(QWidget *widget, QEvent::Type type, QPoint at)
{
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void Click(QWidget *widget, QPoint at)
{
    Mouse(widget, QEvent::MouseButtonPress, at);
    Mouse(widget, QEvent::MouseButtonRelease, at);
}
void DoubleClick(QWidget *widget, QPoint at)
{
    Click(widget, at);
    Mouse(widget, QEvent::MouseButtonDblClick, at);
    Mouse(widget, QEvent::MouseButtonRelease, at);
}
QPoint RowPoint(int row)
{
    QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
    return view->visualRect(view->model()->index(row, 0)).center();
}
void ClickHeader(int column)
{
    QHeaderView *header = vdplat::ui::ListViewWidget(g_hList)->header();
    QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    Click(header->viewport(), at);
}

QImage IconPicture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}
// The picture of the kind icon a row shows, and whether it is that kind's.
bool RowShowsKind(int row, ProcessKind kind)
{
    const QIcon *expected = vdplat::ui::IconFromHandle(LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_KIND_SYSTEM + kind)));
    QImage shown = IconPicture(vdplat::ui::ListViewRowIcon(g_hList, row));
    return expected != nullptr && DrawnPixels(shown) > 20 && shown == IconPicture(*expected);
}

class MainWindowTest : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        g_heard.clear();
    }
    std::string storedFile() const { return vdtest::ReadWholeFile(home.registryFile()).value_or(""); }
};

// Six processes whose four sort orders all differ. Parents make the kinds:
// "explorer.exe" (10) is the shell, so its children are applications.
struct Scripted {
    DWORD id, parent, threads;
    const char *path;
    DWORD priority;
    const char *title, *priorityText, *threadsText;
    ProcessKind kind;
};
const Scripted kSix[] = {
    {10, 0, 5, "/usr/bin/explorer.exe", NORMAL_PRIORITY_CLASS, "explorer.exe", "Normal", "5", KIND_SYSTEM},
    {11, 10, 2, "/usr/bin/Editor", IDLE_PRIORITY_CLASS, "Editor", "Idle", "2", KIND_APPLICATION},
    {12, 99, 7, "/opt/dos/winoa386.mod", HIGH_PRIORITY_CLASS, "winoa386.mod", "High", "7", KIND_DOS_SESSION},
    {13, 55, 1, "/usr/bin/_tool", NORMAL_PRIORITY_CLASS, "_tool", "Normal", "1", KIND_UNKNOWN},
    {14, 10, 4, "/usr/bin/alpha", REALTIME_PRIORITY_CLASS, "alpha", "Realtime", "4", KIND_APPLICATION},
    {15, 77, 3, "/usr/bin/beta", 0, "beta", "Unknown", "3", KIND_UNKNOWN},
};

class ScriptedMainWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        for (const Scripted &p : kSix)
            scripted.source.Add(p.id, p.parent, p.threads, p.path, p.priority);
        // Class 0: a process that will not be opened.
        scripted.source.Find(15)->canOpen = FALSE;
    }
    vdtest::ScriptedScope scripted;
};

// --- What the list shows ----------------------------------------------------

TEST_F(ScriptedMainWindowTest, ListShowsEachRecordsTitlePriorityThreadsAndKindIcon)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([](HWND) {
        ASSERT_EQ(RowCount(), 6);
        for (const Scripted &p : kSix) {
            SCOPED_TRACE(p.title);
            int row = FindRow(p.title);
            ASSERT_GE(row, 0);
            EXPECT_EQ(Rows()[static_cast<std::size_t>(row)], (Row{p.title, p.priorityText, p.threadsText}));
            EXPECT_TRUE(RowShowsKind(row, p.kind));
        }
        // Columns as the settings give them, headers and alignment.
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        QAbstractItemModel *model = view->model();
        const struct {
            const char *header;
            int width;
            Qt::Alignment align;
        } columns[] = {{"Process", 162, Qt::AlignLeft}, {"Priority", 80, Qt::AlignRight}, {"Threads", 56, Qt::AlignRight}};
        ASSERT_EQ(model->columnCount(), 3);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(columns[c].header));
            EXPECT_EQ(view->header()->sectionSize(c), columns[c].width);
            EXPECT_EQ(SendMessageA(g_hList, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0), columns[c].width);
            auto align = model->data(model->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
            EXPECT_EQ(align & Qt::AlignHorizontal_Mask, columns[c].align);
        }
        EXPECT_FALSE(view->header()->stretchLastSection());
        EXPECT_FALSE(view->isSortingEnabled());
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    });
}

TEST_F(ScriptedMainWindowTest, StatusReadsVindrelUntilTheFirstTickThenTheCount)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([this](HWND main) {
        EXPECT_EQ(StatusText(), "Vindrel");
        EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->text(), QStringLiteral("Vindrel"));
        EXPECT_TRUE(vt::TimerRunning(main, ID_REFRESH_TIMER));
        // The first tick always rebuilds: the stored count starts at 0. The
        // rebuild recaptures (a thread count changed meanwhile) and keeps
        // the selected process selected.
        scripted.source.Find(11)->info.threadCount = 9;
        ASSERT_TRUE(vdtest::SelectProcess(12));
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        EXPECT_EQ(StatusText(), "6 processes");
        EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->text(), QStringLiteral("6 processes"));
        EXPECT_EQ(vdplat::ui::ListViewCellText(g_hList, FindRow("Editor"), 2), QStringLiteral("9"));
        EXPECT_EQ(g_lastProcessCount, 6);
        ExpectSelectedAndFocused(12);
        // A tick that sees the same count leaves list and status alone.
        SelectRow(2);
        scripted.source.Find(11)->info.threadCount = 3;
        SetStatusText("kept");
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        EXPECT_EQ(StatusText(), "kept");
        EXPECT_EQ(GetSelectedIndex(), 2);
        EXPECT_EQ(vdplat::ui::ListViewCellText(g_hList, FindRow("Editor"), 2), QStringLiteral("9"));
        // One process fewer, the selected one: rebuilt again, and as that
        // process has ended nothing is selected.
        ASSERT_TRUE(vdtest::SelectProcess(15));
        scripted.source.processes.pop_back();
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        EXPECT_EQ(StatusText(), "5 processes");
        EXPECT_EQ(RowCount(), 5);
        EXPECT_EQ(FindRow("beta"), -1);
        ExpectNoSelection();
    });
}

// --- Sorting --------------------------------------------------------------------

TEST(CompareRecordsTest, OrdersByEachKeyAsDocumented)
{
    auto record = [](const char *title, DWORD priority, DWORD threads, ProcessKind kind) {
        ProcessRecord r{};
        std::snprintf(r.fileTitle, sizeof r.fileTitle, "%s", title);
        r.priorityClass = priority;
        r.threadCount = threads;
        r.kind = kind;
        return r;
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const struct {
        const char *what;
        ProcessRecord first, second;
        SortKey key;
        int expected;  // sign of the result
    } cases[] = {
        {"titles differing only in A-Z case", record("NotePad.EXE", 0, 0, 0), record("notepad.exe", 0, 0, 0), SORT_BY_NAME, 0},
        {"underscore before letters", record("_x", 0, 0, 0), record("a", 0, 0, 0), SORT_BY_NAME, -1},
        {"underscore before capitals too", record("_x", 0, 0, 0), record("A", 0, 0, 0), SORT_BY_NAME, -1},
        {"bytes beyond ASCII are not folded", record("\xC3\x89", 0, 0, 0), record("\xC3\xA9", 0, 0, 0), SORT_BY_NAME, -1},
        {"bytes compare unsigned", record("\xE9", 0, 0, 0), record("z", 0, 0, 0), SORT_BY_NAME, 1},
        {"prefix first", record("abc", 0, 0, 0), record("abcd", 0, 0, 0), SORT_BY_NAME, -1},
        {"Normal before Idle", record("a", NORMAL_PRIORITY_CLASS, 0, 0), record("a", IDLE_PRIORITY_CLASS, 0, 0), SORT_BY_PRIORITY, -1},
        {"unreadable before Normal", record("a", 0, 0, 0), record("a", NORMAL_PRIORITY_CLASS, 0, 0), SORT_BY_PRIORITY, -1},
        {"Realtime after High", record("a", REALTIME_PRIORITY_CLASS, 0, 0), record("a", HIGH_PRIORITY_CLASS, 0, 0), SORT_BY_PRIORITY, 1},
        {"same class", record("a", HIGH_PRIORITY_CLASS, 0, 0), record("b", HIGH_PRIORITY_CLASS, 0, 0), SORT_BY_PRIORITY, 0},
        {"fewer threads first", record("a", 0, 3, 0), record("a", 0, 12, 0), SORT_BY_THREADS, -1},
        {"more threads after", record("a", 0, 300, 0), record("a", 0, 2, 0), SORT_BY_THREADS, 1},
        {"system before application", record("a", 0, 0, KIND_SYSTEM), record("a", 0, 0, KIND_APPLICATION), SORT_BY_KIND, -1},
        {"DOS session last", record("a", 0, 0, KIND_DOS_SESSION), record("a", 0, 0, KIND_UNKNOWN), SORT_BY_KIND, 1},
        {"unknown key", record("a", 1, 1, 1), record("b", 2, 2, 2), 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sign(CompareRecords(reinterpret_cast<LPARAM>(&c.first), reinterpret_cast<LPARAM>(&c.second), c.key)),
                  c.expected);
        EXPECT_EQ(sign(CompareRecords(reinterpret_cast<LPARAM>(&c.second), reinterpret_cast<LPARAM>(&c.first), c.key)),
                  -c.expected);
    }
}

// Each sort command, picked from the menu, and each header click recaptures
// the table (a process started since shows up), orders the list by its key
// and keeps the selected process selected and focused at its new row; the
// key is what the settings then store.
TEST_F(ScriptedMainWindowTest, EverySortCommandAndHeaderClickRecapturesAndOrders)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    const std::vector<std::string> byName = {"_tool", "alpha", "beta", "Editor", "explorer.exe", "winoa386.mod", "zz"};
    const std::vector<std::string> byPriority = {"Unknown", "Normal", "Normal", "Normal", "Idle", "High", "Realtime"};
    const std::vector<std::string> byThreads = {"1", "2", "3", "4", "5", "6", "7"};
    const struct Case {
        const char *how;
        int menuCommand;  // 0: a click on header `column`
        int column;
        SortKey key;
        int orderedColumn;
        std::vector<std::string> expected;
    } cases[] = {
        {"Display > Sort by > Name", IDM_SORT_NAME, 0, SORT_BY_NAME, 0, byName},
        {"Display > Sort by > Priority", IDM_SORT_PRIORITY, 0, SORT_BY_PRIORITY, 1, byPriority},
        {"Display > Sort by > Thread", IDM_SORT_THREADS, 0, SORT_BY_THREADS, 2, byThreads},
        {"Display > Sort by > Type", IDM_SORT_KIND, 0, SORT_BY_KIND, -1, {}},
        {"header Process", 0, 0, SORT_BY_NAME, 0, byName},
        {"header Priority", 0, 1, SORT_BY_PRIORITY, 1, byPriority},
        {"header Threads", 0, 2, SORT_BY_THREADS, 2, byThreads},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        scripted.source.processes.clear();
        for (const Scripted &p : kSix)
            scripted.source.Add(p.id, p.parent, p.threads, p.path, p.priority);
        scripted.source.Find(15)->canOpen = FALSE;
        RunMainWindow([&](HWND main) {
            // Start from another order, so that each pick has work to do.
            g_sortKey = c.key == SORT_BY_KIND ? SORT_BY_NAME : SORT_BY_KIND;
            RefreshProcessList();
            SelectRow(1);
            ASSERT_EQ(GetSelectedIndex(), 1);
            DWORD selected = GetSelectedRecord(1)->processId;
            scripted.source.Add(16, 10, 6, "/usr/bin/zz", NORMAL_PRIORITY_CLASS);
            if (c.menuCommand != 0)
                ASSERT_TRUE(vt::PickMenuCommand(main, c.menuCommand));
            else
                ClickHeader(c.column);
            EXPECT_EQ(g_sortKey, c.key);
            ASSERT_EQ(RowCount(), 7) << "not recaptured";
            ExpectSelectedAndFocused(selected);
            if (c.orderedColumn >= 0) {
                EXPECT_EQ(Column(c.orderedColumn), c.expected);
            } else {
                // By kind: system, applications, unknown, DOS session.
                const ProcessKind kinds[] = {KIND_SYSTEM, KIND_APPLICATION, KIND_APPLICATION, KIND_APPLICATION,
                                             KIND_UNKNOWN, KIND_UNKNOWN, KIND_DOS_SESSION};
                for (int row = 0; row < 7; ++row)
                    EXPECT_TRUE(RowShowsKind(row, kinds[row])) << "row " << row;
                EXPECT_EQ(Column(0)[0], "explorer.exe");
                EXPECT_EQ(Column(0)[6], "winoa386.mod");
            }
        });
        EXPECT_EQ(storedBlock().sortKey, c.key);
    }
}

// --- The selection and the view across rebuilds -----------------------------------

// Every way the list is rebuilt keeps the selected process selected and
// focused, wherever its row has gone; a process is added before each, so
// the rows move.
TEST_F(ScriptedMainWindowTest, SelectedProcessStaysSelectedAndFocusedAcrossEveryRebuild)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    const struct {
        const char *how;
        std::function<void(HWND)> rebuild;
    } cases[] = {
        {"a tick that sees another count", [](HWND main) { ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER)); }},
        {"Display > Sort by > Name", [](HWND main) { ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_NAME)); }},
        {"a click on the Threads header", [](HWND) { ClickHeader(2); }},
        {"Process > Refresh", [](HWND main) { ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH)); }},
        {"Display > Sort by > Type", [](HWND main) { ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_KIND)); }},
    };
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));  // the first tick
        DWORD id = 40;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.how);
            ASSERT_TRUE(vdtest::SelectProcess(14));
            // Sorts first by name, by threads and by kind (a parent of 0
            // with no "System" listed is the system's).
            scripted.source.Add(id, 0, 0, "/usr/bin/_" + std::to_string(id));
            ++id;
            c.rebuild(main);
            ASSERT_EQ(RowCount(), static_cast<int>(scripted.source.processes.size())) << "not rebuilt";
            ExpectSelectedAndFocused(14);
        }
    });
}

// The selection goes with the process, not the id: a process that ended
// and whose id a new process took is not selected; one that ended is not
// either. Scripted: a process added again is a new one.
TEST_F(ScriptedMainWindowTest, SelectionDoesNotPassToAProcessThatTookTheId)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_TRUE(vdtest::SelectProcess(14));
        vdplat::ScriptedProcess old = *scripted.source.Find(14);
        std::erase_if(scripted.source.processes, [](const vdplat::ScriptedProcess &p) { return p.info.processId == 14; });
        scripted.source.Add(14, old.info.parentId, old.info.threadCount, old.info.exePath, old.priorityClass);
        scripted.source.Add(20, 0, 1, "/usr/bin/another");  // another count: the tick rebuilds
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_GE(vdtest::RowOfProcess(14), 0);
        EXPECT_EQ(FindRow("alpha"), vdtest::RowOfProcess(14)) << "same id, same title";
        ExpectNoSelection();
    });
}

// Rows enough to scroll: "p000" ... in name order.
void AddNumbered(vdplat::ScriptedSource &source, DWORD firstId, int count, const char *prefix)
{
    for (int i = 0; i < count; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/usr/bin/%s%03d", prefix, i);
        source.Add(firstId + static_cast<DWORD>(i), 0, 1, path);
    }
}

// Scrolls so that `row` is the top row.
void ScrollToTop(int row)
{
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageA(g_hList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect)));
    ASSERT_GT(rect.bottom - rect.top, 0);
    SendMessageA(g_hList, LVM_SCROLL, 0, (row - TopRow()) * (rect.bottom - rect.top));
    ASSERT_EQ(TopRow(), row);
}

// Every item's state cleared: nothing selected, nothing focused.
const LVITEMA kNoState = [] {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return item;
}();

const ProcessRecord *RecordAt(int row)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    EXPECT_TRUE(SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    return reinterpret_cast<const ProcessRecord *>(item.lParam);
}

// The view does not jump: with nothing selected the process in the top row
// stays the top row; a selected row on screen stays where it was on screen;
// a selected row scrolled out of sight leaves the top row to keep.
TEST_F(ScriptedMainWindowTest, RowsInViewStayPutAcrossARebuild)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    scripted.source.processes.clear();
    AddNumbered(scripted.source, 100, 80, "p");
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_NAME));
        int perPage = static_cast<int>(SendMessageA(g_hList, LVM_GETCOUNTPERPAGE, 0, 0));
        ASSERT_GT(perPage, 6);
        ASSERT_LT(perPage, 40) << "the list does not scroll";

        // Nothing selected: the top row's process stays on top.
        ScrollToTop(40);
        ASSERT_STREQ(RecordAt(40)->fileTitle, "p040");
        AddNumbered(scripted.source, 300, 5, "a");  // before every p
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_EQ(RowCount(), 85);
        EXPECT_STREQ(RecordAt(TopRow())->fileTitle, "p040");
        EXPECT_EQ(TopRow(), 45);

        // Selected on screen, five rows down: five rows down still.
        ASSERT_TRUE(vdtest::SelectProcess(145));  // p045
        ASSERT_EQ(GetSelectedIndex() - TopRow(), 5);
        AddNumbered(scripted.source, 400, 3, "b");
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
        ExpectSelectedAndFocused(145);
        EXPECT_EQ(GetSelectedIndex(), 53);
        EXPECT_EQ(GetSelectedIndex() - TopRow(), 5);

        // The top row's process ended: its place, the top index, is kept.
        int top = TopRow();
        DWORD topId = RecordAt(top)->processId;
        std::erase_if(scripted.source.processes,
                      [&](const vdplat::ScriptedProcess &p) { return p.info.processId == topId; });
        ASSERT_TRUE(vdtest::SelectProcess(100));  // p000, out of sight above
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ExpectSelectedAndFocused(100);
        EXPECT_EQ(TopRow(), top);
    });
}

// A new order (a header click, Display > Sort by) is another list: without
// a selection the view keeps its place, at the top when it was at the top,
// not the top row's process (which went elsewhere); a selected row on screen
// stays where it was on screen. A rebuild in the same order, the same
// header clicked again included, keeps the top row's process on top.
TEST_F(ScriptedMainWindowTest, ANewOrderKeepsTheViewWhereItWasOrTheSelectionInSight)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    // By threads the reverse of by name: p000 has the most.
    scripted.source.processes.clear();
    for (int i = 0; i < 80; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/usr/bin/p%03d", i);
        scripted.source.Add(100 + static_cast<DWORD>(i), 0, 80 - static_cast<DWORD>(i), path);
    }
    const auto byThreadsHeader = [](HWND) { ClickHeader(2); };
    const auto byThreadsMenu = [](HWND main) { ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_THREADS)); };
    const struct {
        const char *how;
        int top;     // the top row, by name
        int offset;  // the selected row under it; -1: none selected
        std::function<void(HWND)> reorder;
    } cases[] = {
        {"a click on the Threads header at the top", 0, -1, byThreadsHeader},
        {"Sort by > Thread at the top", 0, -1, byThreadsMenu},
        {"a click on the Threads header scrolled down", 30, -1, byThreadsHeader},
        {"Sort by > Thread with a row selected", 30, 4, byThreadsMenu},
        {"a click on the Threads header with the top row selected", 0, 0, byThreadsHeader},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        RunMainWindow([&](HWND main) {
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_NAME));
            const int perPage = static_cast<int>(SendMessageA(g_hList, LVM_GETCOUNTPERPAGE, 0, 0));
            ASSERT_GT(perPage, 6);
            ASSERT_LT(perPage, 40) << "the list does not scroll";
            ScrollToTop(c.top);
            DWORD selected = 0;
            if (c.offset >= 0) {
                selected = RecordAt(c.top + c.offset)->processId;
                ASSERT_TRUE(vdtest::SelectProcess(selected));
            }
            c.reorder(main);
            ASSERT_EQ(g_sortKey, SORT_BY_THREADS);
            ASSERT_STREQ(RecordAt(0)->fileTitle, "p079") << "not sorted by threads";
            if (c.offset < 0) {
                ExpectNoSelection();
                EXPECT_EQ(TopRow(), c.top);
            } else {
                ExpectSelectedAndFocused(selected);
                const int onScreen = GetSelectedIndex() - TopRow();
                EXPECT_GE(onScreen, 0);
                EXPECT_LT(onScreen, perPage);
                // Where the list scrolls that far: at the same place.
                if (GetSelectedIndex() - c.offset <= 80 - perPage) {
                    EXPECT_EQ(onScreen, c.offset);
                }
            }

            // The same order again, rows moved by a newcomer that sorts
            // first: the top row's process stays on top.
            SendMessageA(g_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&kNoState));
            ScrollToTop(20);
            const DWORD topId = RecordAt(20)->processId;
            scripted.source.Add(900, 0, 0, "/usr/bin/none");
            c.reorder(main);
            ASSERT_EQ(RowCount(), 81);
            EXPECT_EQ(RecordAt(TopRow())->processId, topId);
            EXPECT_EQ(TopRow(), 21);
            std::erase_if(scripted.source.processes,
                          [](const vdplat::ScriptedProcess &p) { return p.info.processId == 900; });
        });
    }
}

// --- Clicks and the status bar -----------------------------------------------------

TEST_F(MainWindowTest, ClickOnARowShowsTheExecutablesDescription)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEST_IMAGES();
    vdtest::ScriptedScope scripted;
    scripted.source.Add(1, 0, 1, pe_builder::ImagePath("full", pe_builder::Arch::X86));
    scripted.source.Add(2, 0, 1, vdtest::ChildProgramPath());
    scripted.source.Add(3, 0, 1, "/nowhere/gone");
    const struct {
        const char *title;
        const char *description;
    } cases[] = {
        {"full-32.dll", "Vindrel test library"},
        {"vdchild", "No description found"},
        {"gone", "No description found"},
    };
    RunMainWindow([&](HWND) {
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        // A click on no row, with nothing selected, changes nothing.
        Click(view->viewport(), QPoint(5, view->viewport()->height() - 3));
        EXPECT_EQ(StatusText(), "Vindrel");
        for (const auto &c : cases) {
            SCOPED_TRACE(c.title);
            int row = FindRow(c.title);
            ASSERT_GE(row, 0) << "rows: " << ::testing::PrintToString(Column(0));
            Click(view->viewport(), RowPoint(row));
            EXPECT_EQ(GetSelectedIndex(), row);
            EXPECT_EQ(StatusText(), c.description);
            EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->text(), QString::fromUtf8(c.description));
        }
    });
}

// The status bar's click and double-click reach the main window's handler
// exactly as the list's do.
TEST_F(MainWindowTest, StatusBarClicksReachTheSameHandlerAsTheLists)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    REQUIRE_TEST_IMAGES();
    vdtest::ScriptedScope scripted;
    scripted.source.Add(1, 0, 1, "/usr/bin/first");
    scripted.source.Add(2, 0, 1, pe_builder::ImagePath("full", pe_builder::Arch::X64));
    RunMainWindow(
        [&](HWND main) {
            QLabel *status = vdplat::ui::StatusBarLabel(g_hStatus);
            QWidget *viewport = vdplat::ui::ListViewWidget(g_hList)->viewport();
            ASSERT_NE(status, nullptr);
            QPoint middle = status->rect().center();

            // Nothing selected: the notices arrive, nothing happens, no box.
            g_heard.clear();
            DoubleClick(status, middle);
            EXPECT_FALSE(vt::ActiveMessageBox().has_value());
            EXPECT_EQ(StatusText(), "Vindrel");

            // With a selection, a click on the status bar shows its description.
            SelectRow(FindRow("full-64.dll"));
            Click(status, middle);
            EXPECT_EQ(StatusText(), "Vindrel test library");

            // The same gestures on the list, for comparison; with a
            // selection the double-click opens the details dialog.
            SetStatusText("Vindrel");
            bool detailsOpened = false;
            vt::RunInNextLoop([&] {
                HWND dialog = vt::ActiveDialog();
                detailsOpened = dialog != main && !vt::ActiveMessageBox().has_value();
                EndDialog(dialog, 1);
            });
            DoubleClick(viewport, RowPoint(FindRow("full-64.dll")));
            EXPECT_TRUE(detailsOpened);
            EXPECT_EQ(StatusText(), "Vindrel test library");

            std::vector<UINT> fromStatus, fromList;
            for (const HeardNotice &n : g_heard) {
                if (n.from == g_hStatus) {
                    EXPECT_EQ(n.id, static_cast<UINT_PTR>(IDC_STATUS_BAR));
                    fromStatus.push_back(n.code);
                } else if (n.from == g_hList) {
                    EXPECT_EQ(n.id, static_cast<UINT_PTR>(IDC_PROCESS_LIST));
                    fromList.push_back(n.code);
                }
            }
            const std::vector<UINT> doubleClick = {static_cast<UINT>(NM_CLICK), static_cast<UINT>(NM_DBLCLK)};
            std::vector<UINT> statusExpected = doubleClick;
            statusExpected.push_back(static_cast<UINT>(NM_CLICK));
            EXPECT_EQ(fromStatus, statusExpected);
            EXPECT_EQ(fromList, doubleClick);
        },
        RecordingMainProc);
}

TEST_F(ScriptedMainWindowTest, DetailsWithoutSelectionSaysSoAndTicksStillRebuildUnderTheBox)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([this](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        ASSERT_EQ(RowCount(), 6);
        bool boxSeen = false;
        vt::RunInNextLoop([&] {
            auto box = vt::ActiveMessageBox();
            ASSERT_TRUE(box.has_value());
            boxSeen = true;
            EXPECT_EQ(box->owner, main);
            EXPECT_EQ(box->caption, "Vindrel");
            EXPECT_EQ(box->text, "You haven't selected a process!");
            EXPECT_EQ(box->widget->icon(), QMessageBox::Information);
            EXPECT_EQ(box->type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
            // Two processes more while the box is open: a tick rebuilds.
            scripted.source.Add(20, 0, 11, "/usr/bin/late");
            scripted.source.Add(21, 0, 12, "/usr/bin/later");
            ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
            EXPECT_EQ(RowCount(), 8);
            EXPECT_GE(FindRow("late"), 0);
            EXPECT_EQ(vdplat::ui::ListViewCellText(g_hList, FindRow("later"), 2), QStringLiteral("12"));
            EXPECT_EQ(StatusText(), "8 processes");
            EXPECT_TRUE(vt::AnswerMessageBox(IDOK));
        });
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS));
        EXPECT_TRUE(boxSeen);
        // With a selection Details asks nothing: its dialog opens.
        SelectRow(0);
        bool asked = true;
        vt::RunInNextLoop([&] {
            asked = vt::ActiveMessageBox().has_value();
            EXPECT_NE(vt::ActiveDialog(), main);
            EndDialog(vt::ActiveDialog(), 1);
        });
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_DETAILS));
        EXPECT_FALSE(asked);
    });
}

// --- Quitting and the stored settings --------------------------------------------

TEST_F(ScriptedMainWindowTest, EachWayOfQuittingEndsWithOneAndSavesTheSettings)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    const struct {
        const char *how;
        std::function<bool(HWND)> quit;
    } cases[] = {
        {"Esc", [](HWND main) { return vt::PressKey(main, Qt::Key_Escape); }},
        {"close box", [](HWND main) { return vt::ClickCloseBox(main); }},
        {"File > Quit", [](HWND main) { return vt::PickMenuCommand(main, IDM_QUIT); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(home.registryFile());
        HWND seen = nullptr;
        INT_PTR result = RunMainWindow([&](HWND main) {
            seen = main;
            // Enter (command 1) does nothing.
            EXPECT_TRUE(vt::PressKey(main, Qt::Key_Return));
            EXPECT_EQ(vt::ActiveDialog(), main);
            EXPECT_EQ(storedFile(), "");
            EXPECT_TRUE(c.quit(main));
        });
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(IsWindow(seen));
        EXPECT_FALSE(vt::TimerRunning(seen, ID_REFRESH_TIMER));
        // A first run stores the defaults: 162, 80, 56, 200, 200, 312, 422, 99.
        EXPECT_EQ(storedFile(), kDefaultsFile);
    }
    // WinMain itself answers 0, and a second run stores the same bytes.
    vt::RunInNextLoop([] { EXPECT_TRUE(vt::PressKey(vt::ActiveDialog(), Qt::Key_Escape)); });
    EXPECT_EQ(WinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL), 0);
    EXPECT_FALSE(g_isNtFamily);
    EXPECT_EQ(storedFile(), kDefaultsFile);
}

TEST_F(ScriptedMainWindowTest, FirstRunShowsTheDefaultPlaceAndWidths)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([](HWND main) {
        RECT outer;
        ASSERT_TRUE(GetWindowRect(main, &outer));
        EXPECT_EQ(outer.left, 200);
        EXPECT_EQ(outer.top, 200);
        EXPECT_EQ(outer.right - outer.left, 312);
        EXPECT_EQ(outer.bottom - outer.top, 422);
        EXPECT_TRUE(vt::WidgetOf(main)->isVisible());
        EXPECT_EQ(vt::WidgetOf(main)->windowTitle(), QStringLiteral("Vindrel"));
        EXPECT_GT(DrawnPixels(vt::WidgetOf(main)->windowIcon().pixmap(32, 32).toImage()), 100);
        EXPECT_EQ(g_sortKey, SORT_BY_KIND);
    });
}

TEST_F(ScriptedMainWindowTest, QuittingMaximizedStoresAndRestoresTheRestoredRectangle)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([](HWND main) {
        ASSERT_TRUE(SetWindowPos(main, nullptr, 120, 90, 400, 300, SWP_NOZORDER));
        ShowWindow(main, SW_SHOWMAXIMIZED);
        vdtest::SpinEvents(50);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(main, &placement));
        EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
        RECT outer;
        ASSERT_TRUE(GetWindowRect(main, &outer));
        EXPECT_NE(outer.right - outer.left, 400) << "not maximized";
    });
    WindowSettings block = storedBlock();
    EXPECT_EQ(block.left, 120);
    EXPECT_EQ(block.top, 90);
    EXPECT_EQ(block.width, 400);
    EXPECT_EQ(block.height, 300);
    RunMainWindow([](HWND main) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(main, &placement));
        EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
        EXPECT_EQ(placement.rcNormalPosition.left, 120);
        EXPECT_EQ(placement.rcNormalPosition.top, 90);
        EXPECT_EQ(placement.rcNormalPosition.right, 520);
        EXPECT_EQ(placement.rcNormalPosition.bottom, 390);
        EXPECT_FALSE(vt::WidgetOf(main)->isMaximized());
    });
}

// A user who sizes the window by hand and then maximizes it gets the
// hand-made size back.
TEST_F(ScriptedMainWindowTest, QuittingMaximizedAfterAHandResizeKeepsTheHandSize)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    QRect hand;
    RunMainWindow([&](HWND main) {
        // As a window manager does it: the frame moves and grows.
        QWidget *frame = vt::WidgetOf(main);
        frame->setGeometry(150, 140, 350, 333);
        vdtest::SpinEvents(50);
        hand = frame->frameGeometry();
        ShowWindow(main, SW_SHOWMAXIMIZED);
        vdtest::SpinEvents(50);
        ASSERT_TRUE(frame->isMaximized());
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(main, &placement));
        EXPECT_EQ(placement.rcNormalPosition.left, hand.left());
        EXPECT_EQ(placement.rcNormalPosition.top, hand.top());
        EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, hand.width());
        EXPECT_EQ(placement.rcNormalPosition.bottom - placement.rcNormalPosition.top, hand.height());
    });
    RunMainWindow([&](HWND main) {
        RECT outer;
        ASSERT_TRUE(GetWindowRect(main, &outer));
        EXPECT_EQ(outer.left, hand.left());
        EXPECT_EQ(outer.top, hand.top());
        EXPECT_EQ(outer.right - outer.left, hand.width());
        EXPECT_EQ(outer.bottom - outer.top, hand.height());
    });
}

TEST_F(ScriptedMainWindowTest, ColumnWidthsAChangeAndTheSortKeyAreStored)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([](HWND main) {
        vdplat::ui::ListViewWidget(g_hList)->header()->resizeSection(0, 200);
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_SORT_THREADS));
    });
    RunMainWindow([](HWND) {
        EXPECT_EQ(SendMessageA(g_hList, LVM_GETCOLUMNWIDTH, 0, 0), 200);
        EXPECT_EQ(g_sortKey, SORT_BY_THREADS);
        EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "2", "3", "4", "5", "7"}));
    });
}

// --- Layout --------------------------------------------------------------------

TEST_F(ScriptedMainWindowTest, ListEndsWhereTheStatusBarBegins)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    RunMainWindow([](HWND main) {
        auto check = [&](const char *when) {
            SCOPED_TRACE(when);
            QWidget *client = vt::ClientWidgetOf(main);
            QRect list = vdplat::ui::ListViewWidget(g_hList)->geometry();
            QRect status = vdplat::ui::StatusBarLabel(g_hStatus)->geometry();
            EXPECT_EQ(list.topLeft(), QPoint(0, 0));
            EXPECT_EQ(list.width(), client->width());
            EXPECT_EQ(list.y() + list.height(), status.y());
            EXPECT_EQ(status.height(), 19);
            EXPECT_EQ(status.x(), 0);
            EXPECT_EQ(status.width(), client->width());
            EXPECT_EQ(status.y() + status.height(), client->height());
            EXPECT_TRUE(vdplat::ui::StatusBarLabel(g_hStatus)->isVisible());
        };
        check("after start");
        ASSERT_TRUE(SetWindowPos(main, nullptr, 10, 10, 500, 260, SWP_NOZORDER));
        check("after SetWindowPos");
        vt::WidgetOf(main)->resize(333, 444);
        check("after a resize by hand");
        ShowWindow(main, SW_SHOWMAXIMIZED);
        vdtest::SpinEvents(50);
        EXPECT_TRUE(vt::WidgetOf(main)->isMaximized());
        check("maximized");
        ShowWindow(main, SW_SHOWNORMAL);
        vdtest::SpinEvents(50);
        check("restored");
    });
}

// --- Fatal failures ----------------------------------------------------------------

// The user quits while the fatal box of a failed tick is open, then answers
// the box: the program ends with 0 and has saved nothing.
TEST_F(ScriptedMainWindowTest, QuittingUnderAnOpenFatalBoxLeavesTheSettingsUntouched)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    const std::string stored =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n"
        "\"Settings\"=hex:64,00,00,00,3c,00,00,00,28,00,00,00,0a,00,00,00,14,00,00,00,90,\\\n"
        "  01,00,00,2c,01,00,00,02,00,00,00\n\n";
    ASSERT_TRUE(vdtest::WriteWholeFile(home.registryFile(), stored));
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            RunMainWindow([this](HWND main) {
                vt::RunInNextLoop([main] {
                    // The box has no owner: the main window stays usable.
                    if (vt::PressKey(main, Qt::Key_Escape))
                        std::fprintf(stderr, "quit under the box\n");
                    vt::AnswerMessageBox(IDOK);
                });
                scripted.source.failSnapshot = TRUE;
                scripted.source.snapshotError = ERROR_NOT_ENOUGH_MEMORY;
                vt::FireTimer(main, ID_REFRESH_TIMER);
            });
            std::fprintf(stderr, "the main window ended without the box\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "Error: Error\n.*quit under the box\n");
    EXPECT_EQ(storedFile(), stored);
}

// Ticks go on under the fatal box of a failed tick; they must not open a
// new box over it each second.
TEST_F(ScriptedMainWindowTest, TicksUnderTheFatalBoxOfATickOpenNoFurtherBox)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            RunMainWindow([this](HWND main) {
                vt::RunInNextLoop([main] {
                    vt::RunInNextLoop([] {
                        std::fprintf(stderr, "a second fatal box\n");
                        vt::AnswerMessageBox(IDOK);
                    });
                    for (int tick = 0; tick < 3; ++tick)
                        vt::FireTimer(main, ID_REFRESH_TIMER);
                    if (vt::PendingLoopActions() == 1)
                        std::fprintf(stderr, "no further box\n");
                    vt::ClearPendingLoopActions();
                    vt::AnswerMessageBox(IDOK);
                });
                scripted.source.failSnapshot = TRUE;
                vt::FireTimer(main, ID_REFRESH_TIMER);
            });
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "no further box\n");
}

// --- This machine's processes -----------------------------------------------------

TEST_F(MainWindowTest, ListShowsAChildOfOursWithItsTitleKindPriorityAndThreads)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"threads", "3"}, true);
    ASSERT_GT(child, 0);
    // Idle: nice 19 on its main thread, where the class is read.
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 19), 0);
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        // The machine's count changes as it likes; the text's shape does not.
        EXPECT_THAT(StatusText(), ::testing::MatchesRegex("[1-9][0-9]* processes"));
        EXPECT_GT(RowCount(), 2);
        int row = -1;
        for (int r = 0; r < RowCount(); ++r) {
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = r;
            ASSERT_TRUE(SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
            if (reinterpret_cast<const ProcessRecord *>(item.lParam)->processId == static_cast<DWORD>(child))
                row = r;
        }
        ASSERT_GE(row, 0) << "our child is not listed";
        EXPECT_EQ(Rows()[static_cast<std::size_t>(row)], (Row{"vdchild", "Idle", "4"}));
        // Its parent (this test) is neither the shell nor a system process.
        EXPECT_TRUE(RowShowsKind(row, KIND_UNKNOWN));
    });
}

// The row of the process with this id, or -1.
int RowOfProcess(pid_t pid)
{
    for (int r = 0; r < RowCount(); ++r) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = r;
        if (SendMessageA(g_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
            reinterpret_cast<const ProcessRecord *>(item.lParam)->processId == static_cast<DWORD>(pid))
            return r;
    }
    return -1;
}

// Whether a process of this machine was seen lately running or mapping
// another file at `path` than the one found there in this program's view (a
// root entered with chroot beside the host's own processes, a container):
// the snapshots' own record of what they saw, which decides that the file
// is described.
bool IsSeenWithAnotherFile(const std::string &path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0)
        return false;
    return vdplat::CheckMappedFile(path, file.st_dev, file.st_ino) == vdplat::MappedFileCheck::Different;
}

// A shell started as /bin/bash or /usr/bin/bash: the kernel names both
// /usr/bin/bash, the package database may list /bin/bash; either way the
// status bar shows the bash package's description. Where another process
// of the machine runs another file at that path, neither is described: the
// test says so and checks the fallback.
TEST_F(MainWindowTest, ClickOnAShellShowsItsPackagesDescription)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    if (access("/var/lib/dpkg/status", R_OK) != 0)
        GTEST_SKIP() << "no package database on this machine";
    std::optional<vdtest::InstalledPackage> bash = vdtest::QueryInstalledPackage("bash");
    ASSERT_TRUE(bash.has_value()) << "dpkg-query knows no bash";
    // Each shell waits in its own open of a FIFO, starting nothing else.
    vdtest::TempDir folder;
    const std::string fifo = folder.Path() + "/wait";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    vdtest::ChildGroup children;
    std::vector<pid_t> shells;
    for (const char *program : {"/bin/bash", "/usr/bin/bash"}) {
        shells.push_back(children.SpawnProgram({program, "-c", "read -r line < \"$0\"", fifo}));
        ASSERT_GT(shells.back(), 0) << program;
    }
    RunMainWindow([&](HWND main) {
        ASSERT_TRUE(vt::FireTimer(main, ID_REFRESH_TIMER));
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        for (pid_t shell : shells) {
            SetStatusText("Vindrel");
            int row = RowOfProcess(shell);
            ASSERT_GE(row, 0) << "shell " << shell << " is not listed";
            view->scrollTo(view->model()->index(row, 0));
            Click(view->viewport(), RowPoint(row));
            EXPECT_EQ(GetSelectedIndex(), row);
            const ProcessRecord *record = GetSelectedRecord(row);
            ASSERT_NE(record, nullptr);
            std::string expected = bash->summary;
            if (IsSeenWithAnotherFile(record->exePath)) {
                std::printf("Another process of this machine runs another file at %s: neither is described, and "
                            "the status bar reads the fallback.\n",
                            record->exePath);
                expected = "No description found";
            }
            EXPECT_EQ(StatusText(), expected);
            EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->text(), QString::fromStdString(expected));
        }
    });
}

TEST_F(MainWindowTest, ChildNamedLikeMarkupShowsAsPlainText)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    std::string folder = home.folder() + "/bin";
    std::filesystem::create_directories(folder);
    std::string program = folder + "/<i>x";
    ASSERT_TRUE(vdtest::CopyChildProgram(program));
    vdtest::ChildGroup children;
    ASSERT_GT(children.Spawn({"sleep"}, true, program), 0);
    RunMainWindow([](HWND) {
        int row = FindRow("<i>x");
        ASSERT_GE(row, 0) << "the child is not listed as <i>x";
        QTreeView *view = vdplat::ui::ListViewWidget(g_hList);
        QModelIndex cell = view->model()->index(row, 0);
        EXPECT_EQ(cell.data(Qt::DisplayRole), QVariant(QStringLiteral("<i>x")));
        // The view draws with Qt's plain item delegate, which never reads markup.
        EXPECT_NE(qobject_cast<QStyledItemDelegate *>(view->itemDelegateForIndex(cell)), nullptr);
        EXPECT_FALSE(cell.data(Qt::FontRole).isValid());
        // Its description, in the status bar, is plain text too.
        Click(view->viewport(), RowPoint(row));
        EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->textFormat(), Qt::PlainText);
        SetStatusText("<i>x</i>");
        EXPECT_EQ(vdplat::ui::StatusBarLabel(g_hStatus)->text(), QStringLiteral("<i>x</i>"));
    });
}

TEST_F(MainWindowTest, HundredRefreshesLeaveNoDescriptorOrHandleOpen)
{
    REQUIRE_TEMPLATE(IDD_MAIN);
    vdtest::ChildGroup children;
    ASSERT_GT(children.Spawn({"sleep"}, true), 0);
    RunMainWindow([](HWND main) {
        // Once first, so that what a first pass sets up for good is counted.
        ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
        // The stat files the process reader keeps open follow the machine's
        // processes, which come and go meanwhile: they are not counted.
        auto descriptors = [] {
            return vdtest::CountOpenDescriptors() - static_cast<int>(vdplat::KeptDescriptorCount());
        };
        int before = descriptors();
        int objects = vdplat::CountOpenObjects();
        for (int pass = 0; pass < 100; ++pass) {
            ASSERT_TRUE(vt::PickMenuCommand(main, IDM_REFRESH));
            // Painting asks for every shown text.
            vdplat::ui::ListViewWidget(g_hList)->viewport()->grab();
        }
        EXPECT_EQ(descriptors(), before);
        EXPECT_EQ(vdplat::CountOpenObjects(), objects);
    });
}

}  // namespace
