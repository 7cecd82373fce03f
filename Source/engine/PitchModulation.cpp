#include "PitchModulation.h"

void PitchModulation::setSize (int maximumBlockSize)
{
    offsets.assign ((size_t) maximumBlockSize, 0.0);
    margins.assign ((size_t) maximumBlockSize, 0.0);
}

void PitchModulation::startSlice (const WowFlutter& wowFlutter, const VinylWarp& vinylWarp,
                                  const RandomStream& wowStream) noexcept
{
    replayWow = wowFlutter;
    replayWarp = vinylWarp;
    replayStream = wowStream;
    replayed = 0;

    // A depth of 0 that is also the target stays 0 for the slice, and so does every offset.
    resting = juce::exactlyEqual (wowFlutter.depth, 0.0) && juce::exactlyEqual (wowFlutter.targetDepth, 0.0)
              && juce::exactlyEqual (vinylWarp.depth, 0.0) && juce::exactlyEqual (vinylWarp.targetDepth, 0.0);
}

double PitchModulation::exactOffset (int t) noexcept
{
    jassert (t >= replayed);

    // The exact offsets move the state exactly as the estimates did. (Replaying with the estimates
    // would cost less, but a second caller keeps them from inlining into the generators' loop.)
    for (; replayed < t; ++replayed)
    {
        replayWow.nextOffset (replayStream);
        replayWarp.nextOffset();
    }

    ++replayed;
    return replayWow.nextOffset (replayStream) + replayWarp.nextOffset();
}
