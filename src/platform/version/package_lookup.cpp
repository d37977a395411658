#include "platform/version/package_lookup.h"

#include "platform/version/package_block.h"
#include "platform/version/package_database.h"

#include <memory>
#include <mutex>

namespace version {

namespace {

std::mutex g_mutex;
std::string g_root = "/";
std::unique_ptr<PackageDatabase> g_database;  // made at its first question

}  // namespace

void SetPackageRoot(const std::string &root)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root = root;
    g_database.reset();
}

bool LoadPackageBlock(const char *path, std::vector<std::uint8_t> *block)
{
    PackageAnswer answer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_database)
            g_database = std::make_unique<PackageDatabase>(g_root);
        if (!g_database->Find(path, &answer))
            return false;
    }
    BuildPackageBlock(answer.description, answer.version, block);
    return true;
}

}  // namespace version
