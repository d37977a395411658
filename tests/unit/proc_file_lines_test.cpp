// Reading a /proc file line by line as it comes: every line arrives whole
// and in order however the reads cut the text, and nothing else arrives.
#include "platform/kernel/proc_file.h"
#include "platform/kernel/proc_smaps.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Collects each line the callback is handed into a vector, in the order the calls arrive, and
// passes the error and empty out-parameters straight through so a test can check all three
// together. Each view is copied into an owned string, so the vector keeps its text whatever the
// view points into.
std::vector<std::string> ReadLines(const std::string &path, int &error, bool &empty)
{
    std::vector<std::string> lines;
    error = vdplat::ReadProcFileLines(AT_FDCWD, path.c_str(),
                                      [&](std::string_view line) { lines.emplace_back(line); }, empty);
    return lines;
}

// Rebuilds text by putting a newline after every line, so {"a", "b"} gives "a\nb\n". It matches
// the original text only when that text ends in a newline, which holds for the bulk case it is
// used on.
std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

TEST(ProcFileLines, EveryLineWholeWhereverTheReadsCutIt)
{
    // The two boundary cases below put a newline at offset kChunk - 1 and at offset kChunk: the
    // last byte of one 64 KiB read and the first byte of the next.
    const std::size_t kChunk = 64 * 1024;  // one read's worth
    // 200000 bytes is more than 3 × 65536 = 196608, so this line has to be carried across at least
    // three reads before it is handed on whole.
    const std::string longLine(200000, 'L');
    std::string manyLines;
    // Each line is about 33 to 38 bytes, so 40000 of them come to roughly 1.5 MB, with read
    // boundaries falling at arbitrary places inside lines. The space before each newline must
    // survive as part of the line.
    for (int i = 0; i < 40000; ++i)
        manyLines += "7f00" + std::to_string(i) + "-7f01 rw-p 00000000 00:00 0 \n";
    // An empty expected vector marks the bulk case. That case is checked by round trip and line
    // count, not by a literal list.
    const struct {
        const char *what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"two lines", "a\nb\n", {"a", "b"}},
        {"no newline at the end", "a\nb", {"a", "b"}},
        {"empty lines", "\n\nc\n", {"", "", "c"}},
        {"a line longer than three reads", "s\n" + longLine + "\nt\n", {"s", longLine, "t"}},
        {"a line ending on the last byte of a read",
         std::string(kChunk - 1, 'x') + "\ny\n",
         {std::string(kChunk - 1, 'x'), "y"}},
        {"a newline on the first byte of a read",
         std::string(kChunk, 'x') + "\ny\n",
         {std::string(kChunk, 'x'), "y"}},
        {"megabytes of short lines", manyLines, {}},
    };
    vdtest::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses one path. The trunc on the next line clears a longer earlier text, so
        // a shorter case never reads leftovers.
        const std::string path = dir.Path() + "/text";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // Both out-values start opposite to what is expected, so passing proves the call wrote
        // them.
        int error = -1;
        bool empty = true;
        std::vector<std::string> lines = ReadLines(path, error, empty);
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(empty);
        // Only the bulk case has an empty expected list.
        if (c.lines.empty()) {
            EXPECT_EQ(Joined(lines), c.text);
            // 40000 matches the loop count used to build manyLines.
            EXPECT_EQ(lines.size(), 40000u);
        } else {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

TEST(ProcFileLines, AnEmptyFileAndAMissingOneAreTold)
{
    vdtest::TempDir dir;
    const std::string path = dir.Path() + "/empty";
    // Creates a zero-length file. The temporary stream closes it at once.
    std::ofstream(path, std::ios::binary).flush();
    int error = -1;
    // empty starts false, so a true result can only come from the call.
    bool empty = false;
    EXPECT_TRUE(ReadLines(path, error, empty).empty());
    EXPECT_EQ(error, 0);
    // An empty file gives no lines and error 0, yet empty is true. The error value is what tells
    // it apart from a missing file.
    EXPECT_TRUE(empty);

    // Reset so the missing-file case has to set empty again on its own.
    empty = false;
    EXPECT_TRUE(ReadLines(dir.Path() + "/none", error, empty).empty());
    // A missing file reports ENOENT as the return value rather than through a callback, and also
    // reports empty.
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(empty);
}

// The heaps read as the text comes are the heaps of the whole text, for a
// smaps of many mappings whose lines the reads cut anywhere.
TEST(ProcFileLines, HeapsReadAsTheTextComesAreThoseOfTheWholeText)
{
    // Each mapping is a one-page range whose start is (0x10000 + 2i) × 0x1000, leaving a one-page
    // gap before the next. Every third mapping is r--p, and every fifth has an Anonymous of 0 kB.
    std::string smaps;
    for (int i = 0; i < 20000; ++i) {
        // The longest formatted record is about 67 bytes, well inside 160.
        char line[160];
        snprintf(line, sizeof line, "%x000-%x000 %s 00000000 00:00 0 \nRss: 4 kB\nAnonymous: %d kB\n",
                 0x10000 + 2 * i, 0x10000 + 2 * i + 1, i % 3 == 0 ? "r--p" : "rw-p", i % 5 == 0 ? 0 : 4);
        smaps += line;
    }
    vdtest::TempDir dir;
    const std::string path = dir.Path() + "/smaps";
    std::ofstream(path, std::ios::binary) << smaps;
    // The reader is fed one line at a time by the streaming read. Finish is called only after
    // every line has been delivered.
    vdplat::SmapsHeapReader reader;
    bool empty = true;
    ASSERT_EQ(vdplat::ReadProcFileLines(
                  AT_FDCWD, path.c_str(), [&](std::string_view line) { reader.TakeLine(line); }, empty),
              0);
    std::vector<vdplat::HeapInfo> streamed = reader.Finish();
    // The whole-text parser is the reference the streamed result must equal.
    std::vector<vdplat::HeapInfo> whole = vdplat::HeapsFromSmaps(smaps);
    ASSERT_EQ(streamed.size(), whole.size());
    // 13333 of the 20000 mappings have i % 3 != 0, which makes them rw-p. That is why more than
    // 13000 heaps are expected.
    EXPECT_GT(streamed.size(), 13000u);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(streamed[i].heapId, whole[i].heapId) << i;
        // ASSERT here stops the test before the inner loop, which walks whole's blocks, could
        // index past streamed's blocks.
        ASSERT_EQ(streamed[i].blocks.size(), whole[i].blocks.size()) << i;
        for (std::size_t b = 0; b < whole[i].blocks.size(); ++b) {
            EXPECT_EQ(streamed[i].blocks[b].size, whole[i].blocks[b].size) << i;
            EXPECT_EQ(streamed[i].blocks[b].flags, whole[i].blocks[b].flags) << i;
        }
    }
}

}  // namespace
