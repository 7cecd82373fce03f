#pragma once

#include <juce_core/juce_core.h>

#include "RandomStreams.h"

//==============================================================================
/**
    What a poor telephone line adds on top of the coded voice: crackle bursts of 300 .. 3000 Hz
    noise and a mains hum with its second and third harmonics, one mono value for both channels.

    It takes two draws from the line stream on every sample (two more when a burst starts),
    whether or not it is heard, so its settings never shift the stream.
*/
class LineNoise
{
public:
    LineNoise() = default;

    void prepare (double newSampleRate) noexcept;

    /** Silence, start of the hum cycle, no burst; the level fades in again from 0. */
    void reset() noexcept;

    /** Once per block, with the parameters' plain values. */
    void updateParameters (float codecNoise, int codecMains, bool codecEnabled, float codecMix) noexcept;

    void processSample (float& left, float& right, RandomStream& lineStream) noexcept
    {
        const auto add = nextSample (lineStream);
        left += add;
        right += add;
    }

    /** The noise of one sample, the same on both channels. While the line is silent this is -0,
        which leaves any sample it is added to exactly as it was (a +0 would turn a -0 into +0).
    */
    float nextSample (RandomStream& lineStream) noexcept;

    /** The hum's three harmonics at a phase, before normalising: the float of
        0.4 sin (2 phase) + sin (phase) + 0.25 sin (3 phase) summed in doubles from libm's sines. */
    static float harmonicsAt (double phase) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    float lowCutCoeff = 0.0f;
    float bandCoeff = 0.0f;
    float noiseLow = 0.0f;
    float noiseBand = 0.0f;
    double mainsPhase = 0.0;
    double mainsIncrement = 0.0;
    float burstProbability = 0.0f;
    int burstRemaining = 0;
    int burstLength = 1;
    float burstLevel = 0.0f;
    float level = 0.0f;
    float levelTarget = 0.0f;
    float levelStep = 1.0f;

private:
    float nextCrackle (float u2, RandomStream& lineStream) noexcept;
    void advanceHum() noexcept;
    float hum() const noexcept;
    void slewLevel() noexcept;
};
