/*
 * Hands out registry key handles as numbers, each mapped under one lock to the key path it was
 * opened on, and refuses new ones once kMaxOpenKeys are open.
 */
#include "platform/registry/key_handles.h"

#include <mutex>
#include <unordered_map>

namespace vdplat {

namespace {
std::mutex g_lock;
std::unordered_map<ULONG_PTR, std::string> g_keys;
// Never 0, never a predefined key (those have the top bit set), never reused.
ULONG_PTR g_nextKey = 0x1000;
}  // namespace

HKEY OpenKeyHandle(const std::string &path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_keys.size() >= kMaxOpenKeys)
        return nullptr;
    ULONG_PTR value = g_nextKey;
    g_nextKey += 4;
    g_keys.emplace(value, path);
    return reinterpret_cast<HKEY>(value);
}

std::optional<std::string> KeyHandlePath(HKEY key)
{
    // HKEY_CURRENT_USER is answered as the root path without entering the map, so closing it
    // reports false and it is never counted.
    if (key == HKEY_CURRENT_USER)
        return std::string();
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_keys.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == g_keys.end())
        return std::nullopt;
    return it->second;
}

bool CloseKeyHandle(HKEY key)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_keys.erase(reinterpret_cast<ULONG_PTR>(key)) == 1;
}

std::size_t CountOpenKeys()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_keys.size();
}

}  // namespace vdplat
