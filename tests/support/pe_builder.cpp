/*
 * Builds the small resource-only DLL images the tests read, from RC text assembled here. It builds
 * them at most once per process, and once per distinct set of sources per build tree. Sources()
 * holds each image's name and RC text. Build() checks that the MinGW tools are on PATH and names a
 * directory by a hash of all sources; if that directory is absent, it compiles every source for
 * both architectures into a scratch directory and renames it into place. TestImages() caches the
 * result, and ImagePath() and ImageNames() are built from it and from Sources().
 */
#include "support/pe_builder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pe_builder {

namespace {

// Every one must be found on PATH before anything is built, and the first missing one names the
// skip reason; cpp is the preprocessor windres is told to use.
const char *const kTools[] = {
    "i686-w64-mingw32-windres", "i686-w64-mingw32-ld",   "i686-w64-mingw32-as",
    "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld", "x86_64-w64-mingw32-as", "cpp",
};

// One image: name is the file stem, to which BuildOne adds -32 or -64 and then .dll or an object
// suffix.
struct Source {
    std::string name;
    std::string rc;  // empty: an image with no resources at all
};

// This and the next three helpers produce RC text in windres syntax; a StringTable key is the
// language-and-codepage string a StringFileInfo block is filed under, and its values are a run of
// Value() lines.
std::string Translation(const char *values)
{
    return std::string("  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", ") + values + "\n  END\n";
}

std::string StringTable(const char *key, const std::string &values)
{
    return std::string("  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"") + key + "\"\n    BEGIN\n" + values +
           "    END\n  END\n";
}

std::string Value(const char *key, const std::string &text)
{
    return std::string("      VALUE \"") + key + "\", \"" + text + "\"\n";
}

std::string VersionResource(const std::string &blocks)
{
    // Every image with a version resource carries the same fixed FILEVERSION and PRODUCTVERSION
    // 1,2,3,4; only the blocks differ.
    return "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 1,2,3,4\nFILEOS 0x4\nFILETYPE 0x2\nBEGIN\n" + blocks +
           "END\n";
}

const std::vector<Source> &Sources()
{
    // Built on the first call as a function-local static; this text also feeds the directory hash
    // in Build, so editing any source here leads to a fresh build directory.
    static const std::vector<Source> sources = [] {
        const std::string both = Value("FileDescription", "Vindrel test library") + Value("FileVersion", "1.2.3.4");
        const std::string padding(9000, 'x');
        std::vector<Source> s;
        // Each later image differs from full in something a test can check: missing strings, a
        // second translation, no VarFileInfo, a resource of another type, no resources, oversized
        // string tables, non-ASCII text, or a lowercase key.
        s.push_back({"full", VersionResource(StringTable("040904B0", both) + Translation("0x409, 1200"))});
        s.push_back({"nostrings", VersionResource(StringTable("040904B0", Value("CompanyName", "Vindrel developers")) +
                                                  Translation("0x409, 1200"))});
        // The string table is keyed to the second translation pair (0x407 with 0x4E4, which is
        // 1252), not to the first.
        s.push_back({"secondtranslation",
                     VersionResource(StringTable("040704E4", both) + Translation("0x409, 1200, 0x407, 1252"))});
        s.push_back({"novarfileinfo", VersionResource(StringTable("040904B0", both))});
        s.push_back({"noversion", "1 RCDATA\nBEGIN\n  \"not a version resource\"\nEND\n"});
        // An empty rc makes BuildOne assemble a bare object instead of running windres.
        s.push_back({"noresources", ""});
        // Translation and the two strings first, then more than the 8192-byte
        // buffer holds, then a value that lies beyond it.
        s.push_back({"bigfront", VersionResource(Translation("0x409, 1200") +
                                                 StringTable("040904B0", both + Value("Comments", padding) +
                                                                             Value("PrivateBuild", "beyond the cut")))});
        // The usual order: the translation comes after the long strings.
        s.push_back({"bigtail", VersionResource(StringTable("040904B0", both + Value("Comments", padding)) +
                                                Translation("0x409, 1200"))});
        s.push_back({"unicode", VersionResource(StringTable("040904B0", Value("FileDescription", UnicodeDescription()) +
                                                                            Value("FileVersion", "2.0")) +
                                                Translation("0x409, 1200"))});
        s.push_back({"long", VersionResource(StringTable("040904B0", Value("FileDescription", LongDescription())) +
                                             Translation("0x409, 1200"))});
        // Same as full except that the key's hex digits are lowercase.
        s.push_back({"lowercase", VersionResource(StringTable("040904b0", both) + Translation("0x409, 1200"))});
        return s;
    }();
    return sources;
}

std::string Suffix(Arch arch)
{
    return arch == Arch::X86 ? "-32" : "-64";
}

std::string Prefix(Arch arch)
{
    return arch == Arch::X86 ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-";
}

bool OnPath(const std::string &tool)
{
    // Walks PATH the way posix_spawnp searches it, falling back to /usr/bin and /bin when PATH is
    // unset. For "/a:/b" it checks /a/tool and then /b/tool; the loop stops once start passes the
    // end, so a trailing colon still yields one empty entry, checked as /tool.
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a tool with its arguments (no shell), its output going to `log`.
bool Run(const std::vector<std::string> &args, const std::string &log)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log in append mode, so every tool run of a build adds to
    // one file; the dup2 comes after the open so that standard error follows it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // Only an interrupted wait is retried; success needs a normal exit with status 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

void RemoveTree(const std::string &dir)
{
    // Unlinks only the direct entries, which is all a scratch build directory holds, then removes
    // the directory itself.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

std::string ReadLog(const std::string &log)
{
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Capped at 2000 characters so the skip message stays short.
    return text.size() > 2000 ? text.substr(0, 2000) : text;
}

bool BuildOne(const std::string &dir, const Source &source, Arch arch, std::string *why)
{
    const std::string base = dir + "/" + source.name + Suffix(arch);
    const std::string log = dir + "/build.log";
    const std::string object = base + ".o";
    bool ok;
    // With no resources, an object holding one zero word in .text is assembled as the linker's
    // input. Otherwise windres compiles the RC text, preprocessed as C by cpp, reading it as code
    // page 65001 (UTF-8) so that strings like UnicodeDescription keep their bytes.
    if (source.rc.empty()) {
        ok = WriteText(base + ".s", "  .text\n  .long 0\n") &&
             Run({Prefix(arch) + "as", "-o", object, base + ".s"}, log);
    } else {
        ok = WriteText(base + ".rc", source.rc) &&
             Run({Prefix(arch) + "windres", "--preprocessor=cpp", "--preprocessor-arg=-xc", "-c", "65001", "-i",
                  base + ".rc", "-o", object},
                 log);
    }
    // Links the object into a DLL with entry point 0; this step is skipped once an earlier one
    // failed.
    ok = ok && Run({Prefix(arch) + "ld", "--dll", "--entry=0", "-o", base + ".dll", object}, log);
    if (!ok)
        *why = "could not build test image " + source.name + Suffix(arch) + ":\n" + ReadLog(log);
    return ok;
}

Images Build()
{
    Images images;
    for (const char *tool : kTools)
        if (!OnPath(tool)) {
            images.reason = std::string("MinGW tools missing (") + tool +
                            "): install binutils-mingw-w64-i686, binutils-mingw-w64-x86-64 and cpp "
                            "(scripts/setup --tests)";
            return images;
        }
    std::string all;
    for (const Source &s : Sources())
        all += s.name + '\n' + s.rc + '\n';
    char hash[32];
    // The hash over every name and RC text, printed as at least 16 hex digits, names the
    // directory: an unchanged source set reuses images built earlier, and a changed one gets a new
    // directory.
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(all));
    const std::string root = std::string(VINDREL_BINARY_DIR) + "/test-pe";
    const std::string finalDir = root + "/" + hash;
    // The result is not checked, since root usually exists already; mkdtemp below reports a root
    // that cannot be used.
    mkdir(root.c_str(), 0755);
    images.dir = finalDir;
    struct stat info;
    // An existing directory counts as a complete set, since only whole sets are renamed in.
    if (stat(finalDir.c_str(), &info) == 0) {
        images.ready = true;
        return images;
    }
    // Built aside and renamed into place whole, so that test processes
    // running side by side never see half a set.
    std::string scratch = root + "/building-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        images.reason = "cannot make a directory under " + root + ": " + std::strerror(errno);
        return images;
    }
    // Two images per source, one per architecture; the first failure discards the whole scratch
    // set and leaves its reason in images.reason.
    for (const Source &s : Sources())
        for (Arch arch : {Arch::X86, Arch::X64})
            if (!BuildOne(scratch, s, arch, &images.reason)) {
                RemoveTree(scratch);
                return images;
            }
    if (rename(scratch.c_str(), finalDir.c_str()) != 0)
        RemoveTree(scratch);  // another process got there first
    // Checked again because the rename may also have failed for a reason other than a finished set
    // already being there.
    if (stat(finalDir.c_str(), &info) != 0) {
        images.reason = "test images vanished from " + finalDir;
        return images;
    }
    images.ready = true;
    return images;
}

}  // namespace

const Images &TestImages()
{
    // As a function-local static, Build runs once per process, and concurrent first callers wait
    // for that one run.
    static const Images images = Build();
    return images;
}

std::string ImagePath(const std::string &name, Arch arch)
{
    // Composes the path without checking ready; for full and X64 it is dir/full-64.dll.
    return TestImages().dir + "/" + name + Suffix(arch) + ".dll";
}

std::vector<std::string> ImageNames()
{
    std::vector<std::string> names;
    for (const Source &s : Sources())
        names.push_back(s.name);
    return names;
}

std::string LongDescription()
{
    // 2 ASCII bytes then 60 two-byte letters: byte 99 is the middle of one.
    std::string text = "ab";
    // 122 bytes in all.
    for (int i = 0; i < 60; i++)
        text += "\xC3\xA9";
    return text;
}

std::string UnicodeDescription()
{
    return "Ger\xC3\xA4tetreiber \xE2\x80\x93 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE2\x9C\x93 \xF0\x9F\x98\x80";
}

std::vector<unsigned char> ReadFileBytes(const std::string &path)
{
    // A path that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    // trunc replaces any earlier content; false when opening or writing failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace pe_builder
