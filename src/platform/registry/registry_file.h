// Where the per-user registry lives and how it is read and replaced:
// $XDG_CONFIG_HOME/vindrel/registry.reg (XDG_CONFIG_HOME defaults to
// ~/.config). Reads are bounded; writes replace the file whole and atomically,
// so a reader sees the old file or the new one, never a mix. The settings
// folder and the file are reached without following a link in their place,
// and a settings folder that is not the user's (the user the program runs as)
// is neither read nor written: each refusal is said in one line on standard
// error.
#ifndef VINDREL_PLATFORM_REGISTRY_REGISTRY_FILE_H
#define VINDREL_PLATFORM_REGISTRY_REGISTRY_FILE_H

#include "platform/win32.h"

#include <optional>
#include <string>

namespace vdplat {

// A larger file is not one this layer wrote: it reads as damaged.
inline constexpr std::size_t kMaxRegistryFileBytes = 1024 * 1024;

// The file's path, from the environment at the time of the call; empty when
// there is no home folder to put it in.
std::string RegistryFilePath();

// The file's text; nullopt when it is missing, unreadable, not a regular file,
// a link, in a folder refused, or larger than the limit. `quiet`: refusals go
// unsaid (a writer reading before it writes says its own).
std::optional<std::string> ReadRegistryFile(const std::string &path, bool quiet = false);

// Replaces the file with text: a new temporary file in the same folder,
// written and flushed to disk, then renamed over the old one (or a link in its
// place), then the folder flushed. The folders are made (mode 0700) when
// missing, each only in a folder of the user's. Answers ERROR_SUCCESS or the
// Win32 code of the failure; on failure the old file is as it was.
LSTATUS WriteRegistryFile(const std::string &path, const std::string &text);

// Tests: make the next writes fail at a chosen stage.
enum class RegistryWriteFault {
    None,
    PartialTemporary,  // half the text reaches the temporary file, then the write fails
    BeforeRename,      // the temporary file is whole and flushed; the rename never happens
};
void SetRegistryWriteFault(RegistryWriteFault stage);

}  // namespace vdplat

#endif
