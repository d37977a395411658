// RegCreateKeyA, RegQueryValueExA, RegSetValueExA, RegCloseKey over the
// per-user registry file. Every query reads the file afresh and every set
// rewrites it whole, so what another copy of the program wrote is seen, and a
// damaged file (which reads as holding no values) is replaced by a sound one.
// Creating a key costs nothing on disk: a key appears in the file with its
// first value.
#include "platform/registry/hive.h"
#include "platform/registry/key_handles.h"
#include "platform/registry/regedit_text.h"
#include "platform/registry/registry_file.h"

#include <cstring>
#include <mutex>

namespace {

// One reader or writer at a time within the process.
std::mutex g_fileLock;

vdplat::Hive LoadHive(const std::string &path, bool quiet = false)
{
    std::optional<std::string> text = vdplat::ReadRegistryFile(path, quiet);
    if (!text)
        return {};
    std::optional<vdplat::Hive> hive = vdplat::ParseRegeditText(*text);
    return hive ? std::move(*hive) : vdplat::Hive{};
}

}  // namespace

LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::optional<std::string> base = vdplat::KeyHandlePath(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;

    std::string path = *base;
    if (lpSubKey != nullptr && lpSubKey[0] != '\0') {
        std::size_t length = strnlen(lpSubKey, vdplat::kMaxKeyPathChars + 1);
        if (length > vdplat::kMaxKeyPathChars)
            return ERROR_INVALID_PARAMETER;
        if (!path.empty())
            path += '\\';
        path.append(lpSubKey, length);
    }
    if (!path.empty() && !vdplat::IsValidKeyPath(path))
        return ERROR_INVALID_PARAMETER;

    HKEY key = vdplat::OpenKeyHandle(path);
    if (key == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    *phkResult = key;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData)
{
    std::optional<std::string> keyPath = vdplat::KeyHandlePath(hKey);
    if (!keyPath)
        return ERROR_INVALID_HANDLE;
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;

    std::string name = lpValueName ? std::string(lpValueName, strnlen(lpValueName, vdplat::kMaxValueNameChars + 1))
                                   : std::string();
    if (name.size() > vdplat::kMaxValueNameChars)
        return ERROR_FILE_NOT_FOUND;  // no stored value has such a name

    std::lock_guard<std::mutex> hold(g_fileLock);
    vdplat::Hive hive = LoadHive(vdplat::RegistryFilePath());
    const vdplat::RegistryValue *value = vdplat::FindValue(hive, *keyPath, name);
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;

    DWORD size = static_cast<DWORD>(value->data.size());
    if (lpType != nullptr)
        *lpType = value->type;
    if (lpData == nullptr) {
        if (lpcbData != nullptr)
            *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0)
        std::memcpy(lpData, value->data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE *lpData, DWORD cbData)
{
    (void)Reserved;
    std::optional<std::string> keyPath = vdplat::KeyHandlePath(hKey);
    if (!keyPath)
        return ERROR_INVALID_HANDLE;
    if ((lpData == nullptr && cbData != 0) || cbData > vdplat::kMaxValueBytes)
        return ERROR_INVALID_PARAMETER;

    vdplat::RegistryValue value;
    if (lpValueName != nullptr) {
        std::size_t length = strnlen(lpValueName, vdplat::kMaxValueNameChars + 1);
        if (length > vdplat::kMaxValueNameChars)
            return ERROR_INVALID_PARAMETER;
        value.name.assign(lpValueName, length);
    }
    value.type = dwType;
    if (cbData > 0)
        value.data.assign(lpData, lpData + cbData);

    std::lock_guard<std::mutex> hold(g_fileLock);
    std::string path = vdplat::RegistryFilePath();
    vdplat::Hive hive = LoadHive(path, true);  // a refusal is said by the write
    vdplat::SetValue(hive, *keyPath, std::move(value));
    std::string text = vdplat::FormatRegeditText(hive);
    // Never write a file this layer would refuse to read back.
    if (text.size() > vdplat::kMaxRegistryFileBytes)
        return ERROR_CANTWRITE;
    return vdplat::WriteRegistryFile(path, text);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;  // predefined: always open
    return vdplat::CloseKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
