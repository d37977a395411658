// wsprintfA with Windows' meaning: integers are 32-bit unless 'h' makes them
// 16-bit ('l' changes nothing), no floating point, at most 1024 characters
// written, terminator included.
#include "platform/win32.h"

#include <cstring>

namespace {

// Caps the output at 1024 bytes with the terminator, and also bounds width and precision parsing
// and the scan of a %s string.
const int kMaxOutput = 1024;

struct Output {
    LPSTR buffer;
    int length;
    // Stops storing at 1023 characters, leaving room for the terminator written at the end, so a
    // longer result is cut rather than overrunning.
    void Put(char c)
    {
        if (length < kMaxOutput - 1)
            buffer[length++] = c;
    }
};

// Space fill goes before the prefix, zero fill after it: for -42 with "%05d", text "42" and prefix
// "-" leave 5-2-1=2 fill, giving "-0042"; with "%-5d" it is "-42  ".
void PutPadded(Output &out, const char *text, int textLength, int width, bool leftAlign, char pad,
               const char *prefix)
{
    int prefixLength = static_cast<int>(std::strlen(prefix));
    int fill = width - textLength - prefixLength;
    if (fill < 0)
        fill = 0;
    if (!leftAlign && pad == ' ')
        for (int i = 0; i < fill; i++)
            out.Put(' ');
    for (int i = 0; i < prefixLength; i++)
        out.Put(prefix[i]);
    if (!leftAlign && pad == '0')
        for (int i = 0; i < fill; i++)
            out.Put('0');
    for (int i = 0; i < textLength; i++)
        out.Put(text[i]);
    if (leftAlign)
        for (int i = 0; i < fill; i++)
            out.Put(' ');
}

}  // namespace

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist)
{
    Output out{lpOut, 0};
    if (lpOut == nullptr)
        return 0;
    // A null format yields an empty string, not an error.
    if (lpFmt == nullptr) {
        lpOut[0] = '\0';
        return 0;
    }
    const char *p = lpFmt;
    while (*p != '\0') {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Kept so an unfinished specification can be copied out as written.
        const char *start = p++;
        bool leftAlign = false, alternate = false;
        char pad = ' ';
        for (;; p++) {
            if (*p == '-')
                leftAlign = true;
            else if (*p == '#')
                alternate = true;
            else if (*p == '0')
                pad = '0';
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits after the width reaches 1024 are read but ignored, so the int cannot
            // overflow.
            if (width < kMaxOutput)
                width = width * 10 + (*p - '0');
            p++;
        }
        int precision = -1;
        if (*p == '.') {
            p++;
            precision = 0;
            while (*p >= '0' && *p <= '9') {
                if (precision < kMaxOutput)
                    precision = precision * 10 + (*p - '0');
                p++;
            }
        }
        bool half = false;
        if (*p == 'l')
            p++;
        else if (*p == 'h') {
            half = true;
            p++;
        }
        char conversion = *p;
        // This also covers flags and width before the end, so "%-05" is copied verbatim.
        if (conversion == '\0') {
            // A lone '%' at the end: shown as written.
            for (const char *q = start; q < p; q++)
                out.Put(*q);
            break;
        }
        p++;
        char digits[40];
        int count = 0;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            // Every integer conversion reads an unsigned int; 'd' and 'i' then treat it as signed.
            unsigned int value = va_arg(arglist, unsigned int);
            bool negative = false;
            // With 'h', 'd' and 'i' sign-extend the low 16 bits (0xFFFF becomes -1) and the others
            // keep them alone (0x12345 becomes 0x2345).
            if (half)
                value = (conversion == 'd' || conversion == 'i')
                            ? static_cast<unsigned int>(static_cast<int>(static_cast<short>(value)))
                            : (value & 0xFFFFu);
            if ((conversion == 'd' || conversion == 'i') && static_cast<int>(value) < 0) {
                negative = true;
                // Negated as unsigned so the most negative int gives 2147483648 without overflow.
                value = 0u - value;
            }
            unsigned int base = (conversion == 'x' || conversion == 'X') ? 16 : 10;
            const char *alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char reversed[40];
            int n = 0;
            // A do-while so zero still prints one digit.
            do {
                reversed[n++] = alphabet[value % base];
                value /= base;
            } while (value != 0);
            // Precision pads with leading zeros, at most 32 digits: 42 with "%.5d" becomes
            // "00042".
            while (n < precision && n < 32)
                reversed[n++] = '0';
            while (n > 0)
                digits[count++] = reversed[--n];
            const char *prefix = negative ? "-" : "";
            if (alternate && base == 16)
                prefix = conversion == 'X' ? "0X" : "0x";
            // With a precision the '0' flag is ignored and the width is filled with spaces.
            PutPadded(out, digits, count, width, leftAlign, precision >= 0 ? ' ' : pad, prefix);
            break;
        }
        case 'c':
        case 'C': {
            char c = static_cast<char>(va_arg(arglist, int));
            PutPadded(out, &c, 1, width, leftAlign, pad, "");
            break;
        }
        case 's':
        case 'S': {
            const char *text = va_arg(arglist, const char *);
            if (text == nullptr)
                text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (precision < 0 || length < precision) && length < kMaxOutput)
                length++;
            PutPadded(out, text, length, width, leftAlign, pad, "");
            break;
        }
        default:
            // Not a conversion wsprintfA knows: the character stands as is.
            out.Put(conversion);
            break;
        }
    }
    // Length is at most 1023 here; the return excludes the terminator.
    lpOut[out.length] = '\0';
    return out.length;
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...)
{
    va_list args;
    va_start(args, lpFmt);
    int written = wvsprintfA(lpOut, lpFmt, args);
    va_end(args);
    return written;
}
