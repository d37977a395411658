/*
 * Keeps the process-wide table from handle values to the objects they own, all under one mutex.
 * RegisterObject hands out values from 0x100 upward in steps of 4, LookupObject also checks the
 * object's kind, and CloseHandle takes the entry out before deleting its object.
 */
#include "platform/kernel/handles.h"

#include <mutex>
#include <unordered_map>

namespace vdplat {

namespace {
std::mutex g_lock;
std::unordered_map<ULONG_PTR, KernelObject *> g_objects;
ULONG_PTR g_nextHandle = 0x100;  // never 0 and never INVALID_HANDLE_VALUE
}  // namespace

HANDLE RegisterObject(KernelObject *object)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ULONG_PTR value = g_nextHandle;
    g_nextHandle += 4;  // handles are never reused within a run
    g_objects[value] = object;
    return reinterpret_cast<HANDLE>(value);
}

KernelObject *LookupObject(HANDLE handle, ObjectKind kind)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_objects.find(reinterpret_cast<ULONG_PTR>(handle));
    // A handle of the wrong kind is refused with the same error as an unknown one.
    if (it == g_objects.end() || it->second->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The object stays owned by the table; the pointer holds only until CloseHandle on that
    // handle.
    return it->second;
}

int CountOpenObjects()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<int>(g_objects.size());
}

}  // namespace vdplat

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    vdplat::KernelObject *object = nullptr;
    {
        std::lock_guard<std::mutex> hold(vdplat::g_lock);
        auto it = vdplat::g_objects.find(reinterpret_cast<ULONG_PTR>(hObject));
        if (it == vdplat::g_objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = it->second;
        vdplat::g_objects.erase(it);
    }
    // Deleted after the lock is released, so a destructor that calls back into this table does not
    // lock g_lock a second time.
    delete object;
    return TRUE;
}
