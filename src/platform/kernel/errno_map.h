// Turning a Linux errno into the Win32 code the layer reports. Codes the
// program tests, or a user must understand, get their Win32 meaning; any
// other errno travels as 0x20000000 | errno (the application bit of Win32
// codes), so it can never be mistaken for a Win32 code: 18 is both EXDEV and
// ERROR_NO_MORE_FILES.
#ifndef VINDREL_PLATFORM_KERNEL_ERRNO_MAP_H
#define VINDREL_PLATFORM_KERNEL_ERRNO_MAP_H

#include "platform/win32.h"

#include <cerrno>

namespace vdplat {

constexpr DWORD kErrnoCodeBit = 0x20000000;

inline DWORD Win32ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ESRCH:
        return ERROR_INVALID_PARAMETER;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    default:
        return kErrnoCodeBit | static_cast<DWORD>(error);
    }
}

// For a call about one process: its /proc entry or its id vanishing means
// the process is gone, which Windows reports as ERROR_INVALID_PARAMETER.
inline DWORD Win32ErrorForProcess(int error)
{
    if (error == ENOENT || error == ESRCH)
        return ERROR_INVALID_PARAMETER;
    return Win32ErrorFromErrno(error);
}

}  // namespace vdplat

#endif
