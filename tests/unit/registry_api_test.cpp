// The registry calls as the program relies on them, over a private config
// folder: sizes and errors of queries, key handles, odd names, and the file
// left behind.
#include "platform/registry/hive.h"
#include "platform/registry/key_handles.h"
#include "platform/registry/registry_file.h"
#include "platform/win32.h"
#include "support/config_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brannor\\Vindrel", &key), ERROR_SUCCESS);
        ASSERT_NE(key, nullptr);
    }
    // Closing the fixture's handle after every test keeps open-key counts from carrying over into
    // the next test.
    void TearDown() override { RegCloseKey(key); }

    // Takes the data as a std::string so that test data can carry NUL bytes: the size passed is
    // bytes.size(), not the length up to a terminator, so "a\0b\0"s stores four bytes.
    LSTATUS Set(LPCSTR name, DWORD type, const std::string &bytes)
    {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }

    // Temporary config home for the test; tests reach the folder and the registry file through
    // folder() and registryFile() to inspect what the calls left behind.
    vdtest::TemporaryConfigHome home;
    // Stays nullptr until SetUp opens the program's key under HKEY_CURRENT_USER.
    HKEY key = nullptr;
};

TEST_F(RegistryTest, QueryAnswersSizeTypeAndBytesAsWindowsDoes)
{
    // Every case below queries this same eight-byte value, so answeredSize is 8 in all of them.
    ASSERT_EQ(Set("Eight", REG_BINARY, "12345678"), ERROR_SUCCESS);

    struct Case {
        const char *what;
        DWORD bufferSize;  // 0xFFFFFFFF: no buffer
        LSTATUS status;
        DWORD answeredSize;
        const char *buffer;  // what the 16-byte buffer holds afterwards
    };
    // Traced: a 7-byte buffer is one short, so the call answers ERROR_MORE_DATA, sets size to 8
    // and copies nothing; a null data pointer with size 0 answers ERROR_SUCCESS and still fills in
    // 8.
    const Case cases[] = {
        {"exact buffer", 8, ERROR_SUCCESS, 8, "12345678........"},
        {"larger buffer: only the stored bytes", 16, ERROR_SUCCESS, 8, "12345678........"},
        {"short buffer: more data, needed size, nothing copied", 7, ERROR_MORE_DATA, 8, "................"},
        {"empty buffer", 0, ERROR_MORE_DATA, 8, "................"},
        {"no buffer: the size", 0xFFFFFFFF, ERROR_SUCCESS, 8, "................"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sixteen dots plus the terminator fill all 17 chars; any dot replaced shows a byte the
        // call wrote, and the terminator lets EXPECT_STREQ compare the whole buffer.
        char buffer[17] = "................";
        // Without a buffer the size passed in is 0, yet the call must still report the needed 8.
        DWORD size = c.bufferSize == 0xFFFFFFFF ? 0 : c.bufferSize;
        // Starts unequal to REG_BINARY, so the type check below proves the call wrote the type in
        // every case, including ERROR_MORE_DATA and no buffer.
        DWORD type = 0xDEAD;
        LPBYTE data = c.bufferSize == 0xFFFFFFFF ? nullptr : reinterpret_cast<LPBYTE>(buffer);
        EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, &type, data, &size), c.status);
        EXPECT_EQ(size, c.answeredSize);
        EXPECT_EQ(type, DWORD(REG_BINARY));
        EXPECT_STREQ(buffer, c.buffer);
    }
}

TEST_F(RegistryTest, MissingValuesAndBadArgumentsAreRefused)
{
    BYTE buffer[4];
    // Starts at the buffer's capacity of 4; later calls may overwrite it, and the calls that
    // follow need it only as an output.
    DWORD size = sizeof buffer;
    DWORD reserved = 0;
    // Queried before any Set in this test, so the value cannot exist yet.
    EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Set("Settings", REG_BINARY, "ab"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    // A non-null reserved pointer is refused even though the value now exists.
    EXPECT_EQ(RegQueryValueExA(key, "Settings", &reserved, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    // A buffer without a size pointer is refused, since the call has no capacity to check against.
    EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << "asking only whether it exists";
    // A nonzero size with no data is refused, whereas null data with size 0 further down stores an
    // empty value.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // One byte over kMaxValueBytes, which must be refused as a parameter error, not truncated.
    std::vector<BYTE> huge(vdplat::kMaxValueBytes + 1, 1);
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, huge.data(), DWORD(huge.size())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS) << "an empty value";
    // Another key of the same file does not see these values.
    HKEY other;
    // Opens the parent of the fixture's key: values belong to the exact key they were set on, and
    // a parent does not see them.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brannor", &other), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(other, "Settings", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(other);
}

TEST_F(RegistryTest, KeysAreOpaqueCheckedHandles)
{
    HKEY sub = nullptr;
    // Two levels are created in one call, and the path is taken relative to the fixture's key
    // rather than to a root.
    ASSERT_EQ(RegCreateKeyA(key, "Sub\\Deeper", &sub), ERROR_SUCCESS) << "relative to an open key";
    // The four bytes are stored in the order given; REG_DWORD does not reorder them on the way in.
    ASSERT_EQ(RegSetValueExA(sub, "v", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\x01\x02\x03\x04"), 4),
              ERROR_SUCCESS);
    HKEY same = nullptr;
    // The same key is reached from the root with every letter of the path in a different case.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "SOFTWARE\\brannor\\VINDREL\\sub\\deeper", &same), ERROR_SUCCESS)
        << "names fold A-Z";
    DWORD value = 0, size = sizeof value;
    // The value was set as "v" and is read as "V", so value names are matched without regard to
    // case as well.
    EXPECT_EQ(RegQueryValueExA(same, "V", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
    // The bytes come back unchanged; read into a DWORD on a little-endian host, 01 02 03 04
    // becomes 0x04030201.
    EXPECT_EQ(value, 0x04030201u);
    // Distinct handles let one be closed while the other stays usable, as the later close of same
    // shows.
    EXPECT_NE(same, sub) << "each open gives its own handle";

    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // Once closed, the handle is no longer recognised: a second close and every later use of it
    // answer ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(sub, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(sub, "v", 0, REG_BINARY, nullptr, 0), ERROR_INVALID_HANDLE);
    // Preset to a non-null value so the check after the call proves that a failed create clears
    // the out-parameter.
    HKEY child = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegCreateKeyA(sub, "x", &child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);

    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software", &child), ERROR_INVALID_HANDLE) << "only the user's hive";
    // An arbitrary value that no RegCreateKeyA call has returned is refused, not dereferenced as a
    // key.
    EXPECT_EQ(RegCreateKeyA(reinterpret_cast<HKEY>(0x1234), "Software", &child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software", nullptr), ERROR_INVALID_PARAMETER);
    // The later creates through HKEY_CURRENT_USER in this test depend on the root staying usable
    // after this close.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "predefined keys stay open";

    // In order: leading separator, trailing separator, empty component, a control character and
    // DEL; each must be refused.
    const char *badPaths[] = {"\\Software", "Software\\", "Soft\\\\ware", "Soft\nware", "Soft\x7fware"};
    for (const char *path : badPaths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path, &child), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(child, nullptr);
    }
    // One 300-character component is refused as a parameter error.
    std::string tooLong(300, 'k');
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, tooLong.c_str(), &child), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, OddNamesAndTextsRoundTripThroughTheFile)
{
    struct Case {
        std::string name;
        DWORD type;
        std::string data;
    };
    // Covers quotes and backslashes in names, line breaks in names and texts, the empty (default)
    // name, text with no NUL, inner NULs, regedit punctuation in a name, non-ASCII name bytes, a
    // two-byte dword, an unknown type and an empty value.
    const Case cases[] = {
        {"quote\"and\\backslash", REG_BINARY, "\x01\x02"},
        {"line\nbreak\r\ttab", REG_SZ, "two\nlines \"quoted\" C:\\path\x01\x7f\xff\0"s},
        {"", REG_SZ, "default value\0"s},
        {"unterminated text", REG_SZ, "no terminator"},
        {"inner NUL", REG_SZ, "a\0b\0"s},
        {"=[]@;", REG_EXPAND_SZ, "%HOME%\0"s},
        {"\xc3\xa9t\xc3\xa9 \xfe", REG_DWORD, "\xff\xff\xff\x7f"},
        {"short dword", REG_DWORD, "\x01\x02"},
        {"odd type", 0x12345678, std::string(200, '\x5a')},
        {"empty", REG_BINARY, ""},
    };
    // All values are written before any is read, so each one must survive the rewrites caused by
    // the later Sets.
    for (const Case &c : cases)
        ASSERT_EQ(Set(c.name.c_str(), c.type, c.data), ERROR_SUCCESS) << c.name;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 512 bytes is more than any case's data; the fill value never reaches the comparison,
        // because the string is cut to the reported size.
        std::vector<BYTE> buffer(512, 0xEE);
        DWORD size = DWORD(buffer.size()), type = 0;
        ASSERT_EQ(RegQueryValueExA(key, c.name.c_str(), nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // Comparing exactly size bytes means a terminating NUL must come back only where one was
        // stored: "no terminator" must return without one.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data()), size), c.data);
    }
    // Every line of the file is one value or one key: nothing a name holds
    // breaks a line, and folded lines stay within 80 columns.
    std::string text = *vdtest::ReadWholeFile(home.registryFile());
    // Walks the file one newline at a time and holds each line to 80 characters, so every line,
    // folded or not, must end with '\n'.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
        start = end + 1;
    }
    // Shows the text escapes: newline, CR and tab become \n \r \t, the quote and backslash are
    // escaped, bytes 01 and 7f are written as \x01 and \x7f, the byte ff stays raw, and the
    // closing NUL does not appear on the line.
    EXPECT_NE(text.find("\"line\\nbreak\\r\\ttab\"=\"two\\nlines \\\"quoted\\\" C:\\\\path\\x01\\x7f\xff\"\n"),
              std::string::npos)
        << text;
}

TEST_F(RegistryTest, TheFolderAndFileArePrivateToTheUser)
{
    ASSERT_EQ(Set("Settings", REG_BINARY, "x"), ERROR_SUCCESS);
    struct stat info;
    // The program's own folder under the config home must be 0700, and the file inside it must be
    // 0600.
    ASSERT_EQ(stat((home.folder() + "/vindrel").c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and keeps only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(home.registryFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, AMissingConfigFolderIsMadeWithItsParents)
{
    std::string nested = home.folder() + "/not/yet/there";
    // The new config home is three levels that do not exist yet; setenv's last argument 1 replaces
    // the value already set.
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    EXPECT_EQ(Set("Settings", REG_BINARY, "x"), ERROR_SUCCESS);
    // ReadWholeFile's result converts to false when the file cannot be read, so this checks that
    // the file was made at the nested path.
    EXPECT_TRUE(vdtest::ReadWholeFile(nested + "/vindrel/registry.reg"));
}

TEST_F(RegistryTest, WithoutAnAbsoluteConfigHomeTheFileGoesUnderHomeDotConfig)
{
    const char *oldHome = std::getenv("HOME");
    // Copied because the pointer from getenv may be invalidated by the setenv on the next line.
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.folder().c_str(), 1);
    // An empty value and a relative value are both ignored, and both must give the same path under
    // $HOME/.config.
    for (const char *config : {"", "relative/path"}) {
        SCOPED_TRACE(config);
        setenv("XDG_CONFIG_HOME", config, 1);
        EXPECT_EQ(vdplat::RegistryFilePath(), home.folder() + "/.config/vindrel/registry.reg");
    }
    EXPECT_EQ(Set("Settings", REG_BINARY, "x"), ERROR_SUCCESS);
    EXPECT_TRUE(vdtest::ReadWholeFile(home.folder() + "/.config/vindrel/registry.reg"));
    // Restores HOME exactly, unsetting it when it had not been set before.
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(RegistryTest, FilesThatAreNotOursReadAsEmptyWithoutHangingOrGrowing)
{
    std::string path = home.registryFile();
    ASSERT_EQ(Set("Settings", REG_BINARY, "x"), ERROR_SUCCESS);
    ASSERT_EQ(unlink(path.c_str()), 0);
    // The query below must not block on the FIFO and must read it as holding no values.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // would block a plain open
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The FIFO read as empty, so the rewrite holds only the new value; the old "x" is gone, as the
    // exact text below shows.
    EXPECT_EQ(Set("Settings", REG_BINARY, "y"), ERROR_SUCCESS) << "replaced by a sound file";
    // Exact layout: header, blank line, key line, one value line and a closing blank line; "y" is
    // written as its byte, hex:79.
    EXPECT_EQ(vdtest::ReadWholeFile(path), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n"
                                           "\"Settings\"=hex:79\n\n");

    // Just over the limit, though every line of it is sound.
    std::string big = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n\"Settings\"=hex:01\n";
    // Appends comment lines until the text is larger than kMaxRegistryFileBytes, so the file is
    // over the limit by less than one padding line.
    while (big.size() <= vdplat::kMaxRegistryFileBytes)
        big += "; padding padding padding padding padding padding padding padding\n";
    ASSERT_TRUE(vdtest::WriteWholeFile(path, big));
    // An over-limit file reads as empty, so Settings is missing even though its line is sound.
    EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AWriteThatCannotHappenReportsItAndKeepsTheOldFile)
{
    ASSERT_EQ(Set("Settings", REG_BINARY, "old"), ERROR_SUCCESS);
    std::string before = *vdtest::ReadWholeFile(home.registryFile());
    // One fault during a partly written temporary file and one just before the rename; each must
    // make Set fail.
    for (auto stage : {vdplat::RegistryWriteFault::PartialTemporary, vdplat::RegistryWriteFault::BeforeRename}) {
        vdplat::SetRegistryWriteFault(stage);
        EXPECT_NE(Set("Settings", REG_BINARY, "new"), ERROR_SUCCESS);
        // Reset straight after the Set, so the fault cannot reach the read-back below, the next
        // stage or a later test.
        vdplat::SetRegistryWriteFault(vdplat::RegistryWriteFault::None);
        EXPECT_EQ(vdtest::ReadWholeFile(home.registryFile()), before);
        // Only registry.reg is left in the folder: no temporary file survives a failed write.
        EXPECT_EQ(vdtest::ListFolder(home.folder() + "/vindrel"), "registry.reg");
    }
    if (geteuid() != 0) {  // root writes anywhere
        // With write permission removed from the folder, the write must be refused with
        // ERROR_ACCESS_DENIED; the mode is restored before the file is compared.
        ASSERT_EQ(chmod((home.folder() + "/vindrel").c_str(), 0500), 0);
        EXPECT_EQ(Set("Settings", REG_BINARY, "new"), ERROR_ACCESS_DENIED);
        chmod((home.folder() + "/vindrel").c_str(), 0700);
        EXPECT_EQ(vdtest::ReadWholeFile(home.registryFile()), before);
    }
}

// A settings folder or file that is a link, or a settings folder of another
// user (root run with a user's environment): nothing is read through it or
// written into it, what it leads to is left as it was, and each refusal is
// said in one line on standard error.
TEST_F(RegistryTest, LinksAndOtherUsersFoldersAreNeitherReadNorWritten)
{
    const std::string folder = home.folder() + "/vindrel";
    const std::string elsewhere = home.folder() + "/elsewhere";
    const std::string planted = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n\"Settings\"=hex:01\n\n";
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<void()> arrange;
        std::string readSays, writeSays;  // on standard error; empty: nothing
        LSTATUS written;
        std::string leftAlone;  // a file that must be as planted afterwards
    };
    // Link as folder: read and write both refused with messages. Link as file: read refused, then
    // the write succeeds silently with a regular file in the link's place. The two folder-owner
    // cases need root; with no settings folder yet, only the write speaks.
    const Case cases[] = {
        {"a link in place of the settings folder", false,
         [&] {
             ASSERT_TRUE(vdtest::WriteWholeFile(elsewhere + "/registry.reg", planted));
             ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
         },
         "vindrel: settings not read: " + folder + " is a symbolic link, which is not followed\n",
         "vindrel: settings not saved: " + folder + " is a symbolic link, which is not followed\n",
         ERROR_ACCESS_DENIED, elsewhere + "/registry.reg"},
        {"a link in place of the file", false,
         [&] {
             ASSERT_TRUE(vdtest::WriteWholeFile(elsewhere + "/target.reg", planted));
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(symlink((elsewhere + "/target.reg").c_str(), home.registryFile().c_str()), 0);
         },
         "vindrel: settings not read: " + home.registryFile() + " is a symbolic link, which is not followed\n", "",
         ERROR_SUCCESS, elsewhere + "/target.reg"},
        {"a settings folder of another user", true,
         [&] {
             ASSERT_TRUE(vdtest::WriteWholeFile(home.registryFile(), planted));
             // Gives the settings folder to an owner id other than the test's own; only root can
             // do this, hence needsRoot.
             ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
         },
         "vindrel: settings not read: " + folder + " belongs to another user\n",
         "vindrel: settings not saved: " + folder + " belongs to another user\n", ERROR_ACCESS_DENIED,
         home.registryFile()},
        {"no settings folder yet, in a config folder of another user", true,
         [&] { ASSERT_EQ(chown(home.folder().c_str(), 65534, 65534), 0); }, "",
         "vindrel: settings not saved: " + home.folder() + " belongs to another user\n", ERROR_ACCESS_DENIED, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;  // only root can give a folder to another user
        // Each case starts clean; the chown undoes an ownership change left on the config home by
        // a previous case.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        ASSERT_EQ(chown(home.folder().c_str(), geteuid(), getegid()), 0);
        c.arrange();

        DWORD size = 0;
        // Standard error is captured around the read and the write separately, so each message is
        // checked against its own call.
        testing::internal::CaptureStderr();
        // In every case the planted hex:01 must stay unseen: the read answers
        // ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(RegQueryValueExA(key, "Settings", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.readSays);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Set("Settings", REG_BINARY, "new"), c.written);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.writeSays);
        if (!c.leftAlone.empty()) {
            EXPECT_EQ(vdtest::ReadWholeFile(c.leftAlone), planted);
        }
        struct stat info;
        // lstat does not follow links, so a regular file here shows that the write put a file of
        // its own where the link had been.
        if (c.written == ERROR_SUCCESS) {
            ASSERT_EQ(lstat(home.registryFile().c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was not replaced by a file of our own";
        } else if (c.leftAlone.empty()) {
            EXPECT_NE(lstat(folder.c_str(), &info), 0) << "a folder was made in another user's folder";
        }
    }
    // Hands the config home back to the test's own user after the last case changed its owner.
    ASSERT_EQ(chown(home.folder().c_str(), geteuid(), getegid()), 0);
}

TEST_F(RegistryTest, OpenKeysAreBoundedAndClosingFreesThem)
{
    // The count already includes the fixture's key, so fewer than kMaxOpenKeys creates will
    // succeed.
    std::size_t before = vdplat::CountOpenKeys();
    std::vector<HKEY> keys;
    HKEY k = nullptr;
    // The bound is one past the limit, so the loop ends even if no create fails; in that case the
    // count check below fails.
    while (keys.size() <= vdplat::kMaxOpenKeys) {
        LSTATUS status = RegCreateKeyA(key, "Sub", &k);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
            // A create refused for the limit must also clear the out-parameter.
            EXPECT_EQ(k, nullptr);
            break;
        }
        keys.push_back(k);
    }
    // The fixture's key and the keys made here together fill the limit exactly.
    EXPECT_EQ(vdplat::CountOpenKeys(), vdplat::kMaxOpenKeys);
    for (HKEY open : keys)
        ASSERT_EQ(RegCloseKey(open), ERROR_SUCCESS);
    EXPECT_EQ(vdplat::CountOpenKeys(), before);
    // After closing, the slots are free again, so a new create succeeds.
    ASSERT_EQ(RegCreateKeyA(key, "Sub", &k), ERROR_SUCCESS);
    RegCloseKey(k);
}

}  // namespace
