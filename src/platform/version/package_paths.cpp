#include "platform/version/package_paths.h"

#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace version {

namespace {

const std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Murmur's finaliser: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Eight bytes at a time: a whole database's paths are hashed on first use.
std::uint64_t Hash(const char *bytes, std::size_t size)
{
    std::uint64_t h = Mix(size * kMultiplier);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + at, size - at);
    h = (h ^ tail) * kMultiplier;
    return Mix(h);
}

}  // namespace

void UsrAliases::Load(const std::string &root)
{
    m_names.clear();
    DIR *dir = opendir(root.c_str());
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        const std::string name = entry->d_name;
        if (name == "usr" || name == "." || name == "..")
            continue;
        char target[256];
        const ssize_t n = readlink((root + "/" + name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string_view link(target, static_cast<std::size_t>(n));
        if (!link.empty() && link.front() == '/')
            link.remove_prefix(1);
        while (!link.empty() && link.back() == '/')
            link.remove_suffix(1);
        if (link == "usr/" + name)
            m_names.push_back(name);
    }
    closedir(dir);
}

std::size_t UsrAliases::AliasPrefix(std::string_view path) const
{
    if (path.size() < 2 || path[0] != '/')
        return 0;
    for (const std::string &name : m_names) {
        if (path.size() < name.size() + 1 || path.compare(1, name.size(), name) != 0)
            continue;
        if (path.size() == name.size() + 1 || path[name.size() + 1] == '/')
            return name.size() + 1;
    }
    return 0;
}

std::uint64_t PathKey(std::string_view path, const UsrAliases &aliases)
{
    if (aliases.AliasPrefix(path) == 0 || path.size() > 4096)
        return Hash(path.data(), path.size());
    char usrForm[4 + 4096];
    std::memcpy(usrForm, "/usr", 4);
    std::memcpy(usrForm + 4, path.data(), path.size());
    return Hash(usrForm, 4 + path.size());
}

}  // namespace version
