// The package database's status file: one paragraph per package, fields
// "Name: value" with continuation lines that begin with a space or a tab,
// paragraphs parted by empty lines. Only what the version layer needs is
// kept.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_STATUS_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_STATUS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace version {

struct StatusEntry {
    std::string name;           // Package
    std::string architecture;   // Architecture
    bool multiArchSame = false; // Multi-Arch: same (its list file is name:arch.list)
    std::string state;          // the third word of Status ("installed", "config-files", ...)
    std::string version;        // Version, empty when missing
    std::string synopsis;       // the first line of Description, empty when missing
};

// The longest value kept of a field; the rest of a longer one is dropped
// (no real synopsis or version comes near it), never half a UTF-8 character.
const std::size_t kMaxStatusValueBytes = 1024;

// Gives visit each paragraph that names a package, in file order, until it
// answers false; answers whether every paragraph was visited.
bool ForEachStatusEntry(std::string_view text, const std::function<bool(StatusEntry &)> &visit);

// Every paragraph that names a package, in file order. Never fails: a
// paragraph without Package is skipped, a missing field stays empty.
std::vector<StatusEntry> ParseStatusText(std::string_view text);

// Whether a package in this state has its files on disk as the version the
// status names: installed, or unpacked and not yet (fully) configured.
bool StateHasFilesOnDisk(std::string_view state);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_STATUS_H
