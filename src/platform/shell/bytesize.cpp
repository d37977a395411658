// StrFormatByteSizeA and its 64-bit form: below 1024 "N bytes"; above, three
// significant digits of the unit, truncated rather than rounded, and from
// 1000 of a unit upward the next unit ("0.97 MB" for 1,024,000 bytes).
// Integer arithmetic only, so no floating-point rounding and no locale can
// change a figure or its decimal point.
#include "platform/win32.h"

#include <cstdio>
#include <cstring>

namespace {

// floor(low * 100 / 2^shift) for low < 2^shift <= 2^60, one decimal digit at
// a time so that no product exceeds 64 bits.
unsigned long long HundredthsOfFraction(unsigned long long low, unsigned shift)
{
    const unsigned long long mask = (1ull << shift) - 1;
    unsigned long long tens = (low * 10) >> shift;
    unsigned long long rest = (low * 10) & mask;
    unsigned long long units = (rest * 10) >> shift;
    return tens * 10 + units;
}

void CopyBounded(const char *text, LPSTR out, UINT capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    std::size_t length = std::strlen(text);
    if (length > capacity - 1)
        length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

LPSTR WINAPI StrFormatByteSize64A(LONGLONG qdw, LPSTR pszBuf, UINT cchBuf)
{
    // Byte counts are never negative: the bits are read as an unsigned count.
    const unsigned long long bytes = static_cast<unsigned long long>(qdw);
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
        CopyBounded(text, pszBuf, cchBuf);
        return pszBuf;
    }
    unsigned unit = 0;
    unsigned shift = 10;
    while (unit < 5 && (bytes >> shift) >= 1000) {
        unit++;
        shift += 10;
    }
    unsigned long long whole = bytes >> shift;
    unsigned long long hundredths =
        whole * 100 + HundredthsOfFraction(bytes & ((1ull << shift) - 1), shift);
    if (hundredths < 1000)
        std::snprintf(text, sizeof text, "%llu.%02llu %s", hundredths / 100, hundredths % 100, kUnits[unit]);
    else if (hundredths < 10000)
        std::snprintf(text, sizeof text, "%llu.%llu %s", hundredths / 100, (hundredths / 10) % 10, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%llu %s", whole, kUnits[unit]);
    CopyBounded(text, pszBuf, cchBuf);
    return pszBuf;
}

LPSTR WINAPI StrFormatByteSizeA(DWORD dw, LPSTR pszBuf, UINT cchBuf)
{
    return StrFormatByteSize64A(static_cast<LONGLONG>(dw), pszBuf, cchBuf);
}
