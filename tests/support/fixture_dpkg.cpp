/*
 * Builds a package database in a temporary root. Install turns each package into a status
 * paragraph and an info list file, then WriteStatus puts the status file in place by renaming;
 * MergeUsr and WriteDiversions add merged-/usr links and a diversions file. Separately,
 * CommandOutput runs dpkg-query or dpkg on this machine, and the two query functions parse its
 * standard output.
 */
#include "support/fixture_dpkg.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vdtest {

namespace {

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard output of a fixed command, or nothing when it cannot run or fails.
std::optional<std::string> CommandOutput(std::vector<std::string> args)
{
    int out[2];
    // Both ends are close-on-exec so no other spawned child keeps them open; the dup2 onto
    // descriptor 1 gives the child a copy without that flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close before reading, or read would never see end of file after
    // the child exits.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid, so a child with more output than the pipe holds cannot block
    // forever.
    while (failed == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (failed != 0)
        return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

}  // namespace

void FixtureDpkg::MergeUsr(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::filesystem::create_directories(Root() + "/usr/" + name);
        // The link target is relative, so ROOT/NAME resolves into ROOT/usr/NAME wherever the root
        // lies.
        std::filesystem::create_directory_symlink("usr/" + name, Root() + "/" + name);
    }
}

std::string FixtureDpkg::Paragraph(const FixturePackage &p)
{
    std::string text = "Package: " + p.name + "\nStatus: install ok " + p.state + "\nPriority: optional\n" +
                       "Architecture: " + p.architecture + "\n";
    if (p.multiArchSame)
        text += "Multi-Arch: same\n";
    // Continuation lines begin with a space, and " ." stands for the blank line between the long
    // description's two paragraphs.
    text += "Version: " + p.version + "\nDescription: " + p.description +
            "\n This is the long description,\n .\n over two paragraphs.\n";
    return text;
}

void FixtureDpkg::WriteStatus(const std::string &text)
{
    WriteBytes(Admin() + "/status-new", text);
    // rename replaces status in one step, so a reader sees either the old or the new file whole.
    std::filesystem::rename(Admin() + "/status-new", Admin() + "/status");
}

void FixtureDpkg::WriteInfoFile(const std::string &file, const std::string &bytes)
{
    WriteBytes(Admin() + "/info/" + file, bytes);
}

void FixtureDpkg::Install(const std::vector<std::pair<FixturePackage, std::vector<std::string>>> &packages)
{
    std::string status;
    for (const auto &[package, paths] : packages) {
        status += Paragraph(package) + "\n";
        std::string list;
        for (const std::string &path : paths)
            list += path + "\n";
        // Multi-Arch: same packages get their list as NAME:ARCH.list, such as "libc6:amd64.list";
        // others get NAME.list.
        WriteInfoFile(package.name + (package.multiArchSame ? ":" + package.architecture : "") + ".list", list);
    }
    WriteStatus(status);
}

void FixtureDpkg::WriteDiversions(const std::string &text)
{
    WriteBytes(Admin() + "/diversions", text);
}

std::optional<InstalledPackage> QueryInstalledPackage(const std::string &package)
{
    std::optional<std::string> text =
        CommandOutput({"dpkg-query", "-W", "--showformat=${binary:Summary}\\n${Version}\\n", package});
    if (!text)
        return std::nullopt;
    const std::size_t line = text->find('\n');
    // Expects "summary\nversion\n". For "ab\n1.0\n" the first newline is at 2, so the version is
    // the 3 bytes from 3, "1.0".
    if (line == std::string::npos || text->back() != '\n')
        return std::nullopt;
    return InstalledPackage{text->substr(0, line), text->substr(line + 1, text->size() - line - 2)};
}

std::string NativeArchitecture()
{
    std::optional<std::string> text = CommandOutput({"dpkg", "--print-architecture"});
    if (!text || text->empty())
        return "";
    // Only the first line, without its newline.
    return text->substr(0, text->find('\n'));
}

}  // namespace vdtest
