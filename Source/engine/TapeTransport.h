#pragma once

//==============================================================================
/** What the tape transport is doing. The numbers are stable: the activity mask and the
    scheduler compare against them.
*/
enum class TapeState : int
{
    idle          = 0,
    changingSpeed = 1,
    stopping      = 2,
    returning     = 3
};

//==============================================================================
/**
    Drives the read speed while a tape stop or speed change runs: a linear ramp to a target
    speed, a hold at that speed, and a linear return ramp to normal speed when the event ends.

    The scheduler starts a stop or speed change by writing the public fields directly (the new
    ramp always begins at the previous sample's read speed, whatever ran before), and ends it
    with returnToNormal(). While the transport is idle the read head's own catch-up sets the read
    speed instead, so the frame only calls process() when state != TapeState::idle.
*/
class TapeTransport
{
public:
    TapeTransport() = default;

    /** Sets the sample rate and puts the transport at rest. */
    void prepare (double newSampleRate) noexcept;

    /** Puts the transport at rest at the prepared sample rate. */
    void reset() noexcept;

    /** Starts the ramp back to speed 1 from the current speed. Does nothing when the transport is
        idle or already returning, so a return in progress is never restarted.
    */
    void returnToNormal (double newRampMs) noexcept;

    /** One sample of a running event: advances the ramp, returns a speed-up early before it
        would overtake live, and ends a completed return (setting `finished`).

        @param lag  how far the read head is behind the newest written sample, in samples,
                    measured before this sample's advance
        @returns    this sample's read speed
    */
    double process (double lag) noexcept;

    /** Ramp length in samples for a ramp time in milliseconds: never fewer than 1. The time is
        scaled to seconds before the sample rate is applied, and the result is truncated.
    */
    static int rampLengthSamples (double rampTimeMs, double rate) noexcept;

    /** rampLengthSamples() at the prepared sample rate. */
    int rampLengthSamples (double rampTimeMs) const noexcept;

    //==============================================================================
    TapeState state = TapeState::idle;
    double sampleRate = 48000.0;
    double speed = 1.0;
    double targetSpeed = 1.0;
    double speedStep = 0.0;
    int stepsLeft = 0;
    double rampMs = 150.0;
    bool finished = false;      // a return ramp completed on this sample; the frame reads and clears it
    bool stopStarted = false;   // set by the scheduler, read and cleared by the darkening

private:
    void advanceRamp() noexcept;
    bool shouldReturnEarly (double lag) const noexcept;
    void startReturn() noexcept;
};
