/*
 * Works out the length of a record revolution in samples and shifts the read head by that length,
 * firing a click after each shift. A hit must be recorded first, because the moves reuse the
 * revolution length and click level it stores, and both are zero after a reset. Starting a groove
 * fixes a loop point, and the per-sample check then sends the head back from it until the lag
 * limit is reached or the groove is stopped.
 */
#include "LockedGroove.h"

#include "LengthRounding.h"

double revolutionsPerSecond (int rpmIndex) noexcept
{
    switch (rpmIndex)
    {
        case 1:  return 0.75;
        case 2:  return 1.3;
        default: return 0.5555555555555556;
    }
}

int rotationPeriodSamples (double sampleRate, int rpmIndex) noexcept
{
    // At 44.1 kHz, index 0 gives 1.8 s * 44100 = 79380 samples; the floor of 1 below keeps a zero
    // sample rate from giving an empty revolution.
    const auto period = (1.0 / revolutionsPerSecond (rpmIndex)) * sampleRate;
    return (int) juce::jmax ((juce::int64) 1, roundedLength (period));
}

//==============================================================================
void LockedGroove::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void LockedGroove::reset() noexcept
{
    periodSamples = 0.0;
    startPosition = 0.0;
    pop = 0.0f;
    active = false;
    chance1 = 0.0f;
    chance2 = 0.0f;
    lag = 0.0;
    canLoop = false;
}

void LockedGroove::recordHit (float popLevel, int rpmIndex, RandomStream& vinylStream,
                              const ReadHead& readHead, const HistoryBuffer& history) noexcept
{
    pop = popLevel;
    periodSamples = (double) rotationPeriodSamples (sampleRate, rpmIndex);
    chance1 = vinylStream.nextFloat();
    chance2 = vinylStream.nextFloat();
    // The lag is read after the period is set, since the room check needs both values from this
    // same hit.
    lag = readHead.lagBehind (history);
    canLoop = lagLimit (readHead) >= lag + periodSamples;
}

void LockedGroove::click (ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    clickSynth.triggerVinylClick (pop, streams[kStreamClicks]);
}

void LockedGroove::startLockedGroove (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                                      ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    // Taken before the jump, so the loop point is where the head was, not where it lands; later
    // passes leave it unchanged.
    startPosition = readHead.position;
    loopBack (readHead, history, hardEdges, clickSynth, streams);
    active = true;
}

void LockedGroove::loopBack (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                             ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    readHead.jumpTo (readHead.position - periodSamples, history.totalWritten, hardEdges, readHead.defaultCrossfade);
    click (clickSynth, streams);
}

void LockedGroove::jumpForward (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                                ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    // Nothing here checks the room ahead; canJumpForward() answers that from the last recorded
    // hit.
    readHead.jumpTo (readHead.position + periodSamples, history.totalWritten, hardEdges, readHead.defaultCrossfade);
    click (clickSynth, streams);
}

void LockedGroove::jumpToLive (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                               ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    readHead.jumpTo ((double) history.newestPosition(), history.totalWritten, hardEdges, readHead.defaultCrossfade);
    click (clickSynth, streams);
}

void LockedGroove::process (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges,
                            ClickSynth& clickSynth, RandomStreams& streams) noexcept
{
    if (! active || readHead.position < startPosition)
        return;

    // Every pass adds one revolution of lag; stop before the history could run out under it.
    const auto lagAfter = readHead.lagBehind (history) + periodSamples;

    // At 48 kHz with a maxLag of 480000 the limit is 477600, so a lag of 400000 plus 86400 ends
    // the groove without a jump or click.
    if (lagAfter <= lagLimit (readHead))
        loopBack (readHead, history, hardEdges, clickSynth, streams);
    else
        active = false;
}
