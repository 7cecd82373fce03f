#pragma once

#include <juce_dsp/juce_dsp.h>

#include "ClickSynth.h"
#include "HistoryBuffer.h"
#include "RandomStreams.h"
#include "ReadHead.h"

/** The CD engine's states. The numbers are stable: tests and the activity light compare them. */
enum class CdState : int
{
    idle        = 0,
    muffle      = 1,
    glitch      = 2,
    loopStutter = 3,
    servoSeek   = 4
};

/** What a CD hit plays, drawn by the scheduler. */
enum class CdEventKind : int
{
    muffle      = 0,
    glitch      = 1,
    loopStutter = 2
};

//==============================================================================
/**
    The faults of a failing CD player on the wet signal: a muffle (a low-pass sweep down to
    2 kHz and back), a glitch (a short mute with a click), the anti-shock loop stutter that
    repeats one segment of the history with a chirp at every re-seek, and the servo seek that
    mutes the output before the head finds live again.

    The scheduler starts and ends events through the start and end methods below; each checks
    the state it may start from and returns whether it did anything. process() runs once per
    sample: it steps the state machine, applies the muffle filter and ramps the output gain.
    None of the transitions touches the gain: it only ever moves through the ramp.
*/
class CdSkipEngine
{
public:
    CdSkipEngine() = default;

    /** Prepares the muffle filter for two channels at this rate and puts the engine at rest. */
    void prepare (double newSampleRate);

    /** Idle at full gain with the filter cleared; rate-derived values stay. */
    void reset() noexcept;

    /** Starts a 30 to 80 ms muffle from idle or a loop stutter (which ends at once with a jump to
        live: no servo seek, no chirp). Takes one float draw from the CD stream when it starts;
        in any other state the hit is dropped and nothing is drawn. Returns whether it started.
    */
    bool startMuffle (RandomStream& cdStream, ReadHead& readHead, const HistoryBuffer& history,
                      bool hardEdges) noexcept;

    /** Starts a glitch (a mute of 2 ms plus up to 18 .. 148 ms, longer with severity) with its
        click, under the same conditions as a muffle. Takes one float draw from the CD stream and
        then one from the click stream when it starts. Returns whether it started.
    */
    bool startGlitch (RandomStream& cdStream, RandomStream& clickStream, double severity,
                      ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                      bool hardEdges) noexcept;

    /** Starts a loop stutter from idle: jumps one segment back with the short crossfade and
        starts the chirp. Above severity 0.85 it takes one float draw from the CD stream for the
        servo seek that will follow. In any other state nothing happens. Returns whether it
        started.
    */
    bool startLoopStutter (RandomStream& cdStream, double severity, double segmentMs,
                           ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                           bool hardEdges) noexcept;

    /** Ends a running loop stutter: into the servo seek when one was drawn, else straight back
        to live. Does nothing in any other state.
    */
    void endLoopStutter (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges) noexcept;

    /** One sample: state machine, muffle filter and output gain, on the pair in place. */
    void process (float& left, float& right, ReadHead& readHead, const HistoryBuffer& history,
                  ClickSynth& clickSynth, bool hardEdges) noexcept;

    bool isIdle() const noexcept            { return state == CdState::idle; }
    bool isLoopStuttering() const noexcept  { return state == CdState::loopStutter; }

    /** The loop segment for a CD_SEGMENT time and severity: whole 1/75 s sectors above
        severity 0.5, never shorter than 16 samples.
    */
    static juce::int64 loopSegmentSamples (double segmentMs, double severity, double rate) noexcept;

    //==============================================================================
    CdState state = CdState::idle;
    double sampleRate = 48000.0;
    double upperCutoff = 20000.0;
    juce::dsp::FirstOrderTPTFilter<float> lowPass;
    int counter = 0;
    int length = 0;
    float gain = 1.0f;
    float gainStep = 1.0f;
    double skipStart = 0.0;
    juce::int64 segmentSamples = 0;
    int servoSeekSamples = 0;

    /** Where the muffle sweep turns, at ordinary sample rates. */
    static constexpr double muffleFloorHz = 2000.0;

private:
    bool canStartSideEvent() const noexcept;
    void endLoopStutterForSideEvent (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges) noexcept;
    void stepMuffle (float& left, float& right) noexcept;
    void stepLoopStutter (ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                          bool hardEdges) noexcept;
    void stepServoSeek (ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                        bool hardEdges) noexcept;
    void rampGain (bool hardEdges) noexcept;
};
