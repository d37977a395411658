#include "platform/registry/hive.h"

namespace vdplat {

namespace {

char FoldAZ(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

RegistryKey *FindKey(Hive &hive, std::string_view path)
{
    for (RegistryKey &key : hive.keys)
        if (SameRegistryName(key.path, path))
            return &key;
    return nullptr;
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b)
{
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
    RegistryKey *key = FindKey(const_cast<Hive &>(hive), keyPath);
    if (key == nullptr)
        return nullptr;
    for (const RegistryValue &value : key->values)
        if (SameRegistryName(value.name, name))
            return &value;
    return nullptr;
}

void SetValue(Hive &hive, std::string_view keyPath, RegistryValue value)
{
    RegistryKey *key = FindKey(hive, keyPath);
    if (key == nullptr) {
        hive.keys.push_back(RegistryKey{std::string(keyPath), {}});
        key = &hive.keys.back();
    }
    for (RegistryValue &existing : key->values) {
        if (SameRegistryName(existing.name, value.name)) {
            existing.type = value.type;
            existing.data = std::move(value.data);
            return;
        }
    }
    key->values.push_back(std::move(value));
}

}  // namespace vdplat
