// Little-endian fields read from byte arrays at any alignment.
#ifndef VINDREL_PLATFORM_VERSION_LE_BYTES_H
#define VINDREL_PLATFORM_VERSION_LE_BYTES_H

#include <cstddef>
#include <cstdint>

namespace version {

inline std::uint16_t ReadU16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadU32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteU16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void WriteU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounds up to the next multiple of 4 without wrapping: a value within 3 of
// the top stays where it is, and callers bound it against their end anyway.
inline std::size_t AlignUp4(std::size_t v)
{
    return v > SIZE_MAX - 3 ? v : (v + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_LE_BYTES_H
