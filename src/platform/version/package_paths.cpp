/*
 * Finds the top-level entries of a root that are links to the folder of the same name under usr/,
 * and puts "/usr" before any path that begins with one of them. Load or Set fills the list; until
 * one of them runs, no path is rewritten.
 */
#include "platform/version/package_paths.h"

#include <dirent.h>
#include <unistd.h>

namespace version {

void UsrAliases::Load(const std::string &root)
{
    m_names.clear();
    DIR *dir = opendir(root.c_str());
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        // DT_UNKNOWN is let through because not every file system reports a type; readlink then
        // fails for an entry that is not a link, and it is skipped.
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
        // Both "/usr/bin" and "usr/bin/" reduce to "usr/bin" before the comparison.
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
        // Only a whole component counts: with "bin" listed, "/bin/bash" and "/bin" give 4, but
        // "/binaries" gives 0.
        if (path.size() == name.size() + 1 || path[name.size() + 1] == '/')
            return name.size() + 1;
    }
    return 0;
}

void UsrForm(std::string_view path, const UsrAliases &aliases, std::string *form)
{
    form->clear();
    if (aliases.AliasPrefix(path) != 0)
        form->append("/usr");
    form->append(path);
}

}  // namespace version
