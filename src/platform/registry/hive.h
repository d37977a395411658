// The per-user registry as it sits in memory between the file and the API:
// keys under HKEY_CURRENT_USER, each with typed values. Keys and values keep
// the order they were read or first set in, so writing back what was read
// gives the same file. Names compare as Windows compares them, folding the
// ASCII letters only.
#ifndef VINDREL_PLATFORM_REGISTRY_HIVE_H
#define VINDREL_PLATFORM_REGISTRY_HIVE_H

#include "platform/win32.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vdplat {

// Limits that keep a hostile or damaged file from costing much: a name as
// long as Windows allows, a value far larger than any this program stores.
inline constexpr std::size_t kMaxKeyPathChars = 1024;
inline constexpr std::size_t kMaxKeyComponentChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;
inline constexpr std::size_t kMaxValueBytes = 64 * 1024;

struct RegistryValue {
    std::string name;  // empty: the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The indexes find a key or value by its name folded to lower case, so that
// reading a file of n values costs time linear in n, not n squared. Only
// SetValue adds keys and values, and it keeps them.
struct RegistryKey {
    std::string path;  // below HKEY_CURRENT_USER, components joined by '\'; empty for the root
    std::vector<RegistryValue> values;
    std::unordered_map<std::string, std::size_t> valueAt;
};

struct Hive {
    std::vector<RegistryKey> keys;
    std::unordered_map<std::string, std::size_t> keyAt;
};

bool SameRegistryName(std::string_view a, std::string_view b);

// A key path of components joined by '\': no empty component, no control
// byte, within the limits above.
bool IsValidKeyPath(std::string_view path);

const RegistryValue *FindValue(const Hive &hive, std::string_view keyPath, std::string_view name);
// Adds the key when missing; replaces a value of the same name in place.
void SetValue(Hive &hive, std::string_view keyPath, RegistryValue value);

}  // namespace vdplat

#endif
