/*
 * Spreads one plugin seed over all the random streams, so the same seed gives every stream the
 * same sequence again.
 */
#include "RandomStreams.h"

juce::int64 randomStreamSeed (int seed, int streamIndex) noexcept
{
    // The cast through int64 sign-extends, so seed -1 wraps to a multiplier of 0.
    const auto extendedSeed = (juce::uint64) (juce::int64) seed;
    auto z = 0x9E3779B97F4A7C15ull * (extendedSeed + 1u) + (juce::uint64) streamIndex;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    return (juce::int64) z;
}

void seedRandomStreams (RandomStreams& streams, int seed) noexcept
{
    for (int i = 0; i < kNumRandomStreams; ++i)
        streams[(size_t) i].setSeed (randomStreamSeed (seed, i));
}
