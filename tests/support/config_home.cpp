/*
 * Gives a test its own XDG_CONFIG_HOME in a fresh temporary folder for the object's lifetime and
 * restores the previous value afterwards. Small whole-file read, write and listing helpers inspect
 * that folder.
 */
#include "support/config_home.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vdtest {

TemporaryConfigHome::TemporaryConfigHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vindrel-config-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern becomes the created folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary config folder");
    folder_ = pattern;
    // Remembered only when set, so the destructor can tell an unset variable from a set one and
    // restore exactly that.
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
        previous_ = old;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

TemporaryConfigHome::~TemporaryConfigHome()
{
    if (previous_)
        setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    // Gives the owner full rights back on the top folder first, so remove_all can enter it even if
    // a test took them away; errors are ignored.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteWholeFile(const std::string &path, const std::string &bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string ListFolder(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Sorted, then space-joined: entries "b" and "a" give "a b", and an unreadable folder gives
    // "".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

}  // namespace vdtest
