#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "RandomStreams.h"

//==============================================================================
/**
    The 10 ms on/off blend of a stage that always runs: the stage's enable only moves this value,
    and the stage's output is its input blended with its processed signal by it.
*/
struct EnableRamp
{
    /** Step 1 / max(0.01 sampleRate, 1); jumps straight to the target. */
    void setImmediately (double sampleRate, bool shouldBeEnabled) noexcept
    {
        step = (float) (1.0 / juce::jmax (0.01 * sampleRate, 1.0));
        value = shouldBeEnabled ? 1.0f : 0.0f;
        enabled = shouldBeEnabled;
    }

    float next() noexcept
    {
        value = enabled ? juce::jmin (value + step, 1.0f) : juce::jmax (value - step, 0.0f);
        return value;
    }

    /** Full value gives the processed signal, nothing gives the input untouched. */
    static float blend (float v, float input, float processed) noexcept
    {
        if (v >= 1.0f)
            return processed;

        if (v > 0.0f)
            return (1.0f - v) * input + v * processed;

        return input;
    }

    float value = 0.0f;
    float step = 1.0f;
    bool enabled = false;
};

//==============================================================================
/**
    A stereo sample-and-hold whose phase runs at a fractional rate. A new value is taken when the
    phase crosses 1, interpolated between the previous and the present input at the moment of
    the crossing, so that the held signal keeps its timing however the rate is set.
*/
struct SampleHold
{
    /** Advances by increment x factor; returns true when a new value was taken. */
    bool process (float inL, float inR, double increment, double factor, float& outL, float& outR) noexcept
    {
        const auto advance = increment * factor;
        phase += advance;
        const auto took = phase >= 1.0;

        if (took)
        {
            phase -= 1.0;
            const auto w = juce::jlimit (0.0, 1.0, phase / juce::jmax (advance, 1.0e-9));
            heldL = (float) ((double) lastL * w + (double) inL * (1.0 - w));
            heldR = (float) ((double) lastR * w + (double) inR * (1.0 - w));
        }

        lastL = inL;
        lastR = inR;
        outL = heldL;
        outR = heldR;
        return took;
    }

    void clear() noexcept { *this = {}; }

    double phase = 0.0;
    float heldL = 0.0f, heldR = 0.0f;
    float lastL = 0.0f, lastR = 0.0f;
};

//==============================================================================
/**
    Holds the signal at a lower, optionally jittered rate. It takes one draw from the jitter
    stream on every sample whether or not it is heard.
*/
class CrusherRateStage
{
public:
    CrusherRateStage() = default;

    void prepare (double newSampleRate, bool enabled, double rate) noexcept;

    /** Once per block, with the parameters' plain values. */
    void updateParameters (bool enabled, float crushRate, float crushJitter) noexcept;

    void processSample (float& left, float& right, RandomStream& jitterStream) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double jitter = 0.0;
    juce::SmoothedValue<double> rateHz;
    SampleHold hold;
    EnableRamp enable;

    /** Rates below this are used as this; the parameter itself never goes lower. */
    static constexpr double lowestRate = 500.0;

private:
    double incrementRate = -1.0;
    double increment = 0.0;
};
