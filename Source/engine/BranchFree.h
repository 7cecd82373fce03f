#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

//==============================================================================
/** One of two floating-point values, chosen without a jump.

    Attack/release trackers choose their coefficient by comparing a noisy level with the envelope:
    a comparison no branch predictor can learn, which costs a pipeline flush on every other sample.
    Here the comparison becomes a mask that keeps the bits of one value and clears the other's, so
    the value chosen is exactly the one a conditional expression gives.
*/
template <typename Value>
inline Value selectWithoutBranch (bool condition, Value whenTrue, Value whenFalse) noexcept
{
    static_assert (std::is_floating_point_v<Value>);
    using Bits = std::conditional_t<sizeof (Value) == 4, std::uint32_t, std::uint64_t>;

    Bits trueBits, falseBits;
    std::memcpy (&trueBits, &whenTrue, sizeof (Value));
    std::memcpy (&falseBits, &whenFalse, sizeof (Value));

    const auto mask = (Bits) 0 - (Bits) condition;
    const auto chosenBits = (trueBits & mask) | (falseBits & ~mask);

    Value chosen;
    std::memcpy (&chosen, &chosenBits, sizeof (Value));
    return chosen;
}
