/*
 * Finds the real file behind the zlib library this process can load, and copies files, for tests
 * that load copies under their own names.
 */
#include "support/library_copies.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

namespace vdtest {

std::string SmallLibraryPath()
{
    void *handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return "";
    link_map *map = nullptr;
    std::string path;
    // l_name is the path the loader resolved, and canonical follows links to the real file (path
    // stays "" if that fails); it is copied out before dlclose releases the handle.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        std::error_code ignored;
        path = std::filesystem::canonical(map->l_name, ignored).string();
    }
    dlclose(handle);
    return path;
}

bool CopyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace vdtest
