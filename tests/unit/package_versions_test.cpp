// The version functions and QueryVersionString for files without a version
// resource: a file a package installed answers with the package's short
// description and version, as a resource would; PE files keep their own.
// Against this machine's own package database (bash and the C library are
// on every Debian system) and against small fixture databases.
#include "vindrel.h"

#include "platform/version/package_block.h"
#include "platform/version/package_lookup.h"
#include "platform/version/version_block.h"

#include "support/children.h"
#include "support/fixture_dpkg.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using vdtest::FixtureDpkg;

// This machine's database answers; a test that needs it says so when it
// is not there (another distribution).
#define REQUIRE_PACKAGE_DATABASE()                                                        \
    if (access("/var/lib/dpkg/status", R_OK) != 0)                                        \
    GTEST_SKIP() << "no package database on this machine"

// Every answer is checked as a machine of any speed gives it: a question
// waits for the package index however long reading it takes here.
void WaitForWholeIndex()
{
    version::SetPackageIndexWait(std::chrono::minutes(1));
}

void WaitAsTheProgramDoes()
{
    version::SetPackageIndexWait(version::kPackageIndexWait);
}

class MachineDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        WaitForWholeIndex();
        version::SetPackageRoot("/");
    }
    void TearDown() override { WaitAsTheProgramDoes(); }
};

// The description and version QueryVersionString gives for `path`.
std::pair<std::string, std::string> Texts(const std::string &path)
{
    std::string description = QueryVersionString(path.c_str(), VERSION_DESCRIPTION);
    return {description, QueryVersionString(path.c_str(), VERSION_FILEVERSION)};
}

std::pair<std::string, std::string> Expected(const vdtest::InstalledPackage &p)
{
    return {p.summary, p.version};
}

const std::pair<std::string, std::string> kNone = {"No description found", "N/A"};

TEST_F(MachineDatabase, BashAnswersFromEitherPathWithItsPackagesDescriptionAndVersion)
{
    REQUIRE_PACKAGE_DATABASE();
    std::optional<vdtest::InstalledPackage> bash = vdtest::QueryInstalledPackage("bash");
    ASSERT_TRUE(bash.has_value()) << "dpkg-query knows no bash";
    // The database lists /bin/bash; a process started from either path has
    // /usr/bin/bash as its executable on a merged-/usr system.
    EXPECT_EQ(Texts("/usr/bin/bash"), Expected(*bash));
    // Built from the one translation: US English, UTF-8.
    EXPECT_STREQ(g_scratch, "\\StringFileInfo\\0409FDE9\\FileVersion");
    // /bin/bash itself names the file through the /bin link there, which no
    // path the kernel gives holds: files are never reached through a link.
    std::error_code error;
    const bool binIsLink = std::filesystem::is_symlink("/bin", error);
    EXPECT_EQ(Texts("/bin/bash"), binIsLink ? kNone : Expected(*bash));
}

// The modules dialog asks about each module's path as the module snapshot
// gives it; the C library of a child of ours is one.
TEST_F(MachineDatabase, TheCLibraryOfAChildAnswersWithItsPackage)
{
    REQUIRE_PACKAGE_DATABASE();
    const std::string arch = vdtest::NativeArchitecture();
    ASSERT_FALSE(arch.empty());
    std::optional<vdtest::InstalledPackage> libc = vdtest::QueryInstalledPackage("libc6:" + arch);
    ASSERT_TRUE(libc.has_value()) << "dpkg-query knows no libc6:" << arch;

    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true);
    ASSERT_GT(child, 0);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(child));
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    std::string libcPath, childPath;
    for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
        if (std::strcmp(module.szModule, "libc.so.6") == 0)
            libcPath = module.szExePath;
        if (std::strcmp(module.szModule, "vdchild") == 0)
            childPath = module.szExePath;
    }
    CloseHandle(snapshot);
    ASSERT_FALSE(libcPath.empty()) << "the child has no libc.so.6";
    EXPECT_EQ(Texts(libcPath), Expected(*libc)) << libcPath;
    // The child's own program is in no package.
    ASSERT_FALSE(childPath.empty());
    EXPECT_EQ(Texts(childPath), kNone);
}

TEST_F(MachineDatabase, CopiesAndDeletedProgramsKeepTheOldTexts)
{
    REQUIRE_PACKAGE_DATABASE();
    vdtest::TempDir folder;
    const std::string copy = folder.Path() + "/bash";
    std::filesystem::copy_file("/usr/bin/bash", copy);
    EXPECT_EQ(Texts(copy), kNone);
    EXPECT_EQ(GetFileVersionInfoSizeA(copy.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));

    // A child started from a copy that is then deleted: its executable link
    // ends in " (deleted)".
    const std::string program = folder.Path() + "/vdchild";
    ASSERT_TRUE(vdtest::CopyChildProgram(program));
    vdtest::ChildGroup children;
    pid_t child = children.Spawn({"sleep"}, true, program);
    ASSERT_GT(child, 0);
    ASSERT_EQ(unlink(program.c_str()), 0);
    char link[4096];
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    ssize_t n = readlink(exe.c_str(), link, sizeof link - 1);
    ASSERT_GT(n, 0);
    link[n] = '\0';
    ASSERT_TRUE(std::string(link).ends_with(" (deleted)")) << link;
    EXPECT_EQ(Texts(link), kNone);
    EXPECT_EQ(Texts("/usr/bin/bash (deleted)"), kNone);
}

// --- Fixture databases, through the version functions --------------------------------

class FixtureDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A file of our own for the fixture's package to own: a copy of a
        // program, with no resource.
        program = files.Path() + "/tool";
        std::filesystem::copy_file(vdtest::ChildProgramPath(), program);
        WaitForWholeIndex();
        version::SetPackageRoot(fixture.Root());
    }
    void TearDown() override
    {
        version::SetPackageRoot("/");
        WaitAsTheProgramDoes();
    }

    void InstallTool(const std::string &description, const std::string &version,
                     std::vector<std::string> extra = {})
    {
        vdtest::FixturePackage p;
        p.name = "tool";
        p.description = description;
        p.version = version;
        extra.push_back(program);
        fixture.Install({{p, extra}});
    }

    vdtest::TempDir files;
    FixtureDpkg fixture;
    std::string program;
};

TEST_F(FixtureDatabase, TheBlockAnswersAsAResourceWould)
{
    InstallTool("A tool for tests", "1:2.0-3");
    DWORD handle = 5;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_LT(size, 8192u);
    EXPECT_EQ(handle, 0u);
    std::unique_ptr<BYTE[]> block(new BYTE[size]);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.get()));
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    EXPECT_EQ(translation, 0xFDE90409u);  // language 0x0409, code page 65001
    ASSERT_TRUE(VerQueryValueA(block.get(), "\\StringFileInfo\\0409FDE9\\FileDescription", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "A tool for tests");
    EXPECT_EQ(length, sizeof "A tool for tests");
    ASSERT_TRUE(VerQueryValueA(block.get(), "\\StringFileInfo\\0409fde9\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "1:2.0-3");
    EXPECT_FALSE(VerQueryValueA(block.get(), "\\StringFileInfo\\040904B0\\FileDescription", &value, &length));
    EXPECT_EQ(Texts(program), (std::pair<std::string, std::string>{"A tool for tests", "1:2.0-3"}));
}

TEST_F(FixtureDatabase, EveryCutOfTheBlockAnswersOnlyWhatLiesInsideIt)
{
    InstallTool("A tool for tests", "2.0");
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    const char *const paths[] = {"\\VarFileInfo\\Translation", "\\StringFileInfo\\0409FDE9\\FileDescription",
                                 "\\StringFileInfo\\0409FDE9\\FileVersion"};
    for (DWORD cut = 1; cut <= size; cut++) {
        // Exactly as long as the bytes copied, so the sanitizer sees any overread.
        std::unique_ptr<BYTE[]> block(new BYTE[cut]);
        ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, cut, block.get()));
        for (const char *path : paths) {
            LPVOID value = nullptr;
            UINT length = 0;
            if (VerQueryValueA(block.get(), path, &value, &length)) {
                ASSERT_LE(static_cast<BYTE *>(value) + length, block.get() + cut) << path << " cut at " << cut;
            } else {
                ASSERT_LT(cut, size) << path;
            }
        }
    }
}

TEST_F(FixtureDatabase, PeFilesKeepTheirOwnResource)
{
    REQUIRE_TEST_IMAGES();
    const std::string full = pe_builder::ImagePath("full", pe_builder::Arch::X64);
    const std::string bare = pe_builder::ImagePath("noversion", pe_builder::Arch::X64);
    InstallTool("A tool for tests", "2.0", {full, bare});
    EXPECT_EQ(Texts(full), (std::pair<std::string, std::string>{"Vindrel test library", "1.2.3.4"}));
    // A PE file without a resource is answered for by its package.
    EXPECT_EQ(Texts(bare), (std::pair<std::string, std::string>{"A tool for tests", "2.0"}));
}

TEST_F(FixtureDatabase, DescriptionsThatAreNotUtf8OrTooLongAreMadeSafe)
{
    const std::string longText(3000, 'x');
    InstallTool("caf\xe9 \xff\xfe ok", longText);
    // Bytes that are not UTF-8 each become U+FFFD.
    EXPECT_EQ(Texts(program).first, "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd ok");
    // The program cuts what it shows to its buffer of 100.
    EXPECT_EQ(Texts(program).second, longText.substr(0, 99));
}

TEST_F(FixtureDatabase, FilesNoPackageOwnsAndNoDatabaseKeepTheOldTexts)
{
    InstallTool("A tool for tests", "2.0", {files.Path()});
    const std::string other = files.Path() + "/other";
    std::filesystem::copy_file(program, other);
    EXPECT_EQ(Texts(other), kNone);
    EXPECT_EQ(Texts(files.Path() + "/missing"), kNone);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A folder the database lists is no file.
    EXPECT_EQ(Texts(files.Path()), kNone);

    vdtest::TempDir empty;
    version::SetPackageRoot(empty.Path());
    EXPECT_EQ(Texts(program), kNone);
    EXPECT_EQ(GetFileVersionInfoSizeA(program.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

// --- The index read on its own thread ----------------------------------------------

// A fixture database the version layer reads, with a test's hold on its
// reading; everything put back afterwards.
class IndexReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = files.Path() + "/tool";
        std::filesystem::copy_file(vdtest::ChildProgramPath(), program);
        Install("1.0");
        version::WaitForPackageIndex();
        version::SetPackageRoot(fixture.Root());
    }
    void TearDown() override
    {
        version::HoldPackageIndexReading(false);
        version::SetPackageRoot("/");
        version::WaitForPackageIndex();
        WaitAsTheProgramDoes();
    }
    void Install(const std::string &version)
    {
        vdtest::FixturePackage p;
        p.name = "tool";
        p.description = "A tool for tests";
        p.version = version;
        fixture.Install({{p, {program}}});
    }
    // What the version layer answers for the tool now: its package's
    // version, or nothing.
    std::optional<std::string> Answer()
    {
        std::vector<std::uint8_t> block;
        if (!version::LoadPackageBlock(program.c_str(), &block))
            return std::nullopt;
        return Texts(program).second;
    }

    vdtest::TempDir files;
    FixtureDpkg fixture;
    std::string program;
};

// Lets a held reading go after a minute, should a question wait for it:
// the test then fails instead of hanging.
class ReleaseLater {
public:
    ReleaseLater()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              m_late = !m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_cancelled; });
              version::HoldPackageIndexReading(false);
          })
    {
    }
    ~ReleaseLater() { Cancel(); }
    // Whether the reading had to be released because a question waited.
    bool Cancel()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_late;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false, m_late = false;
    std::thread m_thread;
};

TEST_F(IndexReading, QuestionsWhileItIsReadAnswerNothingOnceTheWaitIsOver)
{
    WaitAsTheProgramDoes();
    version::HoldPackageIndexReading(true);
    ReleaseLater guard;
    // The first question waits a while, the later ones not at all: none
    // waits for the reading itself.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Answer(), std::nullopt) << i;
        EXPECT_EQ(Texts(program), kNone) << i;
    }
    EXPECT_FALSE(guard.Cancel()) << "a question waited for the reading";
    version::HoldPackageIndexReading(false);
    version::WaitForPackageIndex();
    EXPECT_EQ(Answer(), std::optional<std::string>("1.0"));
}

TEST_F(IndexReading, AQuestionWaitsForAReadingThatEndsWithinItsWait)
{
    WaitForWholeIndex();
    version::HoldPackageIndexReading(true);
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        version::HoldPackageIndexReading(false);
    });
    EXPECT_EQ(Answer(), std::optional<std::string>("1.0"));
    release.join();
}

// The database changes while it is read (a package upgraded or removed
// meanwhile): what was read before the change is never given as the
// database's answer; the next question reads it again.
TEST_F(IndexReading, ADatabaseChangedWhileItIsReadIsReadAgain)
{
    vdtest::FixturePackage other;
    other.name = "other";
    const struct {
        const char *what;
        std::function<void()> change;
        std::optional<std::string> answer;
    } cases[] = {
        {"upgraded", [&] { Install("2.0"); }, "2.0"},
        {"removed", [&] { fixture.Install({{other, {"/usr/bin/other"}}}); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Install("1.0");
        version::SetPackageRoot(fixture.Root());
        version::SetPackageIndexWait(std::chrono::milliseconds(0));
        version::HoldPackageIndexReading(true);
        ReleaseLater guard;
        EXPECT_EQ(Answer(), std::nullopt);  // begins the reading
        version::WaitForHeldReading();      // which has the status of 1.0 in memory
        c.change();
        EXPECT_EQ(Answer(), std::nullopt);
        EXPECT_FALSE(guard.Cancel()) << "a question waited for the reading";
        version::HoldPackageIndexReading(false);
        version::WaitForPackageIndex();
        WaitForWholeIndex();
        EXPECT_EQ(Answer(), c.answer);
    }
}

// The program ends (returns from main, or calls exit) while the index is
// read: it ends at once with its own exit code, neither waiting for the
// reading nor leaving the reader in memory that is gone. An alarm ends a
// child that hangs instead.
TEST_F(IndexReading, TheProgramEndsWhileItIsRead)
{
    // Also a database large enough to be read for a while.
    std::string list;
    for (int i = 0; i < 200000; i++)
        list += "/usr/share/tool/" + std::to_string(i % 100) + "/file-" + std::to_string(i) + "\n";
    fixture.WriteInfoFile("tool.list", list + program + "\n");
    version::SetPackageIndexWait(std::chrono::milliseconds(0));
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held after reading the status" : "reading its lists");
        version::SetPackageRoot(fixture.Root());
        version::WaitForPackageIndex();  // no thread of ours when forking
        EXPECT_EXIT(
            {
                alarm(20);
                version::HoldPackageIndexReading(held);
                std::vector<std::uint8_t> block;
                version::LoadPackageBlock(program.c_str(), &block);
                version::WaitForHeldReading();
                std::exit(3);
            },
            ::testing::ExitedWithCode(3), "");
    }
}

// --- Texts made UTF-8 ---------------------------------------------------------------

TEST(ValidUtf8, EachByteThatBeginsNoCharacterBecomesAReplacement)
{
    const std::string r = "\xef\xbf\xbd";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x93\xa6 box", "\xf0\x9f\x93\xa6 box"},
        {"caf\xe9", "caf" + r},
        {"\xc0\xaf", r + r},                    // overlong
        {"\xed\xa0\x80", r + r + r},            // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},    // beyond U+10FFFF
        {"\xe2\x82", r + r},                    // cut short
        {std::string("a\0b", 3), "a" + r + "b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(version::ValidUtf8(c.in, 100), c.out) << c.in;
    // Cut on a character boundary.
    EXPECT_EQ(version::ValidUtf8("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(version::ValidUtf8("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

}  // namespace
