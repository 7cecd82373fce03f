#pragma once

#include <juce_core/juce_core.h>

#include <utility>

#include "RandomStreams.h"

//==============================================================================
/**
    A stereo tape-hiss bed: unit-variance white noise per channel, band-limited to roughly
    60 Hz .. 3.5 kHz with 0.35 of the content above 3.5 kHz kept, at a slewed level.

    It takes two draws from the hiss stream on every sample (left, then right), whatever the
    level, so a change of TAPE_HISS never shifts the stream.
*/
class TapeHiss
{
public:
    TapeHiss() = default;

    /** Derives the filter coefficients and the level slew for this rate and silences the bed. */
    void prepare (double newSampleRate) noexcept;

    /** Level 0 and filter states cleared; coefficients stay. */
    void reset() noexcept;

    /** One sample of hiss for left and right.

        @param darkeningGain  the darkening's current gain: a stopped tape has no hiss
    */
    std::pair<float, float> process (float darkeningGain, RandomStream& hissStream) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    float lowCutCoeff = 0.0f;
    float highCutCoeff = 0.0f;
    float levelScale = 0.0f;
    float lowCutLeft = 0.0f;
    float highCutLeft = 0.0f;
    float lowCutRight = 0.0f;
    float highCutRight = 0.0f;
    float level = 0.0f;
    float targetLevel = 0.0f;       // TAPE_HISS * 0.01f clamped to 0..1 while tape is on, else 0
    float slewStep = 1.0f;

private:
    float shapeNoise (float noise, float& lowCutState, float& highCutState) const noexcept;
    void slewLevel() noexcept;
};
