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

using RandomStreams = std::array<juce::Random, kNumRandomStreams>;

// The seed of stream i: the SplitMix64 output for counter 0x9E3779B97F4A7C15 * (seed + 1) + i.
juce::int64 randomStreamSeed (int seed, int streamIndex) noexcept;

void seedRandomStreams (RandomStreams& streams, int seed) noexcept;
