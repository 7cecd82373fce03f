#pragma once

#include <cstdint>
#include <cstring>

/** A float's bits. Equal bits are the same float, -0 and +0 apart; the bits are 0 only for +0. */
inline std::uint32_t floatBits (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
