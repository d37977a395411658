// Open registry keys: each HKEY the layer gives out names one key path in a
// process-wide table; RegCloseKey ends it and a closed or unknown key is
// refused. HKEY_CURRENT_USER itself is always open and names the root.
#ifndef VINDREL_PLATFORM_REGISTRY_KEY_HANDLES_H
#define VINDREL_PLATFORM_REGISTRY_KEY_HANDLES_H

#include "platform/win32.h"

#include <optional>
#include <string>

namespace vdplat {

// More open keys than any program needs: a leak that large fails loudly.
inline constexpr std::size_t kMaxOpenKeys = 4096;

// Null when the table is full.
HKEY OpenKeyHandle(const std::string &path);
// The key path behind a handle; nullopt for a closed or unknown one.
std::optional<std::string> KeyHandlePath(HKEY key);
bool CloseKeyHandle(HKEY key);
// Open keys, for tests that count leaks.
std::size_t CountOpenKeys();

}  // namespace vdplat

#endif
