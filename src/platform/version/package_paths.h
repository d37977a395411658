// How a path is looked up in the package database. On a merged-/usr system
// /bin, /sbin, /lib, /lib64 and the like are links into /usr: the database
// may list /bin/bash while the kernel reports /usr/bin/bash. Both are folded
// to the /usr form before they are compared.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_PATHS_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_PATHS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace version {

// The top-level folders of a root that are links to the folder of the same
// name under usr/ ("bin" when root/bin reads "usr/bin" or "/usr/bin").
class UsrAliases {
public:
    void Load(const std::string &root);
    void Set(std::vector<std::string> names) { m_names = std::move(names); }
    const std::vector<std::string> &Names() const { return m_names; }
    // The length of the alias folder `path` begins with ("/bin" of
    // "/bin/bash": 4), or 0.
    std::size_t AliasPrefix(std::string_view path) const;

private:
    std::vector<std::string> m_names;
};

// The path in its /usr form ("/usr/bin/bash" for "/bin/bash" when bin is
// an alias), into *form.
void UsrForm(std::string_view path, const UsrAliases &aliases, std::string *form);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_PATHS_H
