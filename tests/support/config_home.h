// A fresh, private XDG_CONFIG_HOME for one test, removed afterwards, so
// settings tests never read or write the real home folder.
#ifndef VINDREL_TESTS_SUPPORT_CONFIG_HOME_H
#define VINDREL_TESTS_SUPPORT_CONFIG_HOME_H

#include <optional>
#include <string>

namespace vdtest {

class TemporaryConfigHome {
public:
    TemporaryConfigHome();
    ~TemporaryConfigHome();
    TemporaryConfigHome(const TemporaryConfigHome &) = delete;
    TemporaryConfigHome &operator=(const TemporaryConfigHome &) = delete;

    const std::string &folder() const { return folder_; }
    // Where the registry file of this home lies.
    std::string registryFile() const { return folder_ + "/vindrel/registry.reg"; }

private:
    std::string folder_;
    std::optional<std::string> previous_;
};

// A whole file's bytes; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string &path);
// Writes bytes to a file, making its folder; false on failure.
bool WriteWholeFile(const std::string &path, const std::string &bytes);
// Names in a folder, sorted, without "." and "..".
std::string ListFolder(const std::string &folder);

}  // namespace vdtest

#endif
