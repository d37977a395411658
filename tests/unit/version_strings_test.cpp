// Descriptions and file versions read from real PE files that the MinGW
// resource compiler and linker made, 32- and 64-bit.
#include "vindrel.h"

#include "support/children.h"
#include "support/pe_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using pe_builder::Arch;
using pe_builder::ImagePath;

struct VersionCase {
    const char *image;
    const char *description;
    const char *fileVersion;
};

const VersionCase kCases[] = {
    {"full", "Vindrel test library", "1.2.3.4"},
    // A translation, but neither string under it.
    {"nostrings", "Could not resolve description", "??"},
    // The strings exist, but only under the second translation.
    {"secondtranslation", "Could not resolve description", "??"},
    {"novarfileinfo", "Could not resolve description", "??"},
    {"noversion", "No description found", "N/A"},
    {"noresources", "No description found", "N/A"},
    // Over 8192 bytes: what lies inside the buffer still answers.
    {"bigfront", "Vindrel test library", "1.2.3.4"},
    // Over 8192 bytes with the translation beyond the buffer.
    {"bigtail", "Could not resolve description", "??"},
    // Keys are matched as Windows matches them, ignoring A-Z case.
    {"lowercase", "Vindrel test library", "1.2.3.4"},
};

class VersionStrings : public ::testing::TestWithParam<Arch> {
protected:
    void SetUp() override { REQUIRE_TEST_IMAGES(); }
    std::string Image(const char *name) const { return ImagePath(name, GetParam()); }
};

TEST_P(VersionStrings, DescriptionsVersionsAndFallbacks)
{
    for (const VersionCase &c : kCases) {
        const std::string path = Image(c.image);
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_DESCRIPTION), c.description) << c.image;
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_FILEVERSION), c.fileVersion) << c.image;
    }
}

TEST_P(VersionStrings, QueryPathIsBuiltFromTheFirstTranslation)
{
    const std::string path = Image("full");
    QueryVersionString(path.c_str(), VERSION_DESCRIPTION);
    EXPECT_STREQ(g_scratch, "\\StringFileInfo\\040904B0\\FileDescription");
    QueryVersionString(path.c_str(), VERSION_FILEVERSION);
    EXPECT_STREQ(g_scratch, "\\StringFileInfo\\040904B0\\FileVersion");
    // 0x409 with 1200 first, then 0x407 with 1252: only the first is tried.
    QueryVersionString(Image("secondtranslation").c_str(), VERSION_DESCRIPTION);
    EXPECT_STREQ(g_scratch, "\\StringFileInfo\\040904B0\\FileDescription");
}

TEST_P(VersionStrings, NonAsciiTextComesOutAsUtf8)
{
    EXPECT_EQ(QueryVersionString(Image("unicode").c_str(), VERSION_DESCRIPTION), pe_builder::UnicodeDescription());
    EXPECT_STREQ(QueryVersionString(Image("unicode").c_str(), VERSION_FILEVERSION), "2.0");
}

TEST_P(VersionStrings, LongValueIsCutWithinTheResultBufferOnACharacterBoundary)
{
    const std::string full = pe_builder::LongDescription();
    ASSERT_GT(full.size(), 100u);
    std::string text = QueryVersionString(Image("long").c_str(), VERSION_DESCRIPTION);
    // Byte 99 is the middle of a two-byte letter: the cut falls before it.
    EXPECT_EQ(text, full.substr(0, 98));
}

TEST_P(VersionStrings, LargeVersionDataIsCutToTheBuffer)
{
    DWORD handle = 1;
    const std::string path = Image("bigfront");
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_GT(size, 8192u);

    // Whole, every value answers; cut to 8192 bytes, the one beyond does not.
    std::unique_ptr<BYTE[]> whole(new BYTE[size]);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, whole.get()));
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(whole.get(), "\\StringFileInfo\\040904B0\\PrivateBuild", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "beyond the cut");
    EXPECT_EQ(length, sizeof "beyond the cut");

    std::unique_ptr<BYTE[]> cut(new BYTE[8192]);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, 8192, cut.get()));
    EXPECT_FALSE(VerQueryValueA(cut.get(), "\\StringFileInfo\\040904B0\\PrivateBuild", &value, &length));
    ASSERT_TRUE(VerQueryValueA(cut.get(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "1.2.3.4");
}

TEST_P(VersionStrings, EveryCutAnswersExactlyTheValuesInsideIt)
{
    // Each block is exactly as long as the bytes copied, so a read past them
    // is caught by the address sanitizer.
    const std::string path = Image("full");
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    const char *const paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904B0\\FileDescription",
                                 "\\StringFileInfo\\040904B0\\FileVersion", "\\StringFileInfo\\040904B0"};
    bool answeredBefore[5] = {};
    for (DWORD cut = 1; cut <= size; cut++) {
        std::unique_ptr<BYTE[]> block(new BYTE[cut]);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, cut, block.get()));
        for (int i = 0; i < 5; i++) {
            LPVOID value = nullptr;
            UINT length = 0;
            bool answered = VerQueryValueA(block.get(), paths[i], &value, &length);
            if (answered) {
                const BYTE *at = static_cast<const BYTE *>(value);
                ASSERT_GE(at, block.get());
                ASSERT_LE(at + length, block.get() + cut) << paths[i] << " cut at " << cut;
            }
            // Once inside, a value stays answerable in every longer cut.
            ASSERT_TRUE(answered || !answeredBefore[i]) << paths[i] << " cut at " << cut;
            answeredBefore[i] = answered;
        }
        if (cut == size) {
            for (bool answered : answeredBefore) {
                EXPECT_TRUE(answered);
            }
        }
    }
}

TEST_P(VersionStrings, RootTranslationAndBlockValues)
{
    const std::string path = Image("full");
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    std::unique_ptr<BYTE[]> block(new BYTE[size]);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.get()));
    LPVOID value = nullptr;
    UINT length = 0;

    // The fixed file information: signature, then FILEVERSION 1,2,3,4.
    ASSERT_TRUE(VerQueryValueA(block.get(), "\\", &value, &length));
    ASSERT_EQ(length, 52u);
    DWORD fixed[13];
    std::memcpy(fixed, value, sizeof fixed);
    EXPECT_EQ(fixed[0], 0xFEEF04BDu);
    EXPECT_EQ(fixed[2], 0x00010002u);
    EXPECT_EQ(fixed[3], 0x00030004u);

    ASSERT_TRUE(VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    EXPECT_EQ(translation, 0x04B00409u);

    ASSERT_TRUE(VerQueryValueA(block.get(), "\\StringFileInfo\\040904B0\\FileDescription", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "Vindrel test library");
    EXPECT_EQ(length, sizeof "Vindrel test library");

    EXPECT_FALSE(VerQueryValueA(block.get(), "\\StringFileInfo\\040904B0\\Missing", &value, &length));
    EXPECT_FALSE(VerQueryValueA(block.get(), "\\StringFileInfo\\040904B", &value, &length));
    EXPECT_FALSE(VerQueryValueA(block.get() + 4, "\\", &value, &length));  // no block starts there
}

INSTANTIATE_TEST_SUITE_P(Images, VersionStrings, ::testing::Values(Arch::X86, Arch::X64),
                         [](const ::testing::TestParamInfo<Arch> &info) {
                             return std::string(info.param == Arch::X86 ? "Pe32" : "Pe32Plus");
                         });

// An ELF program no package installed (our test child); packaged ones answer
// from their package (package_versions_test.cpp).
TEST(VersionStringsOfOtherFiles, ElfProgramsMissingFilesAndDirectoriesHaveNone)
{
    const std::string elf = vdtest::ChildProgramPath();
    const char *const paths[] = {elf.c_str(), "/nonexistent/vindrel/file.dll", "/", "", "/proc/self/status",
                                 "/dev/null"};
    for (const char *path : paths) {
        EXPECT_STREQ(QueryVersionString(path, VERSION_DESCRIPTION), "No description found") << path;
        EXPECT_STREQ(QueryVersionString(path, VERSION_FILEVERSION), "N/A") << path;
    }
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeA("/nonexistent/vindrel/file.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(elf.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

// A process without a readable executable is known by its name, which may
// hold '/': it names no file, even one that exists below the working folder.
TEST(VersionStringsOfOtherFiles, RelativePathsAreNeverOpened)
{
    const pe_builder::Images &images = pe_builder::TestImages();
    if (!images.ready)
        GTEST_SKIP() << images.reason;
    std::string image = pe_builder::ImagePath("full", pe_builder::Arch::X86);
    ASSERT_STRNE(QueryVersionString(image.c_str(), VERSION_DESCRIPTION), "No description found");
    std::string folder = image.substr(0, image.rfind('/'));
    std::string name = image.substr(image.rfind('/') + 1);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const std::string relative[] = {name, "./" + name, "../" + folder.substr(folder.rfind('/') + 1) + "/" + name};
    for (const std::string &path : relative) {
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_DESCRIPTION), "No description found") << path;
        EXPECT_STREQ(QueryVersionString(path.c_str(), VERSION_FILEVERSION), "N/A") << path;
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << path;
    }
    EXPECT_EQ(chdir(previous), 0);
}

TEST(VersionStringsOfOtherFiles, QueriesOnBlocksNotFilledByTheReaderFail)
{
    BYTE stray[64] = {};
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(stray, "\\", &value, &length));
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
}

}  // namespace
