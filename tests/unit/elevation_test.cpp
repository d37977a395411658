// A priority change or a termination the kernel refuses an ordinary user is
// put to pkexec: what the layer asks it to run, with what, and how each of
// its ends becomes the answer of SetPriorityClass and TerminateProcess. A
// script of the test's own stands in for pkexec (the real one, with polkit,
// is exercised by the scripted check of the whole program); the test acts
// as user 65534 on a child of its own that root started, which that user
// may not renice or signal.
#include "platform/kernel/elevation.h"
#include "platform/kernel/pidfd.h"
#include "support/as_nobody.h"
#include "support/children.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vdtest::CommandChild;

// What a call answered, in one small number a forked body can exit with.
enum Answer { kDone = 0, kAccessDenied = 1, kGoneAnswer = 2, kOtherError = 3, kNotOpened = 10 };

Answer AnswerOf(BOOL ok)
{
    if (ok)
        return kDone;
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
        return kAccessDenied;
    case ERROR_INVALID_PARAMETER:
        return kGoneAnswer;
    default:
        return kOtherError;
    }
}

std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Elevation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs a test run by root";
        // The folder is the unprivileged user's to write the record in.
        ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
        helper_ = folder_.Path() + "/helper";
        std::ofstream(helper_) << "#!/bin/sh\nexit 0\n";
        ASSERT_EQ(chmod(helper_.c_str(), 0755), 0);
        ASSERT_TRUE(child_.Started());
        ASSERT_EQ(child_.Command("threads 1"), "ok");
    }

    // A launcher that notes its arguments, environment and standard input,
    // then ends with `end` (a shell command: "exit 3", "kill -9 $$").
    std::string Launcher(const std::string &end)
    {
        std::string path = folder_.Path() + "/launcher";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$@\" > " << folder_.Path() << "/argv\n"
                            << "tr '\\0' '\\n' < /proc/$$/environ > " << folder_.Path() << "/environ\n"
                            << "readlink /proc/$$/fd/0 > " << folder_.Path() << "/stdin\n"
                            << end << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    // Runs `call` as user 65534 with `launcher` in pkexec's place.
    int AsNobody(const std::string &launcher, DWORD access, const std::function<BOOL(HANDLE)> &call)
    {
        DWORD pid = static_cast<DWORD>(child_.Pid());
        return vdtest::RunAsNobody([&] {
            vdplat::SetElevationProgramsForTests(launcher, helper_);
            HANDLE process = OpenProcess(access, FALSE, pid);
            if (process == nullptr)
                return static_cast<int>(kNotOpened);
            int answer = AnswerOf(call(process));
            CloseHandle(process);
            return answer;
        });
    }

    std::string Record(const char *name) { return ReadWhole(folder_.Path() + "/" + name); }

    bool ChildUntouched()
    {
        std::string stat = ReadWhole("/proc/" + std::to_string(child_.Pid()) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return child_.Command("threads 0") == "ok" && field == "0";
    }

    vdtest::TempDir folder_;
    std::string helper_;
    CommandChild child_;
};

auto SetHigh = [](HANDLE process) { return SetPriorityClass(process, HIGH_PRIORITY_CLASS); };
auto End = [](HANDLE process) { return TerminateProcess(process, 0); };

// Each end of pkexec or the helper, for both commands.
TEST_F(Elevation, EachEndOfTheLauncherIsTheAnswer)
{
    const struct {
        const char *end;
        Answer answer;
    } cases[] = {
        {"exit 0", kDone},                  // the helper did it
        {"exit 2", kGoneAnswer},            // the process is no longer running
        {"exit 3", kAccessDenied},          // the helper was refused
        {"exit 4", kAccessDenied},          // the helper did not take the line
        {"exit 126", kAccessDenied},        // authentication dismissed
        {"exit 127", kAccessDenied},        // not authorised, or no way to ask
        {"kill -9 $$", kAccessDenied},      // ended by a signal
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end);
        std::string launcher = Launcher(c.end);
        EXPECT_EQ(AsNobody(launcher, PROCESS_ALL_ACCESS, SetHigh), c.answer);
        EXPECT_EQ(AsNobody(launcher, PROCESS_TERMINATE, End), c.answer);
        EXPECT_TRUE(ChildUntouched());
    }
}

// The launcher is told not to ask on a terminal of its own and given the
// helper, the action, the id and the creation time GetProcessTimes gives,
// with an environment of a PATH alone and no input; nothing else of the
// program's.
TEST_F(Elevation, TheLauncherIsGivenExactlyTheRequest)
{
    HANDLE mine = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child_.Pid()));
    ASSERT_NE(mine, nullptr);
    FILETIME creation{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(mine, &creation, &exited, &kernel, &user));
    CloseHandle(mine);
    std::string when =
        std::to_string((static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
    std::string pid = std::to_string(child_.Pid());

    std::string launcher = Launcher("exit 0");
    const struct {
        const char *word;
        DWORD access;
        std::function<BOOL(HANDLE)> call;
    } cases[] = {
        {"high", PROCESS_ALL_ACCESS, SetHigh},
        {"realtime", PROCESS_ALL_ACCESS, [](HANDLE p) { return SetPriorityClass(p, REALTIME_PRIORITY_CLASS); }},
        {"idle", PROCESS_ALL_ACCESS, [](HANDLE p) { return SetPriorityClass(p, IDLE_PRIORITY_CLASS); }},
        {"terminate", PROCESS_TERMINATE, End},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(AsNobody(launcher, c.access, c.call), kDone);
        EXPECT_EQ(Record("argv"),
                  "--disable-internal-agent\n" + helper_ + "\n" + c.word + "\n" + pid + "\n" + when + "\n");
        EXPECT_EQ(Record("environ"), "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n");
        EXPECT_EQ(Record("stdin"), "/dev/null\n");
    }
}

// Without a launcher to ask through, the refusal is the kernel's, as it
// was: the handle to terminate does not even open.
TEST_F(Elevation, WithoutALauncherTheRefusalStands)
{
    std::string missing = folder_.Path() + "/no-launcher";
    EXPECT_EQ(AsNobody(missing, PROCESS_TERMINATE, End), kNotOpened);
    EXPECT_EQ(AsNobody(missing, PROCESS_QUERY_INFORMATION | 0x0200, SetHigh), kAccessDenied);
    EXPECT_TRUE(ChildUntouched());
}

// A request made while another's pkexec runs (from inside the wait, where
// the windows go on) waits its turn: the second launcher starts only once
// the first has ended, and each answer is its own.
TEST_F(Elevation, ASecondRequestWaitsForTheFirst)
{
    std::string log = folder_.Path() + "/log";
    std::string launcher = Launcher("echo \"start $3\" >> " + log + "; sleep 0.3; echo \"end $3\" >> " + log +
                                    "; [ \"$3\" = high ] && exit 0; exit 3");
    DWORD pid = static_cast<DWORD>(child_.Pid());
    int answers = vdtest::RunAsNobody([&] {
        vdplat::SetElevationProgramsForTests(launcher, helper_);
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
        if (process == nullptr)
            return static_cast<int>(kNotOpened);
        int inner = -1;
        bool asked = false;
        vdplat::SetChildWaiter([&](int pidfd) {
            if (!asked) {
                asked = true;
                inner = AnswerOf(TerminateProcess(process, 0));  // asked while "high" is pending
            }
            vdplat::PidfdWaitExited(pidfd);
        });
        int outer = AnswerOf(SetPriorityClass(process, HIGH_PRIORITY_CLASS));
        CloseHandle(process);
        return outer * 16 + inner;
    });
    EXPECT_EQ(answers, kDone * 16 + kAccessDenied);
    EXPECT_EQ(Record("log"), "start high\nend high\nstart terminate\nend terminate\n");
}

// Root is refused only what nobody may do: it never asks.
TEST_F(Elevation, RootNeverAsks)
{
    vdplat::SetElevationProgramsForTests(Launcher("exit 0"), helper_);
    EXPECT_FALSE(vdplat::CanAskForElevation());
    vdplat::SetElevationProgramsForTests("", "");
}

}  // namespace
