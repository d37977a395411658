/*
 * Stores keys and values in vectors in the order first set, and finds them through hash indexes
 * keyed by the name with only A–Z folded to lower case. SetValue is the only writer here;
 * FindValue answers a pointer into a key's vector, reached through the hive's key index and then
 * that key's value index.
 */
#include "platform/registry/hive.h"

namespace vdplat {

namespace {

char FoldAZ(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view name)
{
    std::string folded(name);
    for (char &c : folded)
        c = FoldAZ(c);
    return folded;
}

const RegistryKey *FindKey(const Hive &hive, std::string_view path)
{
    auto found = hive.keyAt.find(Folded(path));
    return found == hive.keyAt.end() ? nullptr : &hive.keys[found->second];
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b)
{
    // Folding maps each byte to exactly one byte, so names of different lengths never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAZ(a[i]) != FoldAZ(b[i]))
            return false;
    return true;
}

bool IsValidKeyPath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxKeyPathChars)
        return false;
    std::size_t componentChars = 0;
    for (char c : path) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            // A separator at the start or straight after another marks an empty component and
            // fails here; a trailing separator fails at the final return.
            if (componentChars == 0)
                return false;
            componentChars = 0;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (++componentChars > kMaxKeyComponentChars)
            return false;
    }
    return componentChars != 0;
}

const RegistryValue *FindValue(const Hive &hive, std::string_view keyPath, std::string_view name)
{
    const RegistryKey *key = FindKey(hive, keyPath);
    if (key == nullptr)
        return nullptr;
    auto found = key->valueAt.find(Folded(name));
    return found == key->valueAt.end() ? nullptr : &key->values[found->second];
}

void SetValue(Hive &hive, std::string_view keyPath, RegistryValue value)
{
    // try_emplace stores keys.size() only when the folded path is new, which is the index the key
    // pushed next receives; an existing key keeps its first spelling.
    auto [keyEntry, newKey] = hive.keyAt.try_emplace(Folded(keyPath), hive.keys.size());
    if (newKey)
        hive.keys.push_back(RegistryKey{std::string(keyPath), {}, {}});
    RegistryKey &key = hive.keys[keyEntry->second];
    auto [valueEntry, newValue] = key.valueAt.try_emplace(Folded(value.name), key.values.size());
    if (!newValue) {
        RegistryValue &existing = key.values[valueEntry->second];
        existing.type = value.type;
        existing.data = std::move(value.data);
        return;
    }
    key.values.push_back(std::move(value));
}

}  // namespace vdplat
