// A small Windows console program for the Wine check: it looks into the
// windows of the vindrel.exe that the check started, the way a person reads
// them, and presses what a person would press. It reads only windows whose
// process is the one that owns the main window titled "Vindrel".
//
//   wine_probe list                every item of the process list, one line
//                                  each: name, priority, threads (tab between)
//   wine_probe select NAME [ID]    selects the first item named NAME and, with
//                                  ID, sends command ID at once (a tick that
//                                  sees the process count change between two
//                                  runs rebuilds the list, which clears it)
//   wine_probe status              the status bar's text
//   wine_probe windows             every visible top-level window of the
//                                  program: caption, then its static texts
//                                  (icons left out)
//   wine_probe rects               the main window's and every visible
//                                  dialog's outer and client rectangles, and
//                                  their children's, in screen pixels
//   wine_probe command ID          sends command ID to the main window, as
//                                  its menu does (posted, so a command that
//                                  opens a modal box does not block here)
//   wine_probe press CAPTION ID    sends command ID to the program's visible
//                                  window titled CAPTION (a message box or
//                                  dialog button)
//   wine_probe serve               answers the requests above from standard
//                                  input, one a line, words split by tabs
// Exit status 0 on success, 1 with a line on standard error when the window
// or item is not there, 2 for a wrong command line.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kListId = 4;
const int kStatusId = 300;

HWND g_main;
DWORD g_processId;

int Fail(const char *what)
{
    std::fprintf(stderr, "wine_probe: %s\n", what);
    return 1;
}

bool FindMain()
{
    g_main = FindWindowA(nullptr, "Vindrel");
    if (g_main == nullptr)
        return false;
    GetWindowThreadProcessId(g_main, &g_processId);
    return true;
}

// Text through WM_GETTEXT, which the system carries between processes.
std::string TextOf(HWND window)
{
    char buffer[1024] = {};
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                        5000, nullptr);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// The list view's messages carry pointers, which must point into the
// program's own memory: one block there holds the LVITEMA and its text.
class RemoteItem {
public:
    RemoteItem(HWND list) : list_(list)
    {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, g_processId);
        if (process_ != nullptr)
            block_ = static_cast<char *>(
                VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteItem()
    {
        if (block_ != nullptr)
            VirtualFreeEx(process_, block_, 0, MEM_RELEASE);
        if (process_ != nullptr)
            CloseHandle(process_);
    }
    bool Ready() const { return block_ != nullptr; }

    std::string Text(int index, int column)
    {
        LVITEMA item = {};
        item.iSubItem = column;
        item.cchTextMax = kTextSize;
        item.pszText = block_ + sizeof(LVITEMA);
        char empty = '\0';
        WriteProcessMemory(process_, block_, &item, sizeof item, nullptr);
        WriteProcessMemory(process_, block_ + sizeof(LVITEMA), &empty, 1, nullptr);
        SendMessageA(list_, LVM_GETITEMTEXTA, index, reinterpret_cast<LPARAM>(block_));
        char text[kTextSize + 1] = {};
        ReadProcessMemory(process_, block_ + sizeof(LVITEMA), text, kTextSize, nullptr);
        return text;
    }

    void Select(int index)
    {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        WriteProcessMemory(process_, block_, &item, sizeof item, nullptr);
        SendMessageA(list_, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(block_));
        SendMessageA(list_, LVM_ENSUREVISIBLE, index, FALSE);
    }

private:
    static const int kTextSize = 512;
    static const SIZE_T kSize = 4096;
    HWND list_;
    HANDLE process_ = nullptr;
    char *block_ = nullptr;
};

BOOL CALLBACK CollectProgramWindow(HWND window, LPARAM param)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == g_processId && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND> *>(param)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<HWND> *>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> ProgramWindows()
{
    std::vector<HWND> windows;
    EnumWindows(CollectProgramWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// One line for a text: line breaks shown as \n, so each window stays one line.
std::string OneLine(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

void PrintRect(const char *what, HWND window)
{
    RECT outer = {}, client = {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    std::printf("%s\tid %d\touter %ld,%ld %ldx%ld\tclient %ld,%ld %ldx%ld\t%s\n", what,
                static_cast<int>(GetDlgCtrlID(window)), outer.left, outer.top, outer.right - outer.left,
                outer.bottom - outer.top, origin.x, origin.y, client.right, client.bottom,
                OneLine(TextOf(window)).c_str());
}

}  // namespace

namespace {

// One request: argv[1] is the command, the rest its arguments.
int Run(int argc, const char *const *argv)
{
    if (argc < 2)
        return 2;
    std::string command = argv[1];
    if (!FindMain())
        return Fail("no window titled Vindrel");
    HWND list = GetDlgItem(g_main, kListId);

    if (command == "list" || command == "select") {
        if (list == nullptr)
            return Fail("the main window has no list (control 4)");
        RemoteItem remote(list);
        if (!remote.Ready())
            return Fail("cannot reach the program's memory");
        int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::string name = remote.Text(i, 0);
            if (command == "list") {
                std::printf("%s\t%s\t%s\n", name.c_str(), remote.Text(i, 1).c_str(), remote.Text(i, 2).c_str());
            } else if ((argc == 3 || argc == 4) && name == argv[2]) {
                remote.Select(i);
                if (argc == 4)
                    PostMessageA(g_main, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), 0), 0);
                return 0;
            }
        }
        return command == "list" ? 0 : Fail("no item of that name");
    }
    if (command == "status") {
        HWND status = GetDlgItem(g_main, kStatusId);
        if (status == nullptr)
            return Fail("the main window has no status bar (control 300)");
        std::printf("%s\n", TextOf(status).c_str());
        return 0;
    }
    if (command == "windows" || command == "rects") {
        for (HWND window : ProgramWindows()) {
            if (command == "rects") {
                PrintRect("window", window);
                for (HWND child : Children(window))
                    PrintRect(("  " + ClassOf(child)).c_str(), child);
                continue;
            }
            std::string line = TextOf(window);
            for (HWND child : Children(window))
                if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                    line += "\t" + OneLine(TextOf(child));
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }
    if (command == "command" && argc == 3) {
        PostMessageA(g_main, WM_COMMAND, MAKEWPARAM(std::atoi(argv[2]), 0), 0);
        return 0;
    }
    if (command == "press" && argc == 4) {
        for (HWND window : ProgramWindows()) {
            if (TextOf(window) == argv[2]) {
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), BN_CLICKED), 0);
                return 0;
            }
        }
        return Fail("no window with that caption");
    }
    return 2;
}

// Serves requests from standard input, one a line, its words split by tabs
// (captions hold spaces); after each, the answer's lines and one line "--end
// STATUS". One probe then lives through the whole check: a probe started per
// request is a process of its own, and the program's tick, seeing the count
// change as each comes and goes, rebuilds the list and clears the selection.
int Serve()
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::vector<std::string> words = {"wine_probe"};
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = text.find('\t', start);
            words.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::vector<const char *> argv;
        for (const std::string &word : words)
            argv.push_back(word.c_str());
        int status = Run(static_cast<int>(argv.size()), argv.data());
        std::printf("--end %d\n", status);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0)
        return Serve();
    return Run(argc, argv);
}
