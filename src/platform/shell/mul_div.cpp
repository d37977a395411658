// MulDiv: a scaled product as Windows computes it; dialog units become
// pixels through it.
#include "platform/win32.h"

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    // As Windows: a 64-bit product, rounded half away from zero; -1 on a
    // zero divisor or a result that does not fit.
    if (nDenominator == 0)
        return -1;
    long long product = static_cast<long long>(nNumber) * nNumerator;
    long long denominator = nDenominator;
    bool negative = (product < 0) != (denominator < 0);
    unsigned long long magnitude = product < 0 ? -static_cast<unsigned long long>(product) : product;
    unsigned long long divisor = denominator < 0 ? -static_cast<unsigned long long>(denominator) : denominator;
    unsigned long long quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > 0x7FFFFFFFull + (negative ? 1 : 0))
        return -1;
    return negative ? static_cast<int>(-static_cast<long long>(quotient)) : static_cast<int>(quotient);
}
