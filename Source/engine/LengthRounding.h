#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** Rounds a length in samples to the nearest integer. The tiny bias makes lengths that come out
    as exact halves (25 ms at 44.1 kHz is 1102.5 samples) round up, even when the arithmetic that
    produced them landed a hair below the half.
*/
inline juce::int64 roundedLength (double samples) noexcept
{
    return (juce::int64) std::nearbyint (samples + 1.5e-8);
}
