// The registry file's text: what reads as which value, and what is damaged.
#include "platform/registry/regedit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The key path as FindValue takes it, without the HKEY_CURRENT_USER prefix that the text's key
// lines carry.
const char kKey[] = "Software\\Brannor\\Vindrel";

// A null value becomes "<missing>", which no case expects, so a value that is not found shows up
// in the failure message.
std::string Bytes(const vdplat::RegistryValue *value)
{
    return value ? std::string(value->data.begin(), value->data.end()) : "<missing>";
}

TEST(RegistryText, SoundTextsReadAsTheirValues)
{
    struct Case {
        const char *what;
        std::string text;
        DWORD type;
        std::string bytes;
    };
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n";
    // Traced: dword:0000012c is 300, stored as 2c 01 00 00; dword:7 pads to 07 00 00 00; hex(7)
    // keeps type 7; one-digit A becomes 0a; a trailing backslash folds a line and blanks at either
    // end are dropped; CRLF, comments and any letter case are accepted.
    const Case cases[] = {
        {"binary", head + "\"Settings\"=hex:a2,00,ff\n", REG_BINARY, "\xa2\x00\xff"s},
        {"folded, blanks at ends", head + "\"Settings\"=hex:01,02,\\  \n    03\t\n", REG_BINARY, "\x01\x02\x03"},
        {"upper case digits and one-digit bytes", head + "\"Settings\"=hex:A,0B,fF\n", REG_BINARY, "\x0a\x0b\xff"},
        {"empty binary", head + "\"Settings\"=hex:\n", REG_BINARY, ""},
        {"text", head + "\"Settings\"=\"a\\\\b\\\"c\"\n", REG_SZ, "a\\b\"c\0"s},
        {"dword", head + "\"Settings\"=dword:0000012c\n", REG_DWORD, "\x2c\x01\x00\x00"s},
        {"short dword", head + "\"Settings\"=dword:7\n", REG_DWORD, "\x07\x00\x00\x00"s},
        {"other type", head + "\"Settings\"=hex(7):61,00,00\n", 7, "a\0\0"s},
        {"line ends of another system", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\r\n"
                                        "\"Settings\"=hex:01,\\\r\n  02\r\n", REG_BINARY, "\x01\x02"},
        {"comments and the root in other case", "REGEDIT4\n; written by hand\n[hkey_current_user\\SOFTWARE\\Brannor\\Vindrel]\n"
                                                "\"settings\"=hex:05\n", REG_BINARY, "\x05"},
        {"the last of two wins", head + "\"Settings\"=hex:01\n\"Settings\"=hex:02\n", REG_BINARY, "\x02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is empty whenever the text is damaged anywhere, so ASSERT_TRUE stops the case
        // before FindValue dereferences it.
        std::optional<vdplat::Hive> hive = vdplat::ParseRegeditText(c.text);
        ASSERT_TRUE(hive);
        // The lookup is always by "Settings", yet one case writes "settings", so the lookup
        // ignores letter case.
        const vdplat::RegistryValue *value = vdplat::FindValue(*hive, kKey, "Settings");
        EXPECT_EQ(Bytes(value), c.bytes);
        // The type is checked only when the value was found, since a missing one has already
        // failed the byte comparison.
        if (value) {
            EXPECT_EQ(value->type, c.type);
        }
    }
}

TEST(RegistryText, DamagedTextsHoldNothing)
{
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n";
    // Any one damaged line rejects the whole text: a wrong header, a value outside a key, another
    // hive, a malformed key line, odd digits, a trailing comma, more than 32 bits in a dword or a
    // type, bad quotes or escapes, a "-" deletion, an unquoted name, an embedded NUL or an
    // oversized list.
    const std::string cases[] = {
        "",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n\"a\"=hex:01\n",
        "REGEDIT4\n\"a\"=hex:01\n",                                  // a value outside any key
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex:01\n",          // another hive
        "REGEDIT4\n[HKEY_CURRENT_USERX]\n\"a\"=hex:01\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\X\\\\Y]\n\"a\"=hex:01\n",      // empty key name
        "REGEDIT4\n[HKEY_CURRENT_USER\\X\n\"a\"=hex:01\n",
        head + "\"a\"=hex:01,zz\n",
        head + "\"a\"=hex:01,\n",
        head + "\"a\"=hex:123\n",
        head + "\"a\"=hex:01,\\\n",                                   // folded into nothing
        head + "\"a\"=dword:123456789\n",
        head + "\"a\"=dword:\n",
        head + "\"a\"=hex(1ffffffff):00\n",
        head + "\"a\"=hex(2:00\n",
        head + "\"a\"=\"unterminated\n",
        head + "\"a\"=\"text\" trailing\n",
        head + "\"a\"=\"bad \\q escape\"\n",
        head + "\"a\"=\"bad \\x4 escape\"\n",
        head + "\"a\"=-\n",
        head + "\"a\"\n",
        head + "a=hex:01\n",
        head + "\"a\"=hex:01\0\n"s,
        head + "\"a\"=hex:" + std::string(200000, '0') + "\n",        // a byte list beyond the value limit
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_FALSE(vdplat::ParseRegeditText(text));
    }
}

TEST(RegistryText, WritingFoldsLongListsAndReadsBackExactly)
{
    vdplat::Hive hive;
    std::vector<BYTE> bytes;
    // i * 7 is cut to a byte, wrapping mod 256, so the bytes vary across the list; for example, i
    // = 40 gives 280, which becomes 24.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<BYTE>(i * 7));
    vdplat::SetValue(hive, kKey, {"Settings", REG_BINARY, bytes});
    // The 100-character name fills the line by itself, so the whole list is folded onto the next
    // line after "hex:\" and indented by two spaces.
    vdplat::SetValue(hive, "Other", {std::string(100, 'n'), REG_BINARY, {1, 2}});
    std::string text = vdplat::FormatRegeditText(hive);

    // The nested finds cut the text after its third newline: the header, a blank line and the
    // first key line, which must be the key set first.
    EXPECT_EQ(text.substr(0, text.find("\n", text.find("\n", text.find("\n") + 1) + 1) + 1),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n");
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\Other]\n\"" + std::string(100, 'n') + "\"=hex:\\\n  01,02\n\n"),
              std::string::npos)
        << text;
    std::optional<vdplat::Hive> back = vdplat::ParseRegeditText(text);
    ASSERT_TRUE(back);
    // Formatting the parsed text must give the same text, so writing is stable across a full read
    // and write.
    EXPECT_EQ(vdplat::FormatRegeditText(*back), text);
    EXPECT_EQ(vdplat::FindValue(*back, kKey, "Settings")->data, bytes);
}

// A file of 1 MB with tens of thousands of values, in one key and in many:
// every value is read, a later one of the same name (in any letter case)
// replaces the earlier in place, and writing gives back the same text.
TEST(RegistryText, FilesOfManyValuesAndKeysReadWhole)
{
    const std::string head = "REGEDIT4\n\n";
    std::string text = head + "[HKEY_CURRENT_USER\\" + kKey + "]\n";
    const int inOneKey = 60000;
    for (int i = 0; i < inOneKey; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
    // Replaces Value7 in place: index 7 keeps the first name's spelling but takes the type and
    // data of this later line.
    text += "\"VALUE7\"=hex:07\n";  // replaces "Value7"
    const int keys = 23000;
    for (int i = 0; i < keys; ++i)
        text += "\n[HKEY_CURRENT_USER\\Many\\Key" + std::to_string(i) + "]\n\"v\"=\"" + std::to_string(i) + "\"\n";
    // Same key as Many\Key5 in other letters, so it adds no key and replaces that key's "v".
    text += "\n[HKEY_CURRENT_USER\\MANY\\KEY5]\n\"V\"=\"again\"\n";  // the same key and value
    ASSERT_GT(text.size(), 1000000u);

    std::optional<vdplat::Hive> hive = vdplat::ParseRegeditText(text);
    ASSERT_TRUE(hive);
    // The first key plus 23000 Many keys; the repeated key was merged rather than added.
    ASSERT_EQ(hive->keys.size(), static_cast<std::size_t>(keys + 1));
    EXPECT_EQ(hive->keys[0].values.size(), static_cast<std::size_t>(inOneKey));
    EXPECT_EQ(hive->keys[0].values[7].name, "Value7");
    EXPECT_EQ(hive->keys[0].values[7].type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(Bytes(vdplat::FindValue(*hive, kKey, "value7")), "\x07"s);
    EXPECT_EQ(Bytes(vdplat::FindValue(*hive, kKey, "Value59999")), "\x99\x99\x05\x10"s);  // dword:10059999
    EXPECT_EQ(Bytes(vdplat::FindValue(*hive, "many\\key5", "v")), "again\0"s);
    EXPECT_EQ(Bytes(vdplat::FindValue(*hive, "Many\\Key22999", "V")), "22999\0"s);
    // Key numbers stop at 22999, so this key was never written.
    EXPECT_EQ(vdplat::FindValue(*hive, "Many\\Key23000", "v"), nullptr);
    EXPECT_EQ(vdplat::FindValue(*hive, kKey, "Value60000"), nullptr);

    std::string written = vdplat::FormatRegeditText(*hive);
    std::optional<vdplat::Hive> back = vdplat::ParseRegeditText(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(vdplat::FormatRegeditText(*back), written);
}

}  // namespace
