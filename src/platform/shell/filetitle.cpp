// GetFileTitleA: for an absolute path, what follows the last '/'; for
// anything else (a kernel thread's name such as "kworker/0:1") the whole
// text. The extension is kept.
#include "platform/win32.h"

#include <cstring>

short WINAPI GetFileTitleA(LPCSTR lpszFile, LPSTR Buf, WORD cchSize)
{
    if (lpszFile == nullptr)
        return -1;
    const char *title = lpszFile;
    if (lpszFile[0] == '/') {
        const char *slash = std::strrchr(lpszFile, '/');
        title = slash + 1;
    }
    std::size_t length = std::strlen(title);
    if (length == 0)
        return -1;  // a path ending in '/' names no file
    if (Buf == nullptr || cchSize == 0 || length + 1 > cchSize)
        return static_cast<short>(length + 1 > 0x7FFF ? 0x7FFF : length + 1);
    std::memcpy(Buf, title, length + 1);
    return 0;
}
