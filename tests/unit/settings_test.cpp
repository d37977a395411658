// The settings block: what LoadSettings makes of each stored value, and the
// file WriteSettingsBlock leaves behind.
#include "platform/registry/key_handles.h"
#include "platform/registry/registry_file.h"
#include "support/config_home.h"
#include "vindrel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Defaults in the block's field order: three column widths, then left, top, width, height and sort
// key. This is the order ExpectBlock checks and the order the 20-byte case fills.
const WindowSettings kDefaults = {{162, 80, 56}, 200, 200, 312, 422, 99};

// The defaults as the file holds them, byte for byte.
const char kDefaultsFile[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n"
    "\"Settings\"=hex:a2,00,00,00,50,00,00,00,38,00,00,00,c8,00,00,00,c8,00,00,00,38,\\\n"
    "  01,00,00,a6,01,00,00,63,00,00,00\n"
    "\n";

// Builds a stored value of exactly size bytes. The block's own bytes come first, and anything past
// sizeof block stays 0xEE. So 20 bytes is a prefix of the block, and 40 bytes is the 32-byte block
// followed by eight 0xEE bytes.
std::vector<BYTE> BytesOf(const WindowSettings &block, std::size_t size)
{
    std::vector<BYTE> bytes(size, 0xEE);
    // The size check keeps memcpy away from data() of an empty vector, which may be null; passing
    // null to memcpy is undefined even when the length is zero.
    if (size > 0)
        std::memcpy(bytes.data(), &block, std::min(size, sizeof block));
    return bytes;
}

// Plants the Settings value directly through the registry calls, bypassing the program's save
// path, so a test can store any type and length. A failed ASSERT here returns only from this
// helper, not from the calling test.
void StoreSettingsValue(DWORD type, const std::vector<BYTE> &bytes)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brannor\\Vindrel", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Settings", 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Compares field by field so that a failure names the field that differs.
void ExpectBlock(const WindowSettings &expected)
{
    EXPECT_EQ(g_settings.columnWidth[0], expected.columnWidth[0]);
    EXPECT_EQ(g_settings.columnWidth[1], expected.columnWidth[1]);
    EXPECT_EQ(g_settings.columnWidth[2], expected.columnWidth[2]);
    EXPECT_EQ(g_settings.left, expected.left);
    EXPECT_EQ(g_settings.top, expected.top);
    EXPECT_EQ(g_settings.width, expected.width);
    EXPECT_EQ(g_settings.height, expected.height);
    EXPECT_EQ(g_settings.sortKey, expected.sortKey);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Something other than zero and the defaults, to see what a load overwrites.
        std::memset(&g_settings, 0x5A, sizeof g_settings);
    }
    // The fixture's own config home, where loads and writes go in tests that don't make one of
    // their own. The loops below make a fresh one per case and read and write through that.
    vdtest::TemporaryConfigHome home;
};

// One row per stored-value case: whether a value is planted, its registry type and byte length,
// and the block LoadSettings must leave.
struct StoredCase {
    const char *what;
    bool stored;
    DWORD type;
    std::size_t size;
    WindowSettings expected;
};

// Negative fields and SORT_BY_THREADS differ from both the defaults and the 0x5A fill, so each
// field shows where its value came from.
const WindowSettings kStored = {{10, -20, 30}, -5, 7, 640, 480, SORT_BY_THREADS};

TEST_F(SettingsTest, LoadReadsEachStoredValueAsThePersistenceRulesSay)
{
    // Rules traced by the rows: a missing value, or one longer than the block (40 bytes), gives
    // the defaults. Up to 32 bytes of any type are copied over a zeroed block. So 20 bytes fill
    // the widths, left and top and leave width, height and sortKey at 0, and a 4-byte DWORD fills
    // only columnWidth[0].
    const StoredCase cases[] = {
        {"no value: the defaults", false, REG_BINARY, 0, kDefaults},
        {"32 bytes: read as they are", true, REG_BINARY, 32, kStored},
        {"20 bytes: the first five fields, the rest zero", true, REG_BINARY, 20,
         {{10, -20, 30}, -5, 7, 0, 0, 0}},
        {"0 bytes: every field zero", true, REG_BINARY, 0, {{0, 0, 0}, 0, 0, 0, 0, 0}},
        {"40 bytes: not read, the defaults", true, REG_BINARY, 40, kDefaults},
        {"another type: read as its bytes", true, REG_SZ, 32, kStored},
        {"a DWORD: the first field", true, REG_DWORD, 4, {{10, 0, 0}, 0, 0, 0, 0, 0}},
    };
    for (const StoredCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new home per case, so a value planted by one row is never read by the next.
        vdtest::TemporaryConfigHome fresh;
        if (c.stored)
            StoreSettingsValue(c.type, BytesOf(kStored, c.size));
        // The fixture's SetUp fill runs once per test, so each row refills the block itself;
        // otherwise a field a row leaves alone would carry the previous row's result.
        std::memset(&g_settings, 0x5A, sizeof g_settings);
        LoadSettings();
        ExpectBlock(c.expected);
    }
}

// Covers each load path (no value, a readable value, a rejected long value) plus a write and a
// save; the count of open keys must return to where it started.
TEST_F(SettingsTest, EveryPathClosesTheKeyItOpened)
{
    std::size_t before = vdplat::CountOpenKeys();
    LoadSettings();  // no value
    WriteSettingsBlock();
    LoadSettings();  // read
    // A 40-byte value goes through the rejection path, which must still close the key it opened.
    StoreSettingsValue(REG_BINARY, BytesOf(kStored, 40));
    LoadSettings();  // too long
    SaveSettings();
    EXPECT_EQ(vdplat::CountOpenKeys(), before);
}

TEST_F(SettingsTest, ADamagedFileGivesTheDefaultsAndTheNextWriteReplacesItWhole)
{
    // Four damaged files: a bad hex digit, binary bytes with embedded NULs (hence the explicit
    // length of 16), 2 MiB of one character, and an unterminated string after a well-formed
    // Settings line. The last case shows that one bad line discards the whole file, even a valid
    // value read before it.
    const std::string damaged[] = {
        std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n\"Settings\"=hex:0a,00,zz\n"),
        std::string("\x7f" "ELF\x02\x01\x01\0\0\0garbage", 16),
        std::string(2 * 1024 * 1024, 'x'),
        std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n\"Settings\"=hex:0a,00,00,00\n"
                    "\"Other\"=\"unterminated\n"),
    };
    for (const std::string &bytes : damaged) {
        // Only the first 40 characters go into the trace, since one input is 2 MiB.
        SCOPED_TRACE(bytes.substr(0, 40));
        vdtest::TemporaryConfigHome fresh;
        ASSERT_TRUE(vdtest::WriteWholeFile(fresh.registryFile(), bytes));
        std::memset(&g_settings, 0x5A, sizeof g_settings);
        LoadSettings();
        ExpectBlock(kDefaults);

        WriteSettingsBlock();
        // The write must replace the damaged content entirely: the file afterwards equals
        // kDefaultsFile byte for byte, with nothing of the old text kept.
        EXPECT_EQ(vdtest::ReadWholeFile(fresh.registryFile()), std::string(kDefaultsFile));
    }
}

TEST_F(SettingsTest, AWriteLeavesTextAPersonCanReadAndASecondWriteChangesNoByte)
{
    // Without this the block would still hold the 0x5A fill from SetUp, and the file would not
    // match kDefaultsFile.
    ApplyDefaultSettings();
    WriteSettingsBlock();
    std::optional<std::string> first = vdtest::ReadWholeFile(home.registryFile());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, kDefaultsFile);

    LoadSettings();
    ExpectBlock(kDefaults);
    WriteSettingsBlock();
    // Compares two optionals, so this passes only if the file is still readable and identical to
    // the first write.
    EXPECT_EQ(vdtest::ReadWholeFile(home.registryFile()), first);
}

TEST_F(SettingsTest, ABlockSurvivesTheRoundTripThroughTheFile)
{
    g_settings = kStored;
    // Together with height at INT_MAX, both ends of the int range must survive the text round trip
    // without losing sign or bits.
    g_settings.columnWidth[1] = INT(0x80000000u);  // most negative
    g_settings.height = 0x7FFFFFFF;
    WindowSettings written = g_settings;
    WriteSettingsBlock();
    // Zeroing before the load proves the values come back from the file, not from memory.
    std::memset(&g_settings, 0, sizeof g_settings);
    LoadSettings();
    ExpectBlock(written);
}

TEST_F(SettingsTest, AWriteInterruptedBeforeTheRenameLeavesTheOldFileWholeAndReadable)
{
    // Two failure points: a temporary file only partly written, and a complete temporary file that
    // is never renamed into place.
    for (auto stage : {vdplat::RegistryWriteFault::PartialTemporary, vdplat::RegistryWriteFault::BeforeRename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        vdtest::TemporaryConfigHome fresh;
        g_settings = kStored;
        WriteSettingsBlock();
        std::optional<std::string> before = vdtest::ReadWholeFile(fresh.registryFile());
        ASSERT_TRUE(before);

        vdplat::SetRegistryWriteFault(stage);
        ApplyDefaultSettings();
        WriteSettingsBlock();  // fails; failures are silent
        // The fault is cleared before the checks so that later writes, in this loop or in other
        // tests, are not failed too.
        vdplat::SetRegistryWriteFault(vdplat::RegistryWriteFault::None);

        EXPECT_EQ(vdtest::ReadWholeFile(fresh.registryFile()), before);
        // The folder must list only registry.reg, so a failed write has to remove its temporary
        // file.
        EXPECT_EQ(vdtest::ListFolder(fresh.folder() + "/vindrel"), "registry.reg") << "no temporary file is left";
        LoadSettings();
        ExpectBlock(kStored);
    }
}

TEST_F(SettingsTest, SaveWithoutWindowsKeepsWhatTheBlockHolds)
{
    // Before the main window exists (or after it is gone) nothing can be
    // gathered; the block is written as it stands, never zeroed.
    g_hMain = nullptr;
    // With both window handles null, SaveSettings has nothing to gather and writes the block as
    // set on the next line.
    g_hList = nullptr;
    g_settings = kStored;
    SaveSettings();
    // Zeroing, then loading, shows the values reached the file rather than surviving in memory.
    std::memset(&g_settings, 0, sizeof g_settings);
    LoadSettings();
    ExpectBlock(kStored);
}

TEST_F(SettingsTest, AnUnwritableFolderLosesTheSettingsSilently)
{
    // A plain file named vindrel sits where the folder belongs, so the write cannot land. The load
    // then finds nothing and gives the defaults, and neither call reports the failure.
    ASSERT_TRUE(vdtest::WriteWholeFile(home.folder() + "/vindrel", "a file where the folder should be"));
    g_settings = kStored;
    WriteSettingsBlock();
    LoadSettings();
    ExpectBlock(kDefaults);
}

}  // namespace
