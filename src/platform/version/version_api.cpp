// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA over our
// own PE reader, and for a file without a resource that a package installed,
// over the package database (package_lookup.h). The block handed out is a tree of the resource's shape with
// keys and texts already in UTF-8 (see version_block.h), so a value found is
// a pointer into the caller's block and lives as long as it does. A text's
// length is its bytes with the terminator.
#include "platform/win32.h"

#include "platform/kernel/mapped_files.h"
#include "platform/kernel/mount_table.h"
#include "platform/kernel/proc_maps.h"
#include "platform/version/block_registry.h"
#include "platform/version/byte_source.h"
#include "platform/version/package_lookup.h"
#include "platform/version/version_block.h"
#include "platform/version/version_reader.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

DWORD ErrorOfOpen(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EINVAL:
        return ERROR_BAD_FORMAT;
    default:
        return ERROR_READ_FAULT;
    }
}

// The file's block, or false with the last error set.
bool LoadBlock(LPCSTR path, std::vector<std::uint8_t> *block)
{
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The paths asked about are executables and modules, which the kernel
    // layer gives whole; where it has none it gives a process's name, which
    // may hold '/' and must never be read as a file below the working folder.
    if (path[0] != '/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // What the maps of a process show but no path names: a memory file
    // ("/memfd:NAME (deleted)", whatever NAME imitates), and a path with a
    // newline, which maps shows as "\012" just as it shows a name that holds
    // those four characters. Neither is opened.
    if (vdplat::IsMemoryFilePath(path) || std::strstr(path, "\\012") != nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Nothing is opened where the walk to it would cross a FUSE or network
    // file system, whose server may never answer (mount_table.h).
    if (vdplat::PathMayNotAnswer(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    version::FileSource file;
    if (int error = file.Open(path); error != 0) {
        SetLastError(ErrorOfOpen(error));
        return false;
    }
    // A process's file is described only when the file found here is the
    // one it runs or maps; the package that owns this path describes only
    // that file too.
    if (vdplat::CheckMappedFile(path, file.Device(), file.Inode()) == vdplat::MappedFileCheck::Different) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const version::ReadOutcome outcome = version::ReadVersionBlock(file, block);
    if (outcome == version::ReadOutcome::Found)
        return true;
    // No resource of its own: the package that installed the file answers
    // as one would.
    if (version::LoadPackageBlock(path, block))
        return true;
    SetLastError(outcome == version::ReadOutcome::NotAnImage ? ERROR_BAD_FORMAT : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle != nullptr)
        *lpdwHandle = 0;
    std::vector<std::uint8_t> block;
    if (!LoadBlock(lptstrFilename, &block))
        return 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(block.size());
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData)
{
    (void)dwHandle;
    if (lpData == nullptr || dwLen == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::uint8_t> block;
    if (!LoadBlock(lptstrFilename, &block))
        return FALSE;
    // A shorter buffer takes the block's beginning; queries answer for what
    // lies wholly inside it.
    const std::size_t copied = block.size() < dwLen ? block.size() : dwLen;
    std::memcpy(lpData, block.data(), copied);
    version::RememberBlock(lpData, copied);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen)
{
    std::size_t length = 0;
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr ||
        !version::LookUpBlock(pBlock, &length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint8_t *value = nullptr;
    std::uint32_t valueLength = 0;
    if (!version::QueryVersionBlock(static_cast<const std::uint8_t *>(pBlock), length, lpSubBlock, &value,
                                    &valueLength)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *lplpBuffer = const_cast<std::uint8_t *>(value);
    if (puLen != nullptr)
        *puLen = valueLength;
    return TRUE;
}
