// FormatMessageA over our own texts: one fixed text for each Win32 code the
// layer reports, strerror's C-locale text for an errno carried as
// 0x20000000 | errno. Texts are never empty and end in a line break, as the
// system's texts do. LocalFree releases what FormatMessageA allocated.
#include "platform/kernel/errno_map.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string.h>

namespace {

// One fixed text per Win32 code; the search stops at the first entry that matches.
struct MessageText {
    DWORD code;
    const char *text;
};

const MessageText kTexts[] = {
    {ERROR_SUCCESS, "No error occurred.\n"},
    {ERROR_FILE_NOT_FOUND, "The file does not exist.\n"},
    {ERROR_PATH_NOT_FOUND, "A folder on the path does not exist.\n"},
    {ERROR_ACCESS_DENIED, "Access denied: the system does not permit this.\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid: it was never opened, or it is closed.\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory.\n"},
    {ERROR_BAD_FORMAT, "The file is not in a format this program can read.\n"},
    {ERROR_INVALID_DATA, "The data is not valid.\n"},
    {ERROR_NO_MORE_FILES, "There are no more entries.\n"},
    {ERROR_READ_FAULT, "The data could not be read.\n"},
    {ERROR_NOT_SUPPORTED, "This operation is not supported here.\n"},
    {ERROR_INVALID_PARAMETER, "The process no longer exists, or a value passed is not valid.\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data.\n"},
    {ERROR_MORE_DATA, "There is more data than the buffer holds.\n"},
    {ERROR_NO_MORE_ITEMS, "There are no more items.\n"},
    {ERROR_PARTIAL_COPY, "Only part of the data could be read.\n"},
    {ERROR_BADDB, "The settings file is damaged.\n"},
    {ERROR_BADKEY, "The settings key cannot be opened.\n"},
    {ERROR_CANTWRITE, "The settings could not be written.\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "The window handle is not valid.\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, "The window class is not known.\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The file holds no resources.\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The file holds no resource of that type.\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The file holds no resource of that name.\n"},
};

// Table first, then an errno carried with kErrnoCodeBit, then a line naming the number, so the
// result is never empty and always ends in a line break.
std::string SystemText(DWORD code)
{
    for (const MessageText &entry : kTexts)
        if (entry.code == code)
            return entry.text;
    // Only codes whose top 16 bits are exactly 0x2000 count as errnos: 0x20000005 gives the text
    // of errno 5, while 0x20010005 falls through to the numbered line.
    if ((code & 0xFFFF0000u) == vdplat::kErrnoCodeBit) {
        // The C locale's text, whatever locale the process runs in.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        int error = static_cast<int>(code & 0xFFFFu);
        // The locale is made once; if newlocale failed, cLocale is 0 and the text becomes "Unknown
        // system error".
        const char *text = cLocale != static_cast<locale_t>(0) ? strerror_l(error, cLocale) : nullptr;
        std::string result = (text != nullptr && text[0] != '\0') ? text : "Unknown system error";
        return result + "\n";
    }
    // 64 bytes hold the line even for the ten-digit code 4294967295.
    char text[64];
    std::snprintf(text, sizeof text, "Error code %u has no text.\n", code);
    return text;
}

}  // namespace

// Answers the length without the terminating zero, or 0 with the last error set; the source,
// language and inserts are never read.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list *Arguments)
{
    (void)lpSource;
    (void)dwLanguageId;
    (void)Arguments;
    // Only the system's texts exist here; they hold no inserts.
    if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (dwFlags & FORMAT_MESSAGE_FROM_STRING) != 0 ||
        lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = SystemText(dwMessageId);
    // With ALLOCATE_BUFFER, lpBuffer really points at a char pointer that receives a malloc'd
    // copy, and nSize is not consulted; the caller releases the copy with LocalFree.
    if ((dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        char *copy = static_cast<char *>(std::malloc(text.size() + 1));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        *reinterpret_cast<LPSTR *>(lpBuffer) = copy;
        return static_cast<DWORD>(text.size());
    }
    // nSize must count the terminating zero too: a 20-character text needs at least 21.
    if (text.size() + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// hMem must come from malloc, as FormatMessageA's buffers do; a null hMem is passed to free, which
// does nothing, and null is always answered.
HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    std::free(hMem);
    return nullptr;
}
