// System texts (FormatMessageA, LocalFree), the system version and the way
// the process ends (ExitProcess).
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// Uses the allocate-buffer form: FormatMessageA stores a pointer to a new buffer through &text,
// hence the cast to LPSTR, and returns the length without the terminator. LocalFree returns null
// on success.
std::string SystemText(DWORD code)
{
    LPSTR text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    EXPECT_NE(length, 0u);
    EXPECT_NE(text, nullptr);
    std::string result = text != nullptr ? text : "";
    // The string stops at the first NUL, so a length that doesn't match would show an embedded NUL
    // or a wrong count.
    EXPECT_EQ(result.size(), length);
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

TEST(SystemTexts, EveryCodeHasAnEndedText)
{
    // The list includes codes with 0x20000000 set, which are read as errno values, and codes
    // without a named constant such as 12345 and 0xFFFFFFFF. Each must still get a text of its
    // own.
    const DWORD codes[] = {
        ERROR_SUCCESS,           ERROR_FILE_NOT_FOUND,      ERROR_PATH_NOT_FOUND,       ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,    ERROR_NOT_ENOUGH_MEMORY,   ERROR_BAD_FORMAT,           ERROR_INVALID_DATA,
        ERROR_NO_MORE_FILES,     ERROR_READ_FAULT,          ERROR_NOT_SUPPORTED,        ERROR_INVALID_PARAMETER,
        ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA,         ERROR_NO_MORE_ITEMS,        ERROR_PARTIAL_COPY,
        ERROR_BADDB,             ERROR_BADKEY,              ERROR_CANTWRITE,            ERROR_INVALID_WINDOW_HANDLE,
        ERROR_CANNOT_FIND_WND_CLASS, ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND,
        ERROR_RESOURCE_NAME_NOT_FOUND,
        0x20000000u | EXDEV,     0x20000000u | EIO,         0x20000000u | 4000,         12345,
        0xFFFFFFFFu,
    };
    std::vector<std::string> seen;
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        std::string text = SystemText(code);
        // At least one character of text plus the closing newline.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[0], '\n');
        // No two codes in the list may share a text, so a fallback text used for several codes
        // would fail here.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << "two codes share: " << text;
        seen.push_back(text);
    }
}

TEST(SystemTexts, ErrnoCodesSayStrerrorInTheCLocale)
{
    const int errors[] = {EXDEV, EIO, EMFILE, ENOSPC};
    for (int error : errors) {
        SCOPED_TRACE(error);
        // The expected text is strerror as the test process itself produces it, plus a newline.
        EXPECT_EQ(SystemText(0x20000000u | static_cast<DWORD>(error)), std::string(std::strerror(error)) + "\n");
    }
    // 18 alone is a Win32 code, not EXDEV.
    EXPECT_EQ(SystemText(ERROR_NO_MORE_FILES), "There are no more entries.\n");
}

TEST(SystemTexts, CallerBufferMustHoldTheText)
{
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer,
                                  sizeof buffer, nullptr);
    ASSERT_NE(length, 0u);
    EXPECT_EQ(std::strlen(buffer), length);

    std::memset(buffer, 'x', sizeof buffer);
    SetLastError(0);
    // Eight bytes cannot hold the text: the call returns 0 with ERROR_INSUFFICIENT_BUFFER and
    // writes nothing into the buffer.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer[0], 'x');  // untouched

    SetLastError(0);
    // A null buffer without FORMAT_MESSAGE_ALLOCATE_BUFFER is refused as an invalid parameter.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Formatting from a caller's string is not served; only system texts are.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 5, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(SystemVersion, IsTheWindows95Family)
{
    EXPECT_EQ(GetVersion(), 0xC0000004u);
    // The program's NT-family test is false.
    EXPECT_FALSE(GetVersion() <= 0x80000000u);
}

// Words left in a fully buffered stream reach standard error only if the
// streams are flushed on the way out.
[[noreturn]] void WriteBufferedThenExit()
{
    // The stream gets its own duplicate of descriptor 2 and a full 4096-byte buffer, so the words
    // stay in memory until something flushes them.
    FILE *stream = fdopen(dup(2), "w");
    std::setvbuf(stream, nullptr, _IOFBF, 4096);
    std::fputs("buffered words", stream);
    // The words reach standard error only if ExitProcess flushes open stdio streams before ending
    // with code 3.
    ExitProcess(3);
}

TEST(ExitProcessTest, FlushesThenEndsWithTheCode)
{
    // The threadsafe style re-runs the test binary to execute the statement in a child process.
    // EXPECT_EXIT then matches the child's exit code and its standard error against "buffered
    // words".
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteBufferedThenExit(), ::testing::ExitedWithCode(3), "buffered words");
}

}  // namespace
