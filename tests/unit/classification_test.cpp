// Process kinds: the fixed names, the parent rule, and the same answers as a
// per-record rescan of the whole table, whatever the process locale. Tables
// come from a scripted source through the capture, as the refresh takes them.
#include "vindrel.h"

#include <gtest/gtest.h>

#include "support/source_scope.h"
#include "support/under_locale.h"
#include "support/process_table.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One row of a scripted table; the rescan below reads the same fields back from the captured
// records, so a row and a captured record compare directly.
struct Proc {
    DWORD pid;
    DWORD parent;
    std::string title;
    // The executable path; empty for a bare name equal to the title, as a
    // kernel thread's record has.
    std::string path = "";
};

// Captures `procs`, in order, from the script as the program captures /proc.
// An empty table is the one no capture has filled yet.
void CaptureTable(vdplat::ScriptedSource &source, const std::vector<Proc> &procs)
{
    // Cleared first so that one case's rows never add to the previous case's; the order of Add is
    // the slot order that ClassifiedKinds and the expected kinds follow.
    source.processes.clear();
    for (const Proc &p : procs)
        source.Add(p.pid, p.parent, 1, p.path.empty() ? p.title : p.path);
    // With no rows the capture is skipped and the count is zeroed directly, so the table reads as
    // one never filled; EmptyTableGivesUnknownForAnyParent depends on this.
    if (procs.empty()) {
        g_processTable.count = 0;
        return;
    }
    // An ASSERT in a void helper only returns from the helper, so a failed capture is reported but
    // the calling test goes on.
    ASSERT_TRUE(vdtest::CaptureTableNow());
}

// The kinds the refresh stores, slot by slot.
std::vector<ProcessKind> ClassifiedKinds()
{
    std::vector<ProcessKind> kinds;
    // Kinds come out in slot order, so kinds[i] lines up with the i-th row of a case's table.
    for (INT i = 0; i < g_processTable.count; i++)
        kinds.push_back(ClassifyProcess(&g_processTable.records[i]));
    return kinds;
}

// Short aliases keep each case's expected kinds lined up under its rows.
const ProcessKind S = KIND_SYSTEM, A = KIND_APPLICATION, U = KIND_UNKNOWN, D = KIND_DOS_SESSION;

// The table and kinds hold the same number of entries, position by position; what labels a
// failure.
struct Case {
    const char *what;
    std::vector<Proc> table;
    std::vector<ProcessKind> kinds;
};

const std::vector<Case> &Cases()
{
    // Built once, on first use, and shared by every locale instance. For example, in the case
    // where System is absent ({1,0,init},{2,1,sh},{3,0,other}), no id named System is remembered,
    // so parent 0 counts as System's and gives S; sh's parent 1 matches no remembered id, giving
    // U.
    static const std::vector<Case> cases = {
        {"a DOS session in any letter case, whatever its parent",
         {{4, 0, "System"}, {10, 4, "explorer.exe"}, {11, 10, "WINOA386.MOD"}, {12, 999, "WinOa386.mod"},
          {13, 4, "winoa386.mod"}},
         {S, S, D, D, D}},
        {"the last of two shells is the shell",
         {{4, 0, "System"}, {10, 4, "explorer.exe"}, {20, 4, "Explorer.EXE"}, {30, 10, "first.exe"},
          {40, 20, "second.exe"}},
         {S, S, S, U, A}},
        {"children listed before their parent's record",
         {{11, 10, "notepad.exe"}, {12, 4, "smss.exe"}, {4, 0, "System"}, {10, 4, "explorer.exe"}},
         {A, S, S, S}},
        {"a later shell takes the children of the earlier one away, wherever they stand",
         {{4, 0, "System"}, {10, 4, "explorer.exe"}, {30, 10, "early.exe"}, {20, 4, "explorer.exe"},
          {40, 20, "late.exe"}, {31, 10, "later.exe"}},
         {S, S, U, S, A, U}},
        {"a parent id of 0 is a system parent when System is absent",
         {{1, 0, "init"}, {2, 1, "sh"}, {3, 0, "other"}},
         {S, U, S}},
        {"a parent id of 0 is the shell's only when all three are running and no shell is",
         {{4, 0, "System"}, {5, 4, "KERNEL32.DLL"}, {6, 5, "MSGSRV32.EXE"}, {7, 0, "orphan.exe"}},
         {A, S, S, A}},
        {"a nonzero parent matching none of the remembered ids is unknown",
         {{4, 0, "System"}, {10, 4, "explorer.exe"}, {11, 12345, "lost.exe"}},
         {S, S, U}},
        {"children of the shell are applications, of System system processes",
         {{4, 0, "System"}, {10, 4, "explorer.exe"}, {11, 10, "notepad.exe"}, {12, 4, "smss.exe"},
          {13, 11, "grandchild.exe"}},
         {S, S, A, S, U}},
        {"the fixed system names in any case, whatever the parent",
         {{1, 999, "Kernel32.Dll"}, {2, 999, "msgsrv32.EXE"}, {3, 999, "SPOOL32.exe"}, {4, 999, "spool32.ex"}},
         {S, S, S, U}},
        {"children of the kernel and the message server are system processes",
         {{5, 0, "kernel32.dll"}, {6, 5, "msgsrv32.exe"}, {7, 6, "mprexe.exe"}, {8, 5, "a.exe"}},
         {S, S, S, S}},
        {"kernel threads whose parent is kthreadd are system processes",
         {{1, 0, "systemd"}, {2, 0, "kthreadd"}, {3, 2, "kworker/0:1"}, {17, 2, "ksoftirqd/1"}, {100, 1, "bash"}},
         {S, S, S, S, U}},
        {"kthreadd in any letter case",
         {{1, 0, "init"}, {2, 0, "KThreadD"}, {3, 2, "rcu_gp"}},
         {S, S, S}},
        {"System and kthreadd each keep their own id, in either order",
         {{4, 0, "System"}, {2, 0, "kthreadd"}, {5, 4, "under-system"}, {6, 2, "under-kthreadd"},
          {8, 0, "System"}, {9, 8, "under-later-system"}},
         {S, S, U, S, S, S}},
        {"a user's program named kthreadd, later in the table, takes no kernel thread away",
         {{1, 0, "systemd"}, {2, 0, "kthreadd"}, {3, 2, "kworker/0:1"}, {500, 1, "kthreadd", "/home/u/kthreadd"},
          {501, 500, "child"}},
         {S, S, S, U, U}},
        {"a kthreadd with a whole path is no kernel thread even when it is the only one",
         {{1, 0, "init"}, {50, 1, "kthreadd", "/tmp/kthreadd"}, {51, 50, "child"}},
         {S, U, U}},
        {"a second bare-named kthreadd does not replace the first",
         {{2, 0, "kthreadd"}, {3, 2, "kworker/0:1"}, {700, 1, "kthreadd"}, {701, 700, "child"}},
         {S, S, U, U}},
        {"without kthreadd a parent id of 0 stays the shell's when the three are running",
         {{4, 0, "System"}, {5, 4, "KERNEL32.DLL"}, {6, 5, "MSGSRV32.EXE"}, {7, 0, "orphan.exe"},
          {8, 4, "kthreadd", "/opt/kthreadd"}},
         {A, S, S, A, S}},
        {"titles without extensions: only System still matches by name",
         {{4, 0, "System"}, {10, 4, "explorer"}, {11, 10, "winoa386"}, {12, 10, "notepad"}, {13, 0, "kernel32"},
          {14, 13, "msgsrv32"}},
         {S, S, U, U, S, U}},
        {"folding covers A-Z only: other bytes compare as they are",
         {{4, 0, "Syst\xC3\xA9m"}, {10, 4, "EXPLORER.EXE"}, {11, 10, "x"}, {12, 4, "y"}},
         {S, U, A, U}},
    };
    return cases;
}

// Runs every table case under the process locale named by the parameter:
// letters beyond A-Z fold in these, and decimals are written with a comma.
class ClassificationUnderLocale : public UnderLocale {
protected:
    // Each test's tables are captured from this scope's scripted source.
    vdtest::ScriptedScope scripted;
};

// The cases run in turn against one table; each capture replaces the one before, so a case leaks
// nothing into the next.
TEST_P(ClassificationUnderLocale, TableCases)
{
    for (const Case &c : Cases()) {
        CaptureTable(scripted.source, c.table);
        EXPECT_EQ(ClassifiedKinds(), c.kinds) << c.what;
    }
}

// A negative, zero or positive result orders names as strcmp would. "Z" against "_" shows the
// folding: unfolded, 0x5A sorts below 0x5F, but as 'z' (0x7A) it sorts above. "a" against 0xE4
// shows the unsigned reading: as a signed char 0xE4 would be negative and sort first. "ab" against
// "ABC" shows that a shorter prefix sorts first.
TEST_P(ClassificationUnderLocale, NamesFoldAToZOnlyAndCompareAsUnsignedBytes)
{
    EXPECT_EQ(CompareNamesFoldingAZ("SYSTEM", "system"), 0);
    EXPECT_EQ(CompareNamesFoldingAZ("I", "i"), 0);  // not the Turkish dotless i
    EXPECT_NE(CompareNamesFoldingAZ("\xC4", "\xE4"), 0);  // Latin-1 A and a with diaeresis
    EXPECT_NE(CompareNamesFoldingAZ("\xDD", "\xFD"), 0);  // ISO-8859-9 dotted capital I and dotless i
    EXPECT_LT(CompareNamesFoldingAZ("a", "\xE4"), 0);    // bytes above 0x7F sort after ASCII
    EXPECT_GT(CompareNamesFoldingAZ("Z", "_"), 0);       // folded to lower case, as 'z'
    EXPECT_LT(CompareNamesFoldingAZ("abc", "ABD"), 0);
    EXPECT_LT(CompareNamesFoldingAZ("ab", "ABC"), 0);
    EXPECT_EQ(CompareNamesFoldingAZ("", ""), 0);
}

// googletest accepts only letters, digits and underscores in parameter names, so "tr_TR.UTF-8"
// becomes "tr_TR_UTF_8".
INSTANTIATE_TEST_SUITE_P(Locales, ClassificationUnderLocale,
                         ::testing::Values("C", "tr_TR", "tr_TR.UTF-8", "de_DE", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             // The cast keeps bytes above 0x7F from reaching isalnum as negative
                             // values, which it does not accept.
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Even parent 0 is unknown here, although with no System record a parent of 0 would otherwise
// count as System's.
TEST(Classification, EmptyTableGivesUnknownForAnyParent)
{
    vdtest::ScriptedScope scripted;
    CaptureTable(scripted.source, {});
    EXPECT_EQ(ClassifyByParent(0), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(4), KIND_UNKNOWN);
}

TEST(Classification, ByParentJudgesAgainstTheLastCapturedTable)
{
    vdtest::ScriptedScope scripted;
    CaptureTable(scripted.source, {{4, 0, "System"}, {10, 4, "explorer.exe"}});
    EXPECT_EQ(ClassifyByParent(4), KIND_SYSTEM);
    EXPECT_EQ(ClassifyByParent(10), KIND_APPLICATION);
    EXPECT_EQ(ClassifyByParent(11), KIND_UNKNOWN);
    // The shell moves from id 10 to 11, so only the new table's id still gives an application.
    CaptureTable(scripted.source, {{4, 0, "System"}, {11, 4, "explorer.exe"}});
    EXPECT_EQ(ClassifyByParent(10), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(11), KIND_APPLICATION);
}

// A table captured after one that named kthreadd, the shell and the rest
// keeps none of their ids.
TEST(Classification, ACaptureForgetsTheIdsOfTheTableBefore)
{
    vdtest::ScriptedScope scripted;
    CaptureTable(scripted.source, {{2, 0, "kthreadd"}, {5, 0, "KERNEL32.DLL"}, {6, 0, "msgsrv32.exe"},
                                   {4, 0, "System"}, {10, 4, "explorer.exe"}});
    // The second table has no System, shell, kernel, message server or kthreadd, so no id from the
    // first may still match.
    CaptureTable(scripted.source, {{1, 0, "init"}, {100, 1, "bash"}});
    EXPECT_EQ(ClassifyByParent(2), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(4), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(5), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(6), KIND_UNKNOWN);
    EXPECT_EQ(ClassifyByParent(10), KIND_UNKNOWN);
    // Parent 0 is system here because the new table lacks System, the same rule as the case where
    // System is absent.
    EXPECT_EQ(ClassifyByParent(0), KIND_SYSTEM);
}

// ---------------------------------------------------------------------------
// The rules read literally: every record rescans the whole table.
// ---------------------------------------------------------------------------

std::string FoldedAZ(const std::string &s)
{
    // Only 'A' to 'Z' move, by 'a' - 'A'; all other bytes stay, so "Syst\xC3\xA9m" folds to
    // "syst\xC3\xA9m" and still differs from "system".
    std::string out = s;
    for (char &ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + ('a' - 'A'));
    return out;
}

bool SameName(const std::string &title, const char *name)
{
    // Whole strings are compared after folding, so a title with a trailing space, such as
    // "explorer.exe ", matches nothing.
    return FoldedAZ(title) == FoldedAZ(name);
}

// Each name keeps the id of its last record in table order, as in the case of two shells. kthreadd
// alone keeps its first match, and only a record whose path, or title when there is no path, is
// also exactly "kthreadd". Every id starts at 0, so a name absent from the table lets parent 0
// match it.
ProcessKind RescanByParent(const std::vector<Proc> &table, DWORD parent)
{
    DWORD systemId = 0, kernelId = 0, messageId = 0, shellId = 0, kthreaddId = 0;
    bool kthreaddFound = false;
    for (const Proc &p : table) {
        if (SameName(p.title, "kernel32.dll"))
            kernelId = p.pid;
        if (SameName(p.title, "explorer.exe"))
            shellId = p.pid;
        if (SameName(p.title, "msgsrv32.exe"))
            messageId = p.pid;
        if (SameName(p.title, "System"))
            systemId = p.pid;
        if (!kthreaddFound && SameName(p.title, "kthreadd") && SameName(p.path.empty() ? p.title : p.path, "kthreadd")) {
            kthreaddId = p.pid;
            kthreaddFound = true;
        }
    }
    // This check comes after the scan because, with every id left at 0, parent 0 would otherwise
    // match and give system.
    if (table.empty())
        return KIND_UNKNOWN;
    // Without the found flag, parent 0 would match the unset kthreadd id and give system even when
    // System, the kernel and the message server all have ids; with the flag, the shell rule gives
    // application, as in the case "without kthreadd".
    if (parent == systemId || parent == kernelId || parent == messageId || (kthreaddFound && parent == kthreaddId))
        return KIND_SYSTEM;
    if (parent == shellId)
        return KIND_APPLICATION;
    return KIND_UNKNOWN;
}

// The name rules come before the parent: a DOS session first, then the three fixed system names;
// "spool32.ex" matches none of them and falls through to the parent rule.
ProcessKind RescanClassify(const std::vector<Proc> &table, const Proc &p)
{
    if (SameName(p.title, "winoa386.mod"))
        return KIND_DOS_SESSION;
    if (SameName(p.title, "kernel32.dll") || SameName(p.title, "msgsrv32.exe") || SameName(p.title, "spool32.exe"))
        return KIND_SYSTEM;
    return RescanByParent(table, p.parent);
}

TEST(Classification, RandomTablesMatchAPerRecordRescan)
{
    vdtest::ScriptedScope scripted;
    const char *const names[] = {
        "System",       "SYSTEM",       "system",       "kthreadd",     "KTHREADD",     "explorer.exe",
        "EXPLORER.EXE", "Explorer.exe", "kernel32.dll", "KERNEL32.DLL", "msgsrv32.exe", "MsgSrv32.Exe",
        "spool32.exe",  "winoa386.mod", "WINOA386.MOD", "explorer",     "notepad.exe",  "bash",
        "Syst\xC3\xA9m", "\xC4xplorer.exe", "explorer.exe ", "",          "kworker/0:1",  "System32",
    };
    // A fixed seed makes every run draw the same tables, so the round number in a failure message
    // reproduces it.
    std::mt19937 random(20240601);
    for (int round = 0; round < 4000; round++) {
        // Sizes run from 0 to 23, so empty tables are drawn as well.
        std::vector<Proc> table(random() % 24);
        // Few distinct ids, 0 among them, so that ids and parents collide.
        const DWORD idRange = 1 + random() % 30;
        for (Proc &p : table) {
            p.pid = random() % idRange;
            // One parent in eight is drawn from 0xFFFFFFF0 to 0xFFFFFFFF, away from every pid; the
            // rest fall in 0 to idRange + 1, so some match no pid.
            p.parent = random() % 8 == 0 ? 0xFFFFFFF0u + random() % 16 : random() % (idRange + 2);
            p.title = names[random() % (sizeof names / sizeof names[0])];
            // Half of the rows get a path, so the capture titles them from the path, and a
            // kthreadd with a path must not count as the bare one.
            if (random() % 2 == 0)
                p.path = "/usr/bin/" + p.title;
        }
        CaptureTable(scripted.source, table);
        std::vector<ProcessKind> kinds = ClassifiedKinds();
        // The rescan reads the table as captured: a title is what the
        // capture made of the path ("/usr/bin/kworker/0:1" is titled "0:1").
        std::vector<Proc> captured;
        // The rescan takes titles and paths from the captured records, not from the drawn rows.
        for (INT i = 0; i < g_processTable.count; i++) {
            const ProcessRecord &r = g_processTable.records[i];
            captured.push_back({r.processId, r.parentId, r.fileTitle, r.exePath});
        }
        // The capture must keep every row, duplicate ids included, or the slots would not pair up.
        ASSERT_EQ(captured.size(), table.size());
        for (std::size_t i = 0; i < captured.size(); i++)
            ASSERT_EQ(kinds[i], RescanClassify(captured, captured[i]))
                << "round " << round << ", record " << i << " titled \"" << captured[i].title << "\"";
    }
}

}  // namespace
