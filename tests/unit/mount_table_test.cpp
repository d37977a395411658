// The mount table: which mounts may leave a request unanswered, and which
// paths walk through one.
#include "platform/kernel/mount_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/sysmacros.h>

namespace {

// Each line follows the mountinfo layout: id, parent, major:minor, root, mount point, options,
// optional fields, a lone "-", then type and source. The escapes \040 and \134 decode to a space
// and a backslash, while "\07", with two digits, stays as written. A line is skipped without the
// separator, without a type, with a device that is not numeric, or with a relative mount point.
TEST(MountTable, ParsesEveryWellFormedLineAndSkipsTheRest)
{
    const struct {
        const char *line;
        bool parsed;
        unsigned major, minor;
        const char *point, *type;
    } cases[] = {
        {"22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw", true, 259, 2, "/", "ext4"},
        {"40 22 0:45 / /run/user/1000/doc rw,nosuid - fuse.portal portal rw,user_id=1000", true, 0, 45,
         "/run/user/1000/doc", "fuse.portal"},
        {"41 22 0:46 / /mnt/my\\040share\\134x rw shared:7 master:3 - cifs //host/s rw", true, 0, 46,
         "/mnt/my share\\x", "cifs"},
        {"42 22 0:47 /sub /mnt/odd\\07 rw - nfs4 host:/ rw", true, 0, 47, "/mnt/odd\\07", "nfs4"},
        {"43 22 0:48 / /mnt/x rw shared:1 fuse.sshfs u@h: rw", false, 0, 0, "", ""},  // no separator
        {"44 22 0:49 / /mnt/y rw -", false, 0, 0, "", ""},                            // no type
        {"45 22 zero:1 / /mnt/z rw - ext4 /dev/x rw", false, 0, 0, "", ""},
        {"46 22 0:50 / relative rw - ext4 /dev/x rw", false, 0, 0, "", ""},
        {"", false, 0, 0, "", ""},
        {"47", false, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<vdplat::MountEntry> entries = vdplat::ParseMountInfo(c.line);
        // A skipped line yields no entry at all, so each single-line case gives zero or one.
        ASSERT_EQ(entries.size(), c.parsed ? 1u : 0u);
        if (!c.parsed)
            continue;
        EXPECT_EQ(entries[0].device, makedev(c.major, c.minor));
        EXPECT_EQ(entries[0].point, c.point);
        EXPECT_EQ(entries[0].type, c.type);
    }
    // Lines together, the last without its newline.
    EXPECT_EQ(vdplat::ParseMountInfo("1 0 8:1 / / rw - ext4 a rw\nbad\n2 1 0:3 / /proc rw - proc proc rw").size(), 2u);
}

TEST(MountTable, KnowsTheFileSystemsThatMayNotAnswer)
{
    // Network and user-space types answer true, fuse alone or with a ".sub" type after it.
    for (const char *type : {"fuse", "fuseblk", "fuse.sshfs", "fuse.gvfsd-fuse", "nfs", "nfs4", "cifs", "smb3",
                             "9p", "ceph", "virtiofs", "afs", "autofs", "glusterfs", "lustre"})
        EXPECT_TRUE(vdplat::IsFileSystemThatMayNotAnswer(type)) << type;
    // The type must match whole and in case: fusefake lacks the dot, nfsd is not nfs, and FUSE is
    // upper case.
    for (const char *type : {"ext4", "xfs", "btrfs", "tmpfs", "proc", "overlay", "squashfs", "vfat", "fusefake",
                             "nfsd", "", "FUSE"})
        EXPECT_FALSE(vdplat::IsFileSystemThatMayNotAnswer(type)) << type;
}

class MountTablePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A root on ext4 and three mounts that may not answer, the last one, autofs, nested under
        // the tmpfs at /tmp.
        table = dir.Path() + "/mountinfo";
        std::ofstream(table) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "30 22 0:40 / /mnt/fuse rw - fuse.sshfs u@h: rw\n"
                                "31 22 0:41 / /home/me/remote\\040dir rw - nfs4 h:/x rw\n"
                                "32 22 0:42 / /tmp rw - tmpfs tmpfs rw\n"
                                "33 32 0:43 / /tmp/auto rw - autofs systemd-1 rw\n";
        vdplat::SetMountInfoPathForTests(table);
    }
    // An empty path goes back to the machine's own table, which ThisMachinesTableIsRead relies on.
    void TearDown() override { vdplat::SetMountInfoPathForTests(""); }
    vdtest::TempDir dir;
    std::string table;
};

TEST_F(MountTablePaths, APathThatCrossesSuchAMountIsNotWalked)
{
    // Paths are tidied before matching, doubled slashes, a trailing slash, "." and ".." alike,
    // then matched by whole components, so /mnt/fusex and /mnt/fus cross nothing. The table's \040
    // matches a real space. A relative or empty path cannot be placed and counts as crossing.
    const struct {
        const char *path;
        bool mayNotAnswer;
    } cases[] = {
        {"/usr/bin/bash", false},
        {"/mnt/fuse", true},
        {"/mnt/fuse/bin/prog", true},
        {"/mnt//fuse/prog", true},
        {"/mnt/fuse/", true},
        {"/mnt/fusex/prog", false},
        {"/mnt/fus", false},
        {"/home/me/remote dir/a.out", true},
        {"/home/me/remote", false},
        {"/tmp/x", false},
        {"/tmp/auto/x", true},
        {"/mnt/./fuse/prog", true},
        {"/usr/../mnt/fuse/prog", true},
        {"relative/prog", true},
        {"", true},
        {"/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vdplat::PathMayNotAnswer(c.path), c.mayNotAnswer) << c.path;
}

TEST_F(MountTablePaths, ATableThatCannotBeReadLetsNothingBeWalked)
{
    // With no table to read, every path counts as crossing.
    vdplat::SetMountInfoPathForTests(dir.Path() + "/missing");
    EXPECT_TRUE(vdplat::PathMayNotAnswer("/usr/bin/bash"));
    // A table that changed is read again.
    std::ofstream(dir.Path() + "/missing") << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    vdplat::SetMountInfoPathForTests(dir.Path() + "/missing");
    EXPECT_FALSE(vdplat::PathMayNotAnswer("/usr/bin/bash"));
    // Rewritten without setting the path again; the next question already sees nfs at the root.
    std::ofstream(dir.Path() + "/missing") << "22 1 0:50 / / rw - nfs h:/ rw\n";
    EXPECT_TRUE(vdplat::PathMayNotAnswer("/usr/bin/bash"));
}

TEST(MountTable, ThisMachinesTableIsRead)
{
    // Whatever this machine mounts, its table reads, and its root is a
    // mount point of its own.
    vdplat::SetMountInfoPathForTests("");
    bool rootFound = false;
    // Parsed here from the live table, so the expectation follows whatever type this machine's
    // root has.
    std::ifstream table("/proc/self/mountinfo");
    std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    for (const vdplat::MountEntry &entry : vdplat::ParseMountInfo(text))
        rootFound = rootFound || entry.point == "/";
    EXPECT_TRUE(rootFound);
    bool rootMayNotAnswer = false;
    for (const vdplat::MountEntry &entry : vdplat::ParseMountInfo(text))
        if (entry.point == "/" && vdplat::IsFileSystemThatMayNotAnswer(entry.type))
            rootMayNotAnswer = true;
    EXPECT_EQ(vdplat::PathMayNotAnswer("/usr/bin"), rootMayNotAnswer);
}

}  // namespace
