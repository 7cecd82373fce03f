#pragma once

#include <juce_dsp/juce_dsp.h>

#include "TapeTransport.h"

//==============================================================================
/**
    Makes a stopping tape duller and quieter as it slows below 90 % speed, down to a 120 Hz
    low-pass and silence at speed 0.

    A stop engages it (the transport's `stopStarted`); it filters from the first sample below
    0.9 speed and lets go once the speed is back at 0.9 or above, or when the transport is idle.
    A stop that already begins below 0.9 (after a slow-down) darkens relative to its own start
    speed, so it does not jump to a dark sound on its first sample. `gain` is also the hiss's
    gain, so the hiss falls silent with the tape.
*/
class TapeDarkening
{
public:
    TapeDarkening() = default;

    /** Prepares the low-pass for two channels at this rate and puts the stage at rest. */
    void prepare (double newSampleRate);

    /** Disengages and clears the filter; the sample rate and cutoffs stay. */
    void reset() noexcept;

    /** One sample: reads the transport's state, takes (reads and clears) its `stopStarted`, and
        darkens the pair in place.

        @param readSpeed  this sample's read speed (the frame's lastReadSpeed)
    */
    void process (double readSpeed, TapeTransport& transport, float& left, float& right) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double upperCutoff = 20000.0;
    juce::dsp::FirstOrderTPTFilter<float> lowPass;
    bool active = false;
    bool filterPrimed = false;
    bool startedSlow = false;
    double referenceSpeed = 1.0;
    float gain = 1.0f;

    /** Relative speed below which a stop starts to darken. */
    static constexpr double onsetSpeed = 0.9;

    /** The darkest cutoff, reached at speed 0, at ordinary sample rates. */
    static constexpr double floorCutoffHz = 120.0;

private:
    void disengage() noexcept;
    void prime (double readSpeed) noexcept;
    void darken (double readSpeed, float& left, float& right) noexcept;
};
