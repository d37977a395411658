// Copying a text into a fixed entry field: cut to fit, always terminated,
// never written past the field.
#ifndef VINDREL_PLATFORM_KERNEL_TOOLHELP_COPY_H
#define VINDREL_PLATFORM_KERNEL_TOOLHELP_COPY_H

#include <cstring>
#include <string>

namespace vdplat {

template <size_t N>
void CopyToField(char (&field)[N], const std::string &text)
{
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace vdplat

#endif
