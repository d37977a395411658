// The shown texts: identifiers, counts, byte sizes, priority classes and
// expected Windows versions, the same under any process locale.
#include "vindrel.h"

#include <gtest/gtest.h>

#include "support/under_locale.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>

namespace {

struct ByteSizeCase {
    ULONGLONG bytes;
    const char *text;
};

// Values are cut, not rounded, to three significant digits: 1340 / 1024 = 1.308 gives "1.30", and
// 10239 / 1024 = 9.999 gives "9.99". The unit moves up at 1000 of the lower one, not 1024: 1024000
// / 1048576 = 0.976 gives "0.97 MB". ULLONG_MAX is just under 16 EB and shows as "15.9 EB".
const ByteSizeCase kByteSizes[] = {
    {0, "0 bytes"},
    {532, "532 bytes"},
    {1023, "1023 bytes"},
    {1024, "1.00 KB"},
    {1340, "1.30 KB"},
    {10239, "9.99 KB"},
    {10240, "10.0 KB"},
    {23506, "22.9 KB"},
    {102399, "99.9 KB"},
    {102400, "100 KB"},
    {1023999, "999 KB"},  // the last byte count shown in KB
    {1024000, "0.97 MB"},  // 1000 KB: the next unit
    {1048575, "0.99 MB"},
    {1048576, "1.00 MB"},
    {2400016, "2.28 MB"},
    {1048575999, "999 MB"},
    {1048576000, "0.97 GB"},
    {2400000000ull, "2.23 GB"},
    {4294967295ull, "3.99 GB"},
    {4294967296ull, "4.00 GB"},  // past 32 bits
    {1099511627776ull, "1.00 TB"},
    {1125899906842624ull, "1.00 PB"},
    {1152921504606846976ull, "1.00 EB"},
    {ULLONG_MAX, "15.9 EB"},
};

class TextsUnderLocale : public UnderLocale {};

TEST_P(TextsUnderLocale, ByteSizesTruncateToThreeDigitsAndMoveUpAt1000)
{
    for (const ByteSizeCase &c : kByteSizes) {
        EXPECT_STREQ(FormatByteSize(c.bytes), c.text) << c.bytes;
        // StrFormatByteSizeA takes a DWORD, so only counts that fit in 32 bits are checked through
        // it as well.
        if (c.bytes <= 0xFFFFFFFFull) {
            CHAR out[64];
            EXPECT_STREQ(StrFormatByteSizeA(static_cast<DWORD>(c.bytes), out, sizeof out), c.text) << c.bytes;
        }
    }
}

TEST_P(TextsUnderLocale, NumbersIdsPrioritiesAndVersions)
{
    // Ids are lower-case hex after "$", with no padding.
    EXPECT_STREQ(FormatHexId(0x1A2B), "$1a2b");
    EXPECT_STREQ(FormatHexId(0), "$0");
    EXPECT_STREQ(FormatHexId(0xFFFFFFFF), "$ffffffff");
    EXPECT_STREQ(FormatDecimal(0), "0");
    // The German locales would group digits or use a comma; the expected text has neither.
    EXPECT_STREQ(FormatDecimal(1234567), "1234567");  // no grouping
    EXPECT_STREQ(FormatDecimal(4294967295u), "4294967295");

    struct {
        DWORD value;
        const char *name;
    } priorities[] = {
        {0x20, "Normal"}, {0x40, "Idle"}, {0x80, "High"}, {0x100, "Realtime"},
        {0, "Unknown"},   {0x4000, "Unknown"}, {0x8000, "Unknown"}, {0x21, "Unknown"},
    };
    for (const auto &p : priorities)
        EXPECT_STREQ(PriorityClassName(p.value), p.name) << std::hex << p.value;

    struct {
        DWORD version;
        const char *text;
    } versions[] = {
        {0, "?.?"},
        {0x00030000, "Win3.x"},
        {0x0003000A, "Win3.x"},
        {0x00040000, "Win95 (4.0)"},
        {0x00040008, "Win95 (4.8)"},
        {0x00040009, "4.9"},
        {0x0004000A, "4.10"},
        {0x00050000, "5.0"},
        {0x000A0000, "10.0"},
        {0x00000001, "0.1"},
        {0xFFFFFFFF, "65535.65535"},
    };
    // The high word is the major version and the low word the minor, so 0x0004000A reads "4.10".
    // Only 4.0 to 4.8 carry the Win95 label, and every 3.x reads "Win3.x".
    for (const auto &v : versions) {
        LPCSTR text = ExpectedVersionText(v.version);
        // The text is returned in g_scratch itself, not in a buffer of its own, so each check
        // reads it before the next call.
        EXPECT_EQ(text, g_scratch);
        EXPECT_STREQ(text, v.text) << std::hex << v.version;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TextsUnderLocale, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8", "tr_TR"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ByteSize, BufferIsClearedAndOutputBoundedByItsCapacity)
{
    // The longer "2.23 GB" is written first, so stale bytes would show up after the shorter "1
    // bytes".
    FormatByteSize(2400000000ull);
    LPCSTR text = FormatByteSize(1);
    EXPECT_STREQ(text, "1 bytes");
    // Every byte from 8 to 255 must be zero, so the buffer holds at least 256 bytes and is cleared
    // before each write.
    for (int i = 8; i < 256; i++)
        ASSERT_EQ(text[i], '\0') << "byte " << i << " left from the longer text before";

    struct {
        UINT capacity;
        const char *expected;
    } cuts[] = {{1, ""}, {2, "2"}, {5, "2.23"}, {7, "2.23 G"}, {8, "2.23 GB"}, {9, "2.23 GB"}};
    for (const auto &c : cuts) {
        CHAR out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(StrFormatByteSize64A(2400000000ll, out, c.capacity), out);
        EXPECT_STREQ(out, c.expected) << "capacity " << c.capacity;
        // The '#' fill shows any byte written at or past the capacity.
        for (UINT i = c.capacity; i < sizeof out; i++)
            ASSERT_EQ(out[i], '#') << "wrote past a capacity of " << c.capacity;
    }
    CHAR untouched[4] = {'#', '#', '#', '#'};
    // With capacity 0 not even a terminator is written.
    StrFormatByteSizeA(532, untouched, 0);
    EXPECT_EQ(std::string(untouched, 4), "####");
}

}  // namespace
