#pragma once

#include "ClickSynth.h"
#include "HistoryBuffer.h"
#include "RandomStreams.h"
#include "ReadHead.h"

/** One record revolution in samples for a VINYL_RPM index (0 = 33 1/3, 1 = 45, 2 = 78; any other
    index plays at 33 1/3), rounded to the nearest sample with exact halves rounding up.
*/
int rotationPeriodSamples (double sampleRate, int rpmIndex) noexcept;

/** Revolutions per second for a VINYL_RPM index. */
double revolutionsPerSecond (int rpmIndex) noexcept;

//==============================================================================
/**
    Moves the read head by whole record revolutions: a locked groove that repeats the last
    revolution, a groove jump one revolution back or forward, or the needle landing back at
    live. Every such move brings a vinyl click.

    The scheduler makes the decisions on its clock ticks: it records each vinyl hit with
    recordHit() and then calls one of the moves below. While a locked groove is active the frame
    runs the loop check, process(), once per sample after the CD engine.
*/
class LockedGroove
{
public:
    LockedGroove() = default;

    /** Sets the sample rate and puts the groove at rest. */
    void prepare (double newSampleRate) noexcept;

    /** Inactive, every hit value cleared; the sample rate stays. */
    void reset() noexcept;

    /** Stores what every vinyl hit notes before anything moves: the click level, the revolution
        length for the rpm index, two float draws from the vinyl stream, the read head's lag
        behind live and whether one more revolution of lag still fits.
    */
    void recordHit (float popLevel, int rpmIndex, RandomStream& vinylStream,
                    const ReadHead& readHead, const HistoryBuffer& history) noexcept;

    /** Ends a locked groove (the head stays where it is). */
    void stop() noexcept   { active = false; }

    /** A vinyl click on its own, nothing moved. */
    void click (ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** Starts a locked groove at the current read position: one revolution back, a click, and
        the loop check repeats that revolution until the groove is stopped.
    */
    void startLockedGroove (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                            ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** Groove jump back: one revolution back with the default crossfade, then a click. */
    void loopBack (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                   ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** Groove jump forward: one revolution toward live, then a click. */
    void jumpForward (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                      ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** The needle lands back at live, then a click. */
    void jumpToLive (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                     ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** The loop check: once the head reaches the loop point it goes back one revolution again,
        unless one more revolution of lag would no longer fit, which ends the groove.
    */
    void process (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                  ClickSynth& clickSynth, RandomStreams& streams) noexcept;

    /** At the last hit the head lagged at least a revolution plus 50 ms: room to jump forward. */
    bool canJumpForward() const noexcept   { return lag >= sampleRate * 0.05 + periodSamples; }

    /** At the last hit the head lagged more than 50 ms behind live. */
    bool canJumpToLive() const noexcept    { return lag > sampleRate * 0.05; }

    /** The lag still allowed with half a tenth of a second spare before the history runs out. */
    double lagLimit (const ReadHead& readHead) const noexcept   { return readHead.maxLag - 0.05 * sampleRate; }

    //==============================================================================
    double sampleRate = 48000.0;
    double periodSamples = 0.0;
    double startPosition = 0.0;
    float pop = 0.0f;
    bool active = false;
    float chance1 = 0.0f;
    float chance2 = 0.0f;
    double lag = 0.0;
    bool canLoop = false;
};
