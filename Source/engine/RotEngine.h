#pragma once

#include <juce_core/juce_core.h>

#include "RandomStreams.h"

//==============================================================================
/** The three ways decaying digital storage goes wrong. The numbers are stable: tests and the
    scheduler's kind draw rely on them.
*/
enum class RotKind : int
{
    bitFlip = 0,   // single bits of the 16-bit word inverted at random
    sticky  = 1,   // the output freezes on the pair at which the event began
    garble  = 2    // the signal replaced by noise at its own level
};

//==============================================================================
/**
    Corrupts the signal the way a failing decoder would, one event at a time.

    The scheduler starts an event with start() on a rot hit, only when none is running; the frame
    calls process() on every sample, after the noise, click and hiss sum. The power tracker runs on
    every sample so that a garble always knows the level it has to imitate.
*/
class RotEngine
{
public:
    RotEngine() = default;

    /** Sets the sample rate, derives the tracker's coefficients and puts the engine at rest. */
    void prepare (double newSampleRate) noexcept;

    /** Ends any event and clears the tracker; the sample rate and coefficients stay. */
    void reset() noexcept;

    /** Starts an event of this kind.

        @param lengthDraw  a double draw in [0, 1): where the length falls in the kind's range
        @param rotDepth    the depth of a bit-flip event (0 .. 1, clamped); ignored by the others
        @param hardEdges   no fades: the event switches in and out at once
    */
    void start (RotKind newKind, double lengthDraw, double rotDepth, bool hardEdges) noexcept;

    /** True while an event plays. */
    bool isRunning() const noexcept   { return counter < length; }

    /** The event's envelope at the current counter: a linear rise over the first `fade` samples and
        a fall over the last `fade`, 1 in between (and throughout without fades).
    */
    float fadeGain() const noexcept;

    /** One sample: tracks the power, then applies the running event to the pair in place.
        Takes its draws from the rot stream only while an event runs.
    */
    void process (float& left, float& right, RandomStream& rotStream) noexcept;

    /** The shortest and longest event of each kind, in seconds. */
    struct LengthRange
    {
        double minimum, maximum;
    };

    static LengthRange lengthRange (RotKind kindOfEvent) noexcept;

    /** The sample with one bit of its 16-bit word inverted (bits 3 .. 15), clamped to [-1, 1]. */
    static float flipBit (float sample, int bit) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float power = 0.0f;
    RotKind kind = RotKind::bitFlip;
    int counter = 0;
    int length = 0;
    int fade = 0;
    float flipRate = 0.0f;
    int bitSpan = 3;
    bool capturePending = false;
    float heldL = 0.0f;
    float heldR = 0.0f;

private:
    void trackPower (float left, float right) noexcept;
    void garble (float& left, float& right, RandomStream& rotStream) noexcept;
    void hold (float& left, float& right) noexcept;
    void flipBits (float& left, float& right, RandomStream& rotStream) noexcept;
};
