#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Every random decision has a stream of its own, so that changing one family's settings never
// shifts another family's sequence.
enum RandomStreamIndex
{
    kStreamPick = 0,
    kStreamTape,
    kStreamCd,
    kStreamVinyl,
    kStreamPacket,
    kStreamJitter,
    kStreamDither,
    kStreamClicks,
    kStreamWow,
    kStreamHiss,
    kStreamCrackle,
    kStreamLine,
    kStreamComfort,
    kStreamScratch,
    kStreamRot,
    kNumRandomStreams
};

//==============================================================================
/**
    The framework's seeded generator (the same 48-bit linear congruence and the same conversions to
    whole numbers below a bound, bool, float and double, draw for draw; the engine needs no others),
    defined here so that the per-sample draws inline into the stages instead of costing a call, and
    the spills around it, each.
*/
class RandomStream
{
public:
    RandomStream() noexcept = default;
    explicit RandomStream (juce::int64 initialSeed) noexcept : seed (initialSeed) {}

    void setSeed (juce::int64 newSeed) noexcept   { seed = newSeed; }
    juce::int64 getSeed() const noexcept           { return seed; }

    int nextInt() noexcept
    {
        seed = (juce::int64) ((((juce::uint64) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
        return (int) (seed >> 16);
    }

    /** A whole number in [0, maxValue); maxValue must be positive. */
    int nextInt (int maxValue) noexcept
    {
        return (int) ((((unsigned int) nextInt()) * (juce::uint64) maxValue) >> 32);
    }

    bool nextBool() noexcept   { return (nextInt() & 0x40000000) != 0; }

    /** A float in [0, 1). */
    float nextFloat() noexcept
    {
        const auto result = (float) (juce::uint32) nextInt() / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);
        return juce::jmin (result, 1.0f - std::numeric_limits<float>::epsilon());
    }

    /** A double in [0, 1). */
    double nextDouble() noexcept
    {
        return (juce::uint32) nextInt() / (std::numeric_limits<juce::uint32>::max() + 1.0);
    }

private:
    juce::int64 seed = 1;
};

using RandomStreams = std::array<RandomStream, kNumRandomStreams>;

// The seed of stream i: the SplitMix64 output for counter 0x9E3779B97F4A7C15 * (seed + 1) + i.
juce::int64 randomStreamSeed (int seed, int streamIndex) noexcept;

void seedRandomStreams (RandomStreams& streams, int seed) noexcept;
