// Which package owns a file, against small package databases the tests
// write: merged-/usr aliases, packages installed once per architecture,
// diversions, removed packages, damaged files, and a database that changes
// while the program runs.
#include "platform/version/package_block.h"
#include "platform/version/package_database.h"
#include "platform/version/package_diversions.h"
#include "platform/version/package_status.h"

#include "support/fixture_dpkg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vdtest::FixtureDpkg;
using vdtest::FixturePackage;

// The package the database names for `path`, or nothing.
std::optional<std::string> OwnerName(version::PackageDatabase &database, const std::string &path)
{
    // A false Find gives nullopt and the answer is not read.
    version::PackageAnswer answer;
    if (!database.Find(path, &answer))
        return std::nullopt;
    return answer.name;
}

struct OwnerCase {
    const char *path;
    const char *owner;  // nullptr: no package answers
};

// Each owner is compared as an optional, so a wrong package and an unexpected answer both fail,
// with the path attached.
void ExpectOwners(version::PackageDatabase &database, const std::vector<OwnerCase> &cases)
{
    for (const OwnerCase &c : cases) {
        std::optional<std::string> owner = OwnerName(database, c.path);
        if (c.owner == nullptr)
            EXPECT_EQ(owner, std::nullopt) << c.path;
        else
            EXPECT_EQ(owner, std::optional<std::string>(c.owner)) << c.path;
    }
}

// Sets only name, description and version; architecture, Multi-Arch and state keep
// FixturePackage's defaults, and callers change those on the copy.
FixturePackage Package(const char *name, const char *description = "A fixture package",
                       const char *version = "1.0-1")
{
    FixturePackage p;
    p.name = name;
    p.description = description;
    p.version = version;
    return p;
}

// --- Paths as the kernel reports them ---------------------------------------------

// A Debian system of the merged-/usr kind: the lists name /bin/bash and
// /lib/..., the kernel /usr/bin/bash and /usr/lib/...
class MergedUsrDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These five folders become aliases of their /usr forms, so a listed /bin/bash has to
        // answer for /usr/bin/bash, and the reverse.
        fixture.MergeUsr({"bin", "sbin", "lib", "lib64", "lib32"});
        FixturePackage libc = Package("libc6", "GNU C Library: Shared libraries", "2.36-9");
        libc.multiArchSame = true;
        FixturePackage libc32 = libc;
        libc32.architecture = "i386";
        fixture.Install({
            {Package("bash", "GNU Bourne Again SHell", "5.2.15-2+b8"),
             {"/.", "/bin", "/bin/bash", "/usr/share/doc/bash/README"}},
            {Package("coreutils", "GNU core utilities", "9.1-1"), {"/usr/bin/ls", "/usr/sbin/chroot"}},
            {Package("util-linux"), {"/sbin/agetty"}},
            {libc,
             {"/lib/x86_64-linux-gnu/libc.so.6", "/lib64/ld-linux-x86-64.so.2",
              "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "/usr/share/doc/libc6/copyright"}},
            {libc32, {"/lib/i386-linux-gnu/libc.so.6", "/lib32/libthing.so", "/usr/share/doc/libc6/copyright"}},
        });
    }
    FixtureDpkg fixture;
};

TEST_F(MergedUsrDatabase, ListedAndUsrFormsBothFindTheirOwner)
{
    version::PackageDatabase database(fixture.Root());
    // Each owner is found whatever form its list used: /sbin/agetty is asked as /usr/sbin/agetty,
    // /usr/bin/ls as /bin/ls, and the i386 copy's /lib32 file under /usr/lib32.
    ExpectOwners(database, {
                               {"/usr/bin/bash", "bash"},
                               {"/bin/bash", "bash"},
                               {"/usr/bin/ls", "coreutils"},
                               {"/bin/ls", "coreutils"},  // listed in the /usr form, asked the other way
                               {"/usr/sbin/agetty", "util-linux"},
                               {"/usr/sbin/chroot", "coreutils"},
                               {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6"},
                               {"/usr/lib64/ld-linux-x86-64.so.2", "libc6"},
                               {"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "libc6"},
                               {"/usr/lib/i386-linux-gnu/libc.so.6", "libc6"},
                               {"/usr/lib32/libthing.so", "libc6"},
                               {"/usr/share/doc/libc6/copyright", "libc6"},
                           });
    // The answer carries the status file's description and version, not only the name.
    version::PackageAnswer answer;
    ASSERT_TRUE(database.Find("/usr/bin/bash", &answer));
    EXPECT_EQ(answer.description, "GNU Bourne Again SHell");
    EXPECT_EQ(answer.version, "5.2.15-2+b8");
    ASSERT_TRUE(database.Find("/usr/lib/x86_64-linux-gnu/libc.so.6", &answer));
    EXPECT_EQ(answer.description, "GNU C Library: Shared libraries");
    EXPECT_EQ(answer.version, "2.36-9");
}

TEST_F(MergedUsrDatabase, PathsNoPackageListsAnswerNothing)
{
    version::PackageDatabase database(fixture.Root());
    // Matching is on exact bytes: a prefix, a longer name, a trailing slash, an extra /usr or
    // /local, /binx, which is no alias, or a relative or empty path answers nothing. Paths are not
    // tidied, so doubled slashes and "." also miss.
    ExpectOwners(database, {
                               {"/tmp/copy/bash", nullptr},
                               {"/usr/bin/bas", nullptr},
                               {"/usr/bin/bash/", nullptr},
                               {"/usr/bin/bash2", nullptr},
                               {"/usr/local/bin/bash", nullptr},
                               {"/usr/usr/bin/bash", nullptr},
                               {"/binx/bash", nullptr},
                               {"bash", nullptr},
                               {"usr/bin/bash", nullptr},
                               {"", nullptr},
                               // The kernel's name for a deleted executable: what may now sit
                               // at the old path is another file.
                               {"/usr/bin/bash (deleted)", nullptr},
                               {"/bin/bash (deleted)", nullptr},
                               {"/usr//bin/bash", nullptr},
                               {"//usr/bin/bash", nullptr},
                               {"/usr/bin/./bash", nullptr},
                           });
    // A single path of 5001 bytes is no listed path and answers nothing.
    EXPECT_EQ(OwnerName(database, "/" + std::string(5000, 'a')), std::nullopt);
}

TEST(UnmergedUsrDatabase, BinAndUsrBinAreDifferentFiles)
{
    FixtureDpkg fixture;
    // /bin and /usr/bin are separate real folders here, so neither form stands for the other, and
    // /lib links to usr/share rather than to usr/lib.
    std::filesystem::create_directories(fixture.Root() + "/bin");
    std::filesystem::create_directories(fixture.Root() + "/usr/bin");
    // A link elsewhere is no alias either.
    std::filesystem::create_directory_symlink("usr/share", fixture.Root() + "/lib");
    fixture.Install({{Package("bash"), {"/bin/bash", "/lib/thing.so"}}, {Package("less"), {"/usr/bin/less"}}});
    version::PackageDatabase database(fixture.Root());
    ExpectOwners(database, {
                               {"/bin/bash", "bash"},
                               {"/usr/bin/bash", nullptr},
                               {"/lib/thing.so", "bash"},
                               {"/usr/lib/thing.so", nullptr},
                               {"/usr/bin/less", "less"},
                               {"/bin/less", nullptr},
                           });
}

// A package installed once per architecture keeps its list as NAME:ARCH.list;
// any other as NAME.list. Lists under the other name are not its own.
TEST(MultiArchDatabase, ListFilesAreFoundUnderTheNameTheDatabaseGivesThem)
{
    // libfoo1 is Multi-Arch same, so its list is found only under its name with the architecture;
    // foo-tools is not, so only under its plain name, though built for arm64. Decoys under the
    // other names must answer nothing.
    FixtureDpkg fixture;
    FixturePackage same = Package("libfoo1", "foo library");
    same.multiArchSame = true;
    FixturePackage plain = Package("foo-tools", "foo tools");
    plain.architecture = "arm64";
    fixture.Install({{same, {"/usr/lib/x86_64-linux-gnu/libfoo.so.1"}}, {plain, {"/usr/bin/foo"}}});
    fixture.WriteInfoFile("libfoo1.list", "/usr/bin/stale-from-libfoo1\n");
    fixture.WriteInfoFile("foo-tools:arm64.list", "/usr/bin/stale-from-foo-tools\n");
    // A list of a package the status file does not know.
    fixture.WriteInfoFile("ghost.list", "/usr/bin/ghost\n");
    version::PackageDatabase database(fixture.Root());
    ExpectOwners(database, {
                               {"/usr/lib/x86_64-linux-gnu/libfoo.so.1", "libfoo1"},
                               {"/usr/bin/foo", "foo-tools"},
                               {"/usr/bin/stale-from-libfoo1", nullptr},
                               {"/usr/bin/stale-from-foo-tools", nullptr},
                               {"/usr/bin/ghost", nullptr},
                           });
}

// --- Diversions --------------------------------------------------------------------

TEST(DivertedDatabase, EachCopyBelongsWhereTheDiversionPutsIt)
{
    FixtureDpkg fixture;
    fixture.MergeUsr({"bin"});
    fixture.Install({
        {Package("tool", "the tool"), {"/usr/bin/tool", "/usr/bin/edit", "/bin/sh"}},
        {Package("toolwrap", "a wrapper for the tool"), {"/usr/bin/tool"}},
        {Package("other", "another tool"), {"/usr/bin/tool"}},
        {Package("dash", "POSIX shell"), {"/bin/sh"}},
    });
    // Each record is three lines: the path diverted, where diverted copies go, and the package
    // whose copy stays at the path, or ':' when every copy is moved.
    fixture.WriteDiversions(
        // The wrapper's own copy stays; the others' go to tool.distrib.
        "/usr/bin/tool\n/usr/bin/tool.distrib\ntoolwrap\n"
        // The administrator's: every package's copy is put aside.
        "/usr/bin/edit\n/usr/bin/edit.packaged\n:\n"
        // Named in the listed form, asked in the /usr form.
        "/bin/sh\n/bin/sh.distrib\ndash\n"
        // Cut short: no package named, so no diversion.
        "/usr/bin/cut\n/usr/bin/cut.orig\n");
    fixture.WriteInfoFile("cutter.list", "/usr/bin/cut\n");
    version::PackageDatabase database(fixture.Root());
    // /usr/bin/tool stays with toolwrap; of tool and other, the copy at tool.distrib goes to tool.
    // The administrator's diversion leaves /usr/bin/edit to nobody, and /bin/sh, diverted by dash
    // in its listed form, matches when asked as /usr/bin/sh.
    ExpectOwners(database, {
                               {"/usr/bin/tool", "toolwrap"},
                               {"/usr/bin/tool.distrib", "tool"},  // the first other package, in status order
                               {"/usr/bin/edit", nullptr},
                               {"/usr/bin/edit.packaged", "tool"},
                               {"/usr/bin/sh", "dash"},
                               {"/usr/bin/sh.distrib", "tool"},
                           });
}

TEST(DivertedDatabase, ADiversionByAPackageThatDoesNotShipTheFileLeavesItToNobody)
{
    FixtureDpkg fixture;
    fixture.Install({{Package("tool"), {"/usr/bin/tool"}}});
    // The diverting package has no status entry and ships nothing, so the original path answers
    // for nobody while tool's copy answers at tool.real.
    fixture.WriteDiversions("/usr/bin/tool\n/usr/bin/tool.real\nremoved-wrapper\n");
    version::PackageDatabase database(fixture.Root());
    ExpectOwners(database, {{"/usr/bin/tool", nullptr}, {"/usr/bin/tool.real", "tool"}});
}

TEST(DiversionsText, RecordsOfThreeLines)
{
    // Four records: /a by pkg, /b by the administrator, one whose first line is no absolute path
    // and is dropped, and /d without its third line; only the first two survive.
    auto diversions = version::ParseDiversionsText("/a\n/a.d\npkg\n/b\n/b.d\n:\nnot-a-path\n/c.d\npkg\n/d\n/d.d\n");
    ASSERT_EQ(diversions.size(), 2u);
    EXPECT_EQ(diversions[0].from, "/a");
    EXPECT_EQ(diversions[0].to, "/a.d");
    EXPECT_EQ(diversions[0].package, "pkg");
    EXPECT_EQ(diversions[1].from, "/b");
    EXPECT_EQ(diversions[1].package, "");  // local
    EXPECT_TRUE(version::ParseDiversionsText("").empty());
    EXPECT_TRUE(version::ParseDiversionsText("/a\n/a.d\npkg").empty());  // the last line cut short
}

// --- Package states ----------------------------------------------------------------

// Only a package whose files are on disk, as the version the status names,
// answers: not one removed (its configuration files kept), half installed,
// or never installed.
TEST(PackageStates, OnlyPackagesWithTheirFilesOnDiskAnswer)
{
    // Each state gets a fresh database; the configuration file follows the same rule as the
    // program, so a config-files package owns neither.
    const struct {
        const char *state;
        bool answers;
    } cases[] = {
        {"installed", true},        {"unpacked", true},          {"half-configured", true},
        {"triggers-awaited", true}, {"triggers-pending", true},  {"config-files", false},
        {"half-installed", false},  {"not-installed", false},    {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        FixtureDpkg fixture;
        FixturePackage p = Package("tool");
        p.state = c.state;
        fixture.Install({{p, {"/usr/bin/tool", "/etc/tool.conf"}}});
        version::PackageDatabase database(fixture.Root());
        EXPECT_EQ(OwnerName(database, "/usr/bin/tool").has_value(), c.answers);
        EXPECT_EQ(OwnerName(database, "/etc/tool.conf").has_value(), c.answers);
    }
}

TEST(PackageStates, ARemovedPackageLeavesTheFileToOneStillInstalled)
{
    FixtureDpkg fixture;
    FixturePackage removed = Package("oldtool", "the old tool", "0.9");
    removed.state = "config-files";
    // Both list /usr/bin/tool and the removed one comes first, yet it is passed over, and the
    // version is the installed package's.
    fixture.Install({{removed, {"/usr/bin/tool"}}, {Package("newtool", "the new tool", "2.0"), {"/usr/bin/tool"}}});
    version::PackageDatabase database(fixture.Root());
    version::PackageAnswer answer;
    ASSERT_TRUE(database.Find("/usr/bin/tool", &answer));
    EXPECT_EQ(answer.name, "newtool");
    EXPECT_EQ(answer.version, "2.0");
}

// --- Damaged and hostile databases ----------------------------------------------

TEST(DamagedDatabase, NoDatabaseAnswersNothing)
{
    // None of these has a usable status file: none written, a root that does not exist, a folder
    // in its place, or an empty file. A list alone never makes its package answer.
    FixtureDpkg empty;
    version::PackageDatabase none(empty.Root());
    EXPECT_EQ(OwnerName(none, "/usr/bin/bash"), std::nullopt);
    version::PackageDatabase missingRoot(empty.Root() + "/nowhere");
    EXPECT_EQ(OwnerName(missingRoot, "/usr/bin/bash"), std::nullopt);

    FixtureDpkg folderForStatus;
    folderForStatus.WriteInfoFile("bash.list", "/usr/bin/bash\n");
    std::filesystem::create_directories(folderForStatus.Admin() + "/status");
    version::PackageDatabase folder(folderForStatus.Root());
    EXPECT_EQ(OwnerName(folder, "/usr/bin/bash"), std::nullopt);

    FixtureDpkg emptyStatus;
    emptyStatus.WriteInfoFile("bash.list", "/usr/bin/bash\n");
    emptyStatus.WriteStatus("");
    version::PackageDatabase emptyOne(emptyStatus.Root());
    EXPECT_EQ(OwnerName(emptyOne, "/usr/bin/bash"), std::nullopt);
}

TEST(DamagedDatabase, StatusEntriesWithoutDescriptionOrVersionAnswerNothing)
{
    FixtureDpkg fixture;
    // Five paragraphs each lack one thing: a Description line, a one-line synopsis (only a
    // continuation follows), a Version, a Status or a Package name. Only whole answers; its
    // paragraph is last, with no blank line after it.
    fixture.WriteStatus("Package: nodesc\nStatus: install ok installed\nVersion: 1.0\n\n"
                        "Package: emptydesc\nStatus: install ok installed\nVersion: 1.0\nDescription:\n"
                        " only a long description\n\n"
                        "Package: noversion\nStatus: install ok installed\nDescription: no version\n\n"
                        "Package: nostatus\nVersion: 1.0\nDescription: no status\n\n"
                        "Status: install ok installed\nVersion: 1.0\nDescription: no name\n\n"
                        "Package: whole\nStatus: install ok installed\nVersion: 1.0\nDescription: whole\n");
    for (const char *name : {"nodesc", "emptydesc", "noversion", "nostatus", "whole"})
        fixture.WriteInfoFile(std::string(name) + ".list", "/usr/bin/" + std::string(name) + "\n");
    version::PackageDatabase database(fixture.Root());
    ExpectOwners(database, {
                               {"/usr/bin/nodesc", nullptr},
                               {"/usr/bin/emptydesc", nullptr},
                               {"/usr/bin/noversion", nullptr},
                               {"/usr/bin/nostatus", nullptr},
                               {"/usr/bin/whole", "whole"},
                           });
}

TEST(DamagedDatabase, DamagedListsGiveWhatTheyClearlyHold)
{
    FixtureDpkg fixture;
    const std::string longLine = "/usr/" + std::string(100000, 'x');
    fixture.WriteStatus(FixtureDpkg::Paragraph(Package("truncated")) + "\n" + FixtureDpkg::Paragraph(Package("long")) +
                        "\n" + FixtureDpkg::Paragraph(Package("bytes")) + "\n" +
                        FixtureDpkg::Paragraph(Package("folder")) + "\n" + FixtureDpkg::Paragraph(Package("gone")) +
                        "\n" + FixtureDpkg::Paragraph(Package("fifo")) + "\n" +
                        FixtureDpkg::Paragraph(Package("empty")) + "\n" +
                        FixtureDpkg::Paragraph(Package("sound")));
    // Cut short in the middle of its last line, which may name another file.
    fixture.WriteInfoFile("truncated.list", "/usr/bin/whole-line\n/usr/bin/cu");
    // The 100005-byte line is skipped while the lines around it still count; the blank line and
    // the relative path are no paths.
    fixture.WriteInfoFile("long.list", "/usr/bin/before\n" + longLine + "\n/usr/bin/after\n\nrelative/path\n");
    // Paths are bytes: not UTF-8, a carriage return, still exactly those bytes.
    fixture.WriteInfoFile("bytes.list", "/usr/bin/\xff\xfe-tool\n/usr/bin/cr\r\n");
    // folder.list is a directory and fifo.list a FIFO; neither is read, and a package with such a
    // list, or an empty one, answers nothing while sound still answers.
    std::filesystem::create_directories(fixture.Admin() + "/info/folder.list");
    ASSERT_EQ(mkfifo((fixture.Admin() + "/info/fifo.list").c_str(), 0600), 0);
    fixture.WriteInfoFile("empty.list", "");
    fixture.WriteInfoFile("sound.list", "/usr/bin/sound\n");
    version::PackageDatabase database(fixture.Root());
    ExpectOwners(database, {
                               {"/usr/bin/whole-line", "truncated"},
                               {"/usr/bin/cu", nullptr},
                               {"/usr/bin/before", "long"},
                               {"/usr/bin/after", "long"},
                               {"relative/path", nullptr},
                               {"/usr/bin/\xff\xfe-tool", "bytes"},
                               {"/usr/bin/cr\r", "bytes"},
                               {"/usr/bin/cr", nullptr},
                               {"/usr/bin/sound", "sound"},
                           });
    // The overlong line is not indexed, though it stands in the list.
    EXPECT_EQ(OwnerName(database, longLine), std::nullopt);
}

TEST(DamagedDatabase, NamesThatCouldLeaveTheInfoFolderAreNoPackages)
{
    FixtureDpkg fixture;
    std::filesystem::create_directories(fixture.Root() + "/var/lib/secret");
    std::ofstream(fixture.Root() + "/var/lib/secret/x.list") << "/usr/bin/escaped\n";
    // A name and an architecture with ".." would lead the list path out of the info folder, to
    // where x.list was put; both are refused, so its path answers nothing.
    FixturePackage climbing = Package("../../secret/x");
    FixturePackage archClimbing = Package("libok");
    archClimbing.multiArchSame = true;
    archClimbing.architecture = "../x";
    fixture.WriteStatus(FixtureDpkg::Paragraph(climbing) + "\n" + FixtureDpkg::Paragraph(archClimbing));
    version::PackageDatabase database(fixture.Root());
    EXPECT_EQ(OwnerName(database, "/usr/bin/escaped"), std::nullopt);
}

TEST(DamagedDatabase, LongAndOddDescriptionsAreKeptBounded)
{
    FixtureDpkg fixture;
    // The description is cut to kMaxStatusValueBytes of the 100000 'd' bytes; the second paragraph
    // has bytes that are not UTF-8.
    fixture.WriteStatus("Package: long\nStatus: install ok installed\nVersion: 1\nDescription: " +
                        std::string(100000, 'd') + "\n\n" +
                        "Package: bytes\nStatus: install ok installed\nVersion: 1\nDescription: caf\xe9 \xff\n");
    fixture.WriteInfoFile("long.list", "/usr/bin/long\n");
    fixture.WriteInfoFile("bytes.list", "/usr/bin/bytes\n");
    version::PackageDatabase database(fixture.Root());
    version::PackageAnswer answer;
    ASSERT_TRUE(database.Find("/usr/bin/long", &answer));
    EXPECT_EQ(answer.description, std::string(version::kMaxStatusValueBytes, 'd'));
    // The database keeps bytes as they are; the block makes them UTF-8.
    ASSERT_TRUE(database.Find("/usr/bin/bytes", &answer));
    EXPECT_EQ(answer.description, "caf\xe9 \xff");
}

// --- Paths built to pass for a packaged one -------------------------------------

// A path answers only when it is the whole listed path. With every name
// given the same hash, each question meets every listed name in turn, and
// only equal bytes may decide: a program of a user's own, at any path that
// merely ends like a packaged one, or differs from one in a byte, is no
// package's.
TEST(BuiltPaths, OnlyTheWholeListedPathAnswersEvenWhenEveryHashIsAlike)
{
    // passwd's list holds folders too; coreutils lists /usr/bin/pass, a prefix of passwd, and
    // /etc/passwd is a prefix of the listed /etc/passwd-defaults. Each case is asked with real
    // hashes and again with one hash for all names.
    FixtureDpkg fixture;
    fixture.MergeUsr({"bin"});
    fixture.Install({
        {Package("passwd", "change and administer password and group data", "1:4.13"),
         {"/.", "/usr", "/usr/bin", "/usr/bin/passwd", "/usr/bin/chfn", "/etc/passwd-defaults"}},
        {Package("coreutils", "GNU core utilities"), {"/bin/ls", "/usr/bin/ls", "/usr/bin/pass"}},
    });
    for (bool sameHash : {false, true}) {
        SCOPED_TRACE(sameHash ? "every name hashed alike" : "names hashed");
        version::PackageIndexLimits limits;
        limits.sameHashForAll = sameHash;
        version::PackageDatabase database(fixture.Root(), limits);
        ExpectOwners(database, {
                                   {"/usr/bin/passwd", "passwd"},
                                   {"/bin/passwd", "passwd"},
                                   {"/usr/bin/chfn", "passwd"},
                                   {"/usr/bin/pass", "coreutils"},
                                   {"/usr/bin/ls", "coreutils"},
                                   {"/tmp/x/PPPP\x01\x02\x03\x04\x05\x06\x07\x08/passwd", nullptr},
                                   {"/tmp/x/usr/bin/passwd", nullptr},
                                   {"/usr/bin/passwd/passwd", nullptr},
                                   {"/usr/bin/passwe", nullptr},
                                   {"/usr/bin/passw", nullptr},
                                   {"/usr/bin/passwdx", nullptr},
                                   {"/usr/bi/passwd", nullptr},
                                   {"/usr/sbin/passwd", nullptr},
                                   {"/passwd", nullptr},
                                   {"/etc/passwd", nullptr},
                               });
        // 17 bytes: the listed path, a NUL, then x; the NUL must not end the comparison early.
        EXPECT_EQ(OwnerName(database, std::string("/usr/bin/passwd\0x", 17)), std::nullopt);
    }
}

// --- Files of the database that are not what they seem ------------------------------

TEST(UnsafeDatabaseFiles, LinksAreNotFollowed)
{
    FixtureDpkg elsewhere;
    elsewhere.Install({{Package("tool"), {"/usr/bin/tool"}}});
    elsewhere.WriteInfoFile("decoy.list", "/usr/bin/linked\n");
    elsewhere.WriteDiversions("/usr/bin/tool\n/usr/bin/tool.distrib\nwrapper\n");
    // The decoys live in a second fixture, so every link made below points out of the database
    // under test.
    const std::string elsewhereAdmin = elsewhere.Admin();

    // The arrange functions are capture-free lambdas, so they convert to the plain function
    // pointer the struct holds.
    struct Case {
        const char *what;
        void (*arrange)(FixtureDpkg &fixture, const std::string &elsewhere);
        std::vector<OwnerCase> owners;
    };
    // A linked list, status file or info folder is not read, so its package, or the whole
    // database, answers nothing; a linked diversions file is ignored while the rest still answers.
    const Case cases[] = {
        {"a package's list is a link",
         [](FixtureDpkg &f, const std::string &e) {
             std::filesystem::remove(f.Admin() + "/info/linked.list");
             std::filesystem::create_symlink(e + "/info/decoy.list", f.Admin() + "/info/linked.list");
         },
         {{"/usr/bin/linked", nullptr}, {"/usr/bin/sound", "sound"}}},
        {"the status file is a link",
         [](FixtureDpkg &f, const std::string &e) {
             std::filesystem::remove(f.Admin() + "/status");
             std::filesystem::create_symlink(e + "/status", f.Admin() + "/status");
         },
         {{"/usr/bin/sound", nullptr}, {"/usr/bin/tool", nullptr}}},
        {"the info folder is a link",
         [](FixtureDpkg &f, const std::string &e) {
             std::filesystem::remove_all(f.Admin() + "/info");
             std::filesystem::create_directory_symlink(e + "/info", f.Admin() + "/info");
         },
         {{"/usr/bin/sound", nullptr}, {"/usr/bin/tool", nullptr}}},
        {"the diversions file is a link",
         [](FixtureDpkg &f, const std::string &e) {
             std::filesystem::create_symlink(e + "/diversions", f.Admin() + "/diversions");
         },
         {{"/usr/bin/sound", "sound"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FixtureDpkg fixture;
        // Each case starts from a fresh fixture; linked ships /usr/bin/linked-own, not the path
        // the decoy list names.
        fixture.Install({{Package("linked"), {"/usr/bin/linked-own"}}, {Package("sound"), {"/usr/bin/sound"}}});
        c.arrange(fixture, elsewhereAdmin);
        version::PackageDatabase database(fixture.Root());
        ExpectOwners(database, c.owners);
    }
}

// A FIFO never holds the reader: each is refused as not a regular file.
TEST(UnsafeDatabaseFiles, FifosAreRefusedWithoutWaiting)
{
    for (const char *name : {"status", "diversions", "info/fifo.list"}) {
        SCOPED_TRACE(name);
        FixtureDpkg fixture;
        fixture.Install({{Package("fifo"), {"/usr/bin/fifo"}}, {Package("sound"), {"/usr/bin/sound"}}});
        // The regular file the fixture wrote is removed first so mkfifo can make the FIFO under
        // the same name.
        const std::string path = fixture.Admin() + "/" + name;
        std::filesystem::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        version::PackageDatabase database(fixture.Root());
        // Only a FIFO as status blanks everything; as diversions it leaves every owner in place,
        // and as a list it silences only its own package.
        const bool statusReadable = std::string(name) != "status";
        ExpectOwners(database, {{"/usr/bin/sound", statusReadable ? "sound" : nullptr},
                                {"/usr/bin/fifo", std::string(name) == "diversions" ? "fifo" : nullptr}});
    }
}

// --- Databases over the limits -------------------------------------------------------

// Each limit, lowered to just below what a small database holds, refuses it
// whole: nothing is described, and standard error says so once. At exactly
// the limit it is read.
TEST(DatabaseLimits, ADatabaseOverAnyLimitIsRefusedWhole)
{
    FixtureDpkg fixture;
    // Two packages, eight listed paths (flood's five repeated "/" included) and two diversion
    // records; each at-limit figure below is measured from this database.
    fixture.Install({
        {Package("tool", "the tool"), {"/usr", "/usr/bin", "/usr/bin/tool"}},
        {Package("flood", "one path many times"), {"/", "/", "/", "/", "/"}},
    });
    fixture.WriteDiversions("/usr/bin/a\n/usr/bin/a.distrib\ntool\n/usr/bin/b\n/usr/bin/b.distrib\n:\n");
    struct stat status, diversions, toolList, floodList;
    ASSERT_EQ(stat((fixture.Admin() + "/status").c_str(), &status), 0);
    ASSERT_EQ(stat((fixture.Admin() + "/diversions").c_str(), &diversions), 0);
    ASSERT_EQ(stat((fixture.Admin() + "/info/tool.list").c_str(), &toolList), 0);
    ASSERT_EQ(stat((fixture.Admin() + "/info/flood.list").c_str(), &floodList), 0);
    const auto size = [](const struct stat &s) { return static_cast<std::size_t>(s.st_size); };

    struct Case {
        const char *what;
        // A pointer to member, so one loop can set each limit in turn.
        std::size_t version::PackageIndexLimits::*limit;
        std::size_t atLimit;
    };
    const Case cases[] = {
        {"status bytes", &version::PackageIndexLimits::statusBytes, size(status)},
        {"packages", &version::PackageIndexLimits::packages, 2},
        {"listed paths", &version::PackageIndexLimits::listedPaths, 8},
        {"list bytes", &version::PackageIndexLimits::listBytes, size(toolList) + size(floodList)},
        {"diversions", &version::PackageIndexLimits::diversions, 2},
        {"diversions bytes", &version::PackageIndexLimits::diversionsBytes, size(diversions)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        version::PackageIndexLimits limits;
        limits.*c.limit = c.atLimit;
        version::PackageDatabase within(fixture.Root(), limits);
        // Standard error is captured to show that a database within the limits says nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(OwnerName(within, "/usr/bin/tool"), std::optional<std::string>("tool"));
        EXPECT_FALSE(within.Refused());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        // One below the limit refuses the whole database: no path is indexed, and diversions such
        // as a.distrib answer nothing either.
        limits.*c.limit = c.atLimit - 1;
        version::PackageDatabase over(fixture.Root(), limits);
        testing::internal::CaptureStderr();
        EXPECT_EQ(OwnerName(over, "/usr/bin/tool"), std::nullopt);
        EXPECT_EQ(OwnerName(over, "/usr/bin/a.distrib"), std::nullopt);
        EXPECT_TRUE(over.Refused());
        EXPECT_EQ(over.IndexedPaths(), 0u);
        // Read again after a change, and still over: said only once.
        fixture.WriteStatus(FixtureDpkg::Paragraph(Package("tool", "the tool")) + "\n" +
                            FixtureDpkg::Paragraph(Package("flood", "one path many times")) + "\n");
        EXPECT_EQ(OwnerName(over, "/usr/bin/tool"), std::nullopt);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The single line names the admin folder of the refused database.
        EXPECT_NE(said.find(fixture.Admin()), std::string::npos) << said;
    }
}

TEST(DatabaseLimits, ARefusedDatabaseBackWithinTheLimitsIsReadAgain)
{
    FixtureDpkg fixture;
    fixture.Install({{Package("tool"), {"/usr/bin/tool", "/usr/bin/tool2", "/usr/bin/tool3"}}});
    version::PackageIndexLimits limits;
    // Two paths allowed, three listed: refused. Once the reinstall leaves one path, the next
    // question reads the database again and clears Refused.
    limits.listedPaths = 2;
    version::PackageDatabase database(fixture.Root(), limits);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OwnerName(database, "/usr/bin/tool"), std::nullopt);
    fixture.Install({{Package("tool"), {"/usr/bin/tool"}}});
    EXPECT_EQ(OwnerName(database, "/usr/bin/tool"), std::optional<std::string>("tool"));
    EXPECT_FALSE(database.Refused());
    // The refusal's message is discarded; only the recovery is checked.
    testing::internal::GetCapturedStderr();
}

// A path listed many times by one package is held once.
TEST(DatabaseLimits, RepeatedPathsAreHeldOnce)
{
    // flood lists "/" 10000 times, then /usr/bin/flood; other lists "/" twice and the same file.
    FixtureDpkg fixture;
    std::string flood;
    for (int i = 0; i < 10000; i++)
        flood += "/\n";
    fixture.WriteStatus(FixtureDpkg::Paragraph(Package("flood")) + "\n" + FixtureDpkg::Paragraph(Package("other")));
    fixture.WriteInfoFile("flood.list", flood + "/usr/bin/flood\n");
    fixture.WriteInfoFile("other.list", "/\n/\n/usr/bin/flood\n");
    version::PackageDatabase database(fixture.Root());
    // flood comes first in status, so it answers for both paths.
    ExpectOwners(database, {{"/usr/bin/flood", "flood"}, {"/", "flood"}});
    // Held once per package, not across packages: "/" and /usr/bin/flood for each of the two make
    // 4.
    EXPECT_EQ(database.IndexedPaths(), 4u);
}

// --- Many diversions -------------------------------------------------------------------

TEST(DivertedDatabase, ManyDiversionsEachAnswerForTheirOwnPaths)
{
    FixtureDpkg fixture;
    std::vector<std::string> toolPaths, wrapPaths;
    std::string diversions;
    // 5000 paths, all shipped by tool, the even ones by wrap too.
    const int count = 5000;
    for (int i = 0; i < count; i++) {
        const std::string path = "/usr/bin/t" + std::to_string(i);
        toolPaths.push_back(path);
        if (i % 2 == 0)
            wrapPaths.push_back(path);
        // Even ones diverted by the wrapper, whose own copy stays; odd ones
        // by the administrator.
        diversions += path + "\n" + path + ".distrib\n" + (i % 2 == 0 ? "wrap" : ":") + "\n";
    }
    // A second record for a path already diverted: the first one counts.
    diversions += "/usr/bin/t0\n/usr/bin/t0.second\nother\n/usr/bin/elsewhere\n/usr/bin/t2.distrib\n:\n";
    fixture.Install({{Package("tool", "the tool"), toolPaths}, {Package("wrap", "the wrapper"), wrapPaths}});
    fixture.WriteDiversions(diversions);
    version::PackageIndexLimits limits;
    limits.sameHashForAll = true;  // diversions, too, answer on equal paths only
    // Every check runs with default limits and again with one hash for all names.
    for (const version::PackageIndexLimits &l : {version::PackageIndexLimits{}, limits}) {
        version::PackageDatabase database(fixture.Root(), l);
        for (int i : {0, 1, 2, 3, 1234, 2501, count - 2, count - 1}) {
            SCOPED_TRACE(i);
            const std::string path = "/usr/bin/t" + std::to_string(i);
            // An even path stays with wrap, whose copy is kept; an odd one, diverted by the
            // administrator, answers nothing. Every .distrib copy is tool's, and a byte short or a
            // byte over answers nothing.
            ExpectOwners(database, {{path.c_str(), i % 2 == 0 ? "wrap" : nullptr},
                                    {(path + ".distrib").c_str(), "tool"},
                                    {(path + ".distri").c_str(), nullptr},
                                    {(path + "x").c_str(), nullptr}});
        }
        // The second record for t0 still puts other packages' copies aside.
        ExpectOwners(database, {{"/usr/bin/t0.second", "tool"}, {"/usr/bin/t", nullptr}});
    }
}

// --- A database that changes while the program runs --------------------------------

TEST(ChangingDatabase, InstallsUpgradesAndRemovalsAreSeenAtTheNextQuestion)
{
    FixtureDpkg fixture;
    fixture.Install({{Package("bash", "GNU Bourne Again SHell", "5.1"), {"/usr/bin/bash"}}});
    // One database object serves the whole test; each change below must show at the next question.
    version::PackageDatabase database(fixture.Root());
    version::PackageAnswer answer;
    ASSERT_TRUE(database.Find("/usr/bin/bash", &answer));
    EXPECT_EQ(answer.version, "5.1");
    EXPECT_EQ(OwnerName(database, "/usr/bin/less"), std::nullopt);

    // Mid-installation: the new list is there, the status not yet.
    fixture.WriteInfoFile("less.list", "/usr/bin/less\n");
    // A list with no status entry answers nothing.
    EXPECT_EQ(OwnerName(database, "/usr/bin/less"), std::nullopt);
    FixturePackage unpacking = Package("less", "pager program");
    unpacking.state = "half-installed";
    fixture.WriteStatus(FixtureDpkg::Paragraph(Package("bash", "GNU Bourne Again SHell", "5.1")) + "\n" +
                        FixtureDpkg::Paragraph(unpacking));
    // half-installed is no state that answers.
    EXPECT_EQ(OwnerName(database, "/usr/bin/less"), std::nullopt);

    // The upgrade to 5.2 and the new package show with no new database object.
    fixture.Install({{Package("bash", "GNU Bourne Again SHell", "5.2"), {"/usr/bin/bash"}},
                     {Package("less", "pager program"), {"/usr/bin/less"}}});
    ASSERT_TRUE(database.Find("/usr/bin/bash", &answer));
    EXPECT_EQ(answer.version, "5.2");
    EXPECT_EQ(OwnerName(database, "/usr/bin/less"), std::optional<std::string>("less"));

    // Removed: the status says so, and the list is gone.
    std::filesystem::remove(fixture.Admin() + "/info/less.list");
    fixture.Install({{Package("bash", "GNU Bourne Again SHell", "5.2"), {"/usr/bin/bash"}}});
    EXPECT_EQ(OwnerName(database, "/usr/bin/less"), std::nullopt);

    // The whole database gone.
    std::filesystem::remove(fixture.Admin() + "/status");
    // With the status gone, bash's earlier answer is not kept either.
    EXPECT_EQ(OwnerName(database, "/usr/bin/bash"), std::nullopt);
}

// --- The status file's form ---------------------------------------------------------

TEST(StatusText, FieldsParagraphsAndContinuations)
{
    // The state is the last word of Status, so "install ok  unpacked" gives unpacked. A CR at a
    // line's end is dropped, a line without a colon is skipped, and the last paragraph needs no
    // final line end.
    const std::string text = "Package: first\n"
                             "status: install ok  unpacked\n"   // names ignore case; spaces between words
                             "Version:   1:2.3-4  \n"            // trimmed
                             "Description: the synopsis\n"
                             " Package: not-a-field\n"           // a continuation line
                             " .\n"
                             "Multi-Arch: same\n"
                             "Architecture: amd64\n"
                             "\t\n"                              // a blank line ends the paragraph
                             "Package: second\r\n"
                             "Status: deinstall ok config-files\r\n"
                             "no colon on this line\n"
                             "Description: last, without a final line end";
    std::vector<version::StatusEntry> entries = version::ParseStatusText(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "first");
    EXPECT_EQ(entries[0].state, "unpacked");
    EXPECT_EQ(entries[0].version, "1:2.3-4");
    EXPECT_EQ(entries[0].synopsis, "the synopsis");
    EXPECT_TRUE(entries[0].multiArchSame);
    EXPECT_EQ(entries[0].architecture, "amd64");
    EXPECT_EQ(entries[1].name, "second");
    EXPECT_EQ(entries[1].state, "config-files");
    EXPECT_EQ(entries[1].synopsis, "last, without a final line end");
    EXPECT_FALSE(entries[1].multiArchSame);
    // An empty text, and one of blank lines only, hold no paragraph.
    EXPECT_TRUE(version::ParseStatusText("").empty());
    EXPECT_TRUE(version::ParseStatusText("\n\n \n").empty());
}

// A value longer than what is kept loses whole characters, never part of
// one; bytes that are not UTF-8 are cut where the limit falls.
TEST(StatusText, LongValuesAreCutBetweenCharacters)
{
    // A character that would end past the limit is dropped whole: limit - 1 'd' bytes and the
    // 2-byte e end at limit + 1, so only the 'd' bytes stay, while limit - 2 bytes and e end
    // exactly at the limit and keep it. Bytes that are not UTF-8, or continuation bytes with no
    // lead, are cut at the limit itself: limit - 8 'd' and ten 0x80 keep eight.
    const std::size_t limit = version::kMaxStatusValueBytes;
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", face = "\xF0\x9F\x98\x80";
    const struct {
        const char *what;
        std::string value, kept;
    } cases[] = {
        {"two bytes across", std::string(limit - 1, 'd') + e + "tail", std::string(limit - 1, 'd')},
        {"two bytes at the end", std::string(limit - 2, 'd') + e + "tail", std::string(limit - 2, 'd') + e},
        {"three bytes, one kept", std::string(limit - 1, 'd') + euro, std::string(limit - 1, 'd')},
        {"three bytes, two kept", std::string(limit - 2, 'd') + euro + "x", std::string(limit - 2, 'd')},
        {"four bytes, three kept", std::string(limit - 3, 'd') + face + "x", std::string(limit - 3, 'd')},
        {"four bytes, one kept", std::string(limit - 1, 'd') + face, std::string(limit - 1, 'd')},
        {"a character ends at the limit", std::string(limit - 4, 'd') + face + e, std::string(limit - 4, 'd') + face},
        {"not UTF-8", std::string(limit - 1, 'd') + "\xE9\xE9", std::string(limit - 1, 'd') + "\xE9"},
        {"continuation bytes only", std::string(limit - 8, 'd') + std::string(10, '\x80'),
         std::string(limit - 8, 'd') + std::string(8, '\x80')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<version::StatusEntry> entries = version::ParseStatusText(
            "Package: p\nVersion: " + c.value + "\nDescription: " + c.value + "\n");
        ASSERT_EQ(entries.size(), 1u);
        // Version and synopsis are cut by the same rule.
        EXPECT_EQ(entries[0].synopsis, c.kept);
        EXPECT_EQ(entries[0].version, c.kept);
    }
}

// The description a package block shows ends in a whole character too.
TEST(DamagedDatabase, ALongDescriptionEndsInAWholeCharacter)
{
    FixtureDpkg fixture;
    // limit - 2 'd' bytes and a 3-byte character end at limit + 1, so the character goes and only
    // the 'd' bytes stay.
    const std::string description = std::string(version::kMaxStatusValueBytes - 2, 'd') + "\xE2\x82\xAC and more";
    fixture.Install({{Package("long", description.c_str()), {"/usr/bin/long"}}});
    version::PackageDatabase database(fixture.Root());
    version::PackageAnswer answer;
    ASSERT_TRUE(database.Find("/usr/bin/long", &answer));
    EXPECT_EQ(answer.description, std::string(version::kMaxStatusValueBytes - 2, 'd'));
    // ValidUtf8 at the same limit returns the description unchanged: it is already whole UTF-8
    // within bounds.
    EXPECT_EQ(version::ValidUtf8(answer.description, version::kMaxStatusValueBytes), answer.description);
}

}  // namespace
