#pragma once

#include <juce_dsp/juce_dsp.h>

//==============================================================================
/**
    A short tape dropout: the level dips to `depth` and the sound dulls towards a 2 kHz low-pass
    at the middle of the dropout, then both come back, along a triangular envelope.

    The scheduler starts a dropout with start() only when none is running; the frame calls
    process() on every sample after the darkening. A running dropout plays to its end.
*/
class TapeDropout
{
public:
    TapeDropout() = default;

    /** Prepares the low-pass for two channels at this rate and puts the stage at rest. */
    void prepare (double newSampleRate);

    /** Ends any running dropout and clears the filter; the sample rate and cutoffs stay. */
    void reset() noexcept;

    /** Starts a dropout from the scheduler's two draws: d1 sets the depth (0.1 .. 0.7),
        d2 the length (5 .. 150 ms).
    */
    void start (double d1, double d2) noexcept;

    /** True while a dropout is playing. */
    bool isRunning() const noexcept   { return counter < length; }

    /** Applies one sample of the running dropout to the pair in place; does nothing otherwise. */
    void process (float& left, float& right) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double upperCutoff = 20000.0;
    juce::dsp::FirstOrderTPTFilter<float> lowPass;
    int counter = 0;
    int length = 0;
    double depth = 1.0;

    /** The cutoff the sweep reaches at the middle of a dropout, at ordinary sample rates. */
    static constexpr double sweepFloorHz = 2000.0;

private:
    double sweepFloor() const noexcept;
};
