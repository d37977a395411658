// The /proc text parsers behind module and heap snapshots, on fixture text.
#include "platform/kernel/proc_maps.h"
#include "platform/kernel/proc_smaps.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

using vdplat::HeapInfo;
using vdplat::ModuleInfo;

// One maps line with the fields it should yield. When parses is false, only the line and what are
// used.
struct MapsLineCase {
    const char *what;
    const char *line;
    bool parses;
    ULONG_PTR start, end;
    const char *perms;
    unsigned long long inode;
    const char *path;
};

TEST(ProcMapsLine, ParsesEachShapeOfLine)
{
    // Paths are kept verbatim from the first character after the inode's separating whitespace,
    // including runs of spaces and " (deleted)". Anonymous lines give an empty path whether or not
    // a space trails. A 17-digit address overflows 64 bits and is rejected. An inode must be
    // followed by whitespace before the path. Smaps field lines must fail so that they are never
    // taken for mapping headers.
    const MapsLineCase cases[] = {
        {"file", "7f0000001000-7f0000002000 r-xp 00001000 fd:01 1234    /usr/lib/libz.so.1", true,
         0x7f0000001000, 0x7f0000002000, "r-xp", 1234, "/usr/lib/libz.so.1"},
        {"anonymous, trailing space", "7f0000002000-7f0000003000 rw-p 00000000 00:00 0 ", true,
         0x7f0000002000, 0x7f0000003000, "rw-p", 0, ""},
        {"anonymous, no trailing space", "7f0000002000-7f0000003000 rw-p 00000000 00:00 0", true,
         0x7f0000002000, 0x7f0000003000, "rw-p", 0, ""},
        {"spaces in the path", "1000-2000 r-xp 00000000 08:02 77       /opt/my app/lib odd  name.so", true,
         0x1000, 0x2000, "r-xp", 77, "/opt/my app/lib odd  name.so"},
        {"deleted file", "1000-2000 r-xp 00000000 08:02 77 /tmp/gone.so (deleted)", true, 0x1000, 0x2000,
         "r-xp", 77, "/tmp/gone.so (deleted)"},
        {"kernel area", "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]", true,
         0xffffffffff600000, 0xffffffffff601000, "--xp", 0, "[vsyscall]"},
        {"empty", "", false, 0, 0, "", 0, ""},
        {"smaps field line", "Anonymous:           4 kB", false, 0, 0, "", 0, ""},
        {"hex-looking field line", "AnonHugePages:       0 kB", false, 0, 0, "", 0, ""},
        {"end before start", "2000-1000 r-xp 00000000 08:02 77 /x", false, 0, 0, "", 0, ""},
        {"address too wide", "10000000000000000-10000000000000001 r-xp 00000000 08:02 77 /x", false, 0, 0,
         "", 0, ""},
        {"perms cut short", "1000-2000 r-x", false, 0, 0, "", 0, ""},
        {"no device", "1000-2000 r-xp 00000000 77 /x", false, 0, 0, "", 0, ""},
        {"no inode", "1000-2000 r-xp 00000000 08:02 /x", false, 0, 0, "", 0, ""},
        {"inode glued to path", "1000-2000 r-xp 00000000 08:02 77/x", false, 0, 0, "", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vdplat::MapsLine m;
        // ASSERT so that fields of a line expected to fail are never compared.
        ASSERT_EQ(vdplat::ParseMapsLine(c.line, m), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        // perms is read as exactly four characters, so this check does not depend on it being
        // NUL-terminated.
        EXPECT_EQ(std::string(m.perms, 4), c.perms);
        EXPECT_EQ(m.inode, c.inode);
        EXPECT_EQ(m.path, c.path);
    }
}

// size is the span from a file's lowest mapping start to its highest mapping end. name is the last
// path component.
struct ExpectedModule {
    ULONG_PTR base;
    SIZE_T size;
    const char *name;
    const char *path;
};

struct ModulesCase {
    const char *what;
    const char *maps;
    std::vector<ExpectedModule> modules;
};

TEST(ProcMapsModules, OneModulePerExecutableFileInAddressOrder)
{
    // A file becomes a module only if one of its mappings is executable. prog spans 0x555500000000
    // to 0x555500004000, size 0x4000. libc spans up to 0x7f0000007000, size 0x7000, even though an
    // anonymous mapping lies inside that span. In the out-of-order case, liby covers 0x5000 to
    // 0xa000, size 0x5000, and is listed after libz because modules come out by base address. A
    // memfd path under the root is named by the whole text after the slash. Escapes such as \012
    // stay as written. A line without a path, or [vdso], yields no module. A final line without a
    // newline still counts.
    const ModulesCase cases[] = {
        {"executable, its data, libraries, anonymous and kernel areas",
         "555500000000-555500001000 r--p 00000000 fd:01 10 /usr/bin/prog\n"
         "555500001000-555500003000 r-xp 00001000 fd:01 10 /usr/bin/prog\n"
         "555500003000-555500004000 rw-p 00003000 fd:01 10 /usr/bin/prog\n"
         "555500004000-555500025000 rw-p 00000000 00:00 0 [heap]\n"
         "7f0000000000-7f0000001000 r--p 00000000 fd:01 20 /usr/lib/libc.so.6\n"
         "7f0000001000-7f0000005000 r-xp 00001000 fd:01 20 /usr/lib/libc.so.6\n"
         "7f0000005000-7f0000006000 rw-p 00000000 00:00 0 \n"
         "7f0000006000-7f0000007000 rw-p 00005000 fd:01 20 /usr/lib/libc.so.6\n"
         "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0 [stack]\n"
         "7ffc00030000-7ffc00032000 r-xp 00000000 00:00 0 [vdso]\n",
         {{0x555500000000, 0x4000, "prog", "/usr/bin/prog"},
          {0x7f0000000000, 0x7000, "libc.so.6", "/usr/lib/libc.so.6"}}},
        {"a file without an executable mapping is no module",
         "1000-2000 r--p 00000000 fd:01 30 /usr/share/locale/archive\n"
         "3000-4000 r-xp 00000000 fd:01 31 /usr/lib/libm.so.6\n",
         {{0x3000, 0x1000, "libm.so.6", "/usr/lib/libm.so.6"}}},
        {"odd names: spaces, deleted",
         "1000-2000 r-xp 00000000 fd:01 40 /tmp/dir with space/lib odd.so\n"
         "3000-4000 r-xp 00000000 fd:01 41 /tmp/gone.so (deleted)\n",
         {{0x1000, 0x1000, "lib odd.so", "/tmp/dir with space/lib odd.so"},
          {0x3000, 0x1000, "gone.so (deleted)", "/tmp/gone.so (deleted)"}}},
        {"a replaced file and its deleted former self are two modules",
         "1000-2000 r-xp 00000000 fd:01 50 /usr/lib/libx.so (deleted)\n"
         "3000-4000 r-xp 00000000 fd:01 51 /usr/lib/libx.so\n",
         {{0x1000, 0x1000, "libx.so (deleted)", "/usr/lib/libx.so (deleted)"},
          {0x3000, 0x1000, "libx.so", "/usr/lib/libx.so"}}},
        {"mappings out of order still give the lowest start and highest end",
         "9000-a000 rw-p 00000000 fd:01 60 /usr/lib/liby.so\n"
         "5000-6000 r-xp 00000000 fd:01 60 /usr/lib/liby.so\n"
         "1000-2000 r-xp 00000000 fd:01 61 /usr/lib/libz.so\n",
         {{0x1000, 0x1000, "libz.so", "/usr/lib/libz.so"}, {0x5000, 0x5000, "liby.so", "/usr/lib/liby.so"}}},
        {"malformed lines are skipped, the rest is kept",
         "garbage\n"
         "1000-2000 r-xp 00000000 fd:01 70\n"
         "zzzz-2000 r-xp 00000000 fd:01 71 /usr/lib/bad.so\n"
         "3000-4000 r-xp 00000000 fd:01 72 /usr/lib/good.so",
         {{0x3000, 0x1000, "good.so", "/usr/lib/good.so"}}},
        {"a memory file is named as one, whatever its name imitates",
         "1000-2000 r-xp 00000000 00:01 80 /memfd:/usr/bin/passwd (deleted)\n"
         "3000-4000 r-xp 00000000 00:01 81 /memfd:libc.so.6 (deleted)\n",
         {{0x1000, 0x1000, "memfd:/usr/bin/passwd (deleted)", "/memfd:/usr/bin/passwd (deleted)"},
          {0x3000, 0x1000, "memfd:libc.so.6 (deleted)", "/memfd:libc.so.6 (deleted)"}}},
        {"a file under a folder named like a memory file is an ordinary file",
         "1000-2000 r-xp 00000000 fd:01 82 /memfd:x/lib.so\n",
         {{0x1000, 0x1000, "lib.so", "/memfd:x/lib.so"}}},
        {"a newline in a name is shown as maps escapes it",
         "1000-2000 r-xp 00000000 fd:01 83 /tmp/a\\012b/lib\\012.so\n",
         {{0x1000, 0x1000, "lib\\012.so", "/tmp/a\\012b/lib\\012.so"}}},
        {"a kernel thread's empty map", "", {}},
        {"only anonymous memory", "1000-2000 rwxp 00000000 00:00 0 \n3000-4000 r-xp 00000000 00:00 0 [vdso]\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Parses the whole maps text at once.
        std::vector<ModuleInfo> modules = vdplat::ModulesFromMaps(c.maps);
        // ASSERT keeps the per-module loop inside both vectors.
        ASSERT_EQ(modules.size(), c.modules.size());
        for (size_t i = 0; i < modules.size(); ++i) {
            EXPECT_EQ(modules[i].baseAddress, c.modules[i].base) << i;
            EXPECT_EQ(modules[i].size, c.modules[i].size) << i;
            EXPECT_EQ(modules[i].name, c.modules[i].name) << i;
            EXPECT_EQ(modules[i].path, c.modules[i].path) << i;
        }
    }
}

// Each module carries the device and inode maps gives for its file, encoded
// as stat encodes them, so a file opened later can be told apart from it.
TEST(ProcMapsModules, CarryTheFileEachMaps)
{
    // Device numbers in maps are hex major:minor. "103:1f" shows that a major can be wider than
    // two digits. The first and last lines share a path but have different inodes.
    std::vector<ModuleInfo> modules = vdplat::ModulesFromMaps(
        "1000-2000 r-xp 00000000 fd:01 1234 /usr/lib/a.so\n"
        "3000-4000 r-xp 00000000 103:1f 99 /usr/lib/b.so\n"
        "5000-6000 r-xp 00000000 00:01 7 /memfd:x (deleted)\n"
        "7000-8000 r-xp 00000000 fd:01 1235 /usr/lib/a.so\n");
    ASSERT_EQ(modules.size(), 4u);
    // makedev builds the same dev_t encoding that stat reports, so an identity can be compared
    // with a later fstat.
    EXPECT_EQ(modules[0].identity, (vdplat::FileIdentity{makedev(0xfd, 0x01), 1234, true}));
    EXPECT_EQ(modules[1].identity, (vdplat::FileIdentity{makedev(0x103, 0x1f), 99, true}));
    EXPECT_EQ(modules[2].identity, (vdplat::FileIdentity{makedev(0, 1), 7, true}));
    // Two files at one path are two modules, each with its own file.
    EXPECT_EQ(modules[3].path, "/usr/lib/a.so");
    EXPECT_EQ(modules[3].identity, (vdplat::FileIdentity{makedev(0xfd, 0x01), 1235, true}));
    // A memory file path starts "/memfd:" at the root and ends with " (deleted)". A path missing
    // either part is an ordinary file.
    EXPECT_TRUE(vdplat::IsMemoryFilePath("/memfd:x (deleted)"));
    EXPECT_FALSE(vdplat::IsMemoryFilePath("/memfd:x"));
    EXPECT_FALSE(vdplat::IsMemoryFilePath("/tmp/memfd:x (deleted)"));
    EXPECT_TRUE(vdplat::IsMemoryFilePath("/memfd: (deleted)"));  // an empty name is a name
}

// flags holds an LF32_ value: FIXED for the resident part and FREE for the rest.
struct ExpectedBlock {
    ULONG_PTR address;
    SIZE_T size;
    DWORD flags;
};

// id is expected to equal the mapping's start address.
struct ExpectedHeap {
    ULONG_PTR id;
    std::vector<ExpectedBlock> blocks;
};

struct SmapsCase {
    const char *what;
    const char *smaps;
    std::vector<ExpectedHeap> heaps;
};

// Only rw-p mappings with no file become heaps, named anonymous areas included. [stack], the ---p
// guard, file-backed data and the rw-s shared mapping are all left out. Resident anonymous memory
// becomes one FIXED block at the mapping's start, and the remainder one FREE block. For example,
// [heap] spans 0x21000 = 132 KiB and has 12 KiB resident, giving a FIXED block of 12288 bytes and
// a FREE block of 120 KiB at start + 0x3000 = 0x555500007000. Zero, missing or unparsable
// Anonymous values give one FREE block. A value larger than the mapping is cut to one FIXED block.
// An Anonymous line belongs only to the header above it.
TEST(ProcSmapsHeaps, PrivateAnonymousWritableMappingsOnly)
{
    const SmapsCase cases[] = {
        {"heap, arena, stack, file data, shared, guard",
         "555500004000-555500025000 rw-p 00000000 00:00 0                          [heap]\n"
         "Size:                132 kB\n"
         "Rss:                  12 kB\n"
         "Anonymous:            12 kB\n"
         "AnonHugePages:         0 kB\n"
         "VmFlags: rd wr mr mw me ac\n"
         "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
         "Anonymous:             4 kB\n"
         "7f0000021000-7f0004000000 ---p 00000000 00:00 0 \n"
         "Anonymous:             0 kB\n"
         "7f0010000000-7f0010001000 rw-p 00003000 fd:01 20 /usr/lib/libc.so.6\n"
         "Anonymous:             4 kB\n"
         "7f0020000000-7f0020001000 rw-s 00000000 00:01 99 /dev/zero (deleted)\n"
         "Anonymous:             0 kB\n"
         "7f0030000000-7f0030001000 rw-p 00000000 00:00 0 [anon:my cache]\n"
         "Anonymous:             4 kB\n"
         "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n"
         "Anonymous:            16 kB\n",
         {{0x555500004000, {{0x555500004000, 12 * 1024, LF32_FIXED}, {0x555500007000, 120 * 1024, LF32_FREE}}},
          {0x7f0000000000, {{0x7f0000000000, 4096, LF32_FIXED}, {0x7f0000001000, 0x20000, LF32_FREE}}},
          {0x7f0030000000, {{0x7f0030000000, 4096, LF32_FIXED}}}}},
        {"nothing resident: one free block",
         "1000-3000 rw-p 00000000 00:00 0 \nAnonymous:             0 kB\n",
         {{0x1000, {{0x1000, 0x2000, LF32_FREE}}}}},
        {"no Anonymous field counts as none",
         "1000-3000 rw-p 00000000 00:00 0 \nRss:   8 kB\n",
         {{0x1000, {{0x1000, 0x2000, LF32_FREE}}}}},
        {"malformed Anonymous counts as none",
         "1000-3000 rw-p 00000000 00:00 0 \nAnonymous: lots kB\n",
         {{0x1000, {{0x1000, 0x2000, LF32_FREE}}}}},
        {"more resident than mapped is cut to the mapping",
         "1000-3000 rw-p 00000000 00:00 0 \nAnonymous: 99999999 kB\n",
         {{0x1000, {{0x1000, 0x2000, LF32_FIXED}}}}},
        {"an Anonymous line of another mapping is not ours",
         "1000-3000 r--p 00000000 00:00 0 \nAnonymous: 8 kB\n"
         "3000-5000 rw-p 00000000 00:00 0 \n",
         {{0x3000, {{0x3000, 0x2000, LF32_FREE}}}}},
        {"empty text", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Parses the whole smaps text at once.
        std::vector<HeapInfo> heaps = vdplat::HeapsFromSmaps(c.smaps);
        ASSERT_EQ(heaps.size(), c.heaps.size());
        for (size_t i = 0; i < heaps.size(); ++i) {
            EXPECT_EQ(heaps[i].heapId, c.heaps[i].id) << i;
            // ASSERT keeps the block loop in range for both vectors.
            ASSERT_EQ(heaps[i].blocks.size(), c.heaps[i].blocks.size()) << i;
            for (size_t b = 0; b < heaps[i].blocks.size(); ++b) {
                EXPECT_EQ(heaps[i].blocks[b].address, c.heaps[i].blocks[b].address) << i << "/" << b;
                EXPECT_EQ(heaps[i].blocks[b].size, c.heaps[i].blocks[b].size) << i << "/" << b;
                EXPECT_EQ(heaps[i].blocks[b].flags, c.heaps[i].blocks[b].flags) << i << "/" << b;
            }
        }
    }
}

}  // namespace
