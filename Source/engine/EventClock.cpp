/*
 * Fills a list with the sample offsets in a block at which events are due, from a free-running
 * phase or from the host's musical position. fillBlock empties the list and picks the source; sync
 * mode falls back to the free rate when the host is stopped or gives no usable position. The phase
 * and the transport state carry over between blocks. prepare must come first, since ticks past the
 * list's capacity are dropped.
 */
#include "EventClock.h"

void EventClock::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // Sized here so that filling a block never allocates. A free-running block adds at most one
    // tick per sample.
    ticks.assign ((size_t) std::max (64, maximumBlockSize), 0);
    reset();
}

void EventClock::reset() noexcept
{
    numTicks = 0;
    freePhase = 0.0;
    wasPlaying = false;
}

void EventClock::addFreeRunningTicks (int numSamples, double rateHz) noexcept
{
    const auto increment = juce::jlimit (0.05, 40.0, rateHz) / sampleRate;

    for (int t = 0; t < numSamples; ++t)
    {
        freePhase += increment;

        if (freePhase >= 1.0)
        {
            // Subtracting 1 instead of zeroing keeps the overshoot, so the ticks don't drift late.
            freePhase -= 1.0;
            appendTick (t);
        }
    }
}

double EventClock::gridLengthInQuarterNotes (int syncDivision,
                                             const juce::Optional<juce::AudioPlayHead::TimeSignature>& timeSignature) noexcept
{
    switch (syncDivision)
    {
        case 0: return 0.25;
        case 1: return 1.0 / 3.0;
        case 2: return 0.5;
        case 3: return 2.0 / 3.0;
        case 4: return 1.0;
        case 5: return 2.0;
        // One bar in quarter notes: 6/8 gives 4 * 6 / 8 = 3.
        case 6:
            // A numerator below 1 would give a grid that never advances; such a signature
            // counts as absent.
            if (timeSignature.hasValue() && timeSignature->denominator >= 1 && timeSignature->numerator >= 1)
                return 4.0 * timeSignature->numerator / timeSignature->denominator;
            return 4.0;
        default: return 0.5;
    }
}

void EventClock::addHostSyncedTicks (int numSamples, double ppq, double bpm, double gridQuarterNotes) noexcept
{
    const auto tempo = juce::jlimit (20.0, 999.0, bpm);
    const auto quarterNotesPerSample = tempo / (sampleRate * 60.0);
    const auto end = ppq + numSamples * quarterNotesPerSample;

    // Bounded by the list's capacity: at very large positions the grid arithmetic can stall.
    const auto maxIterations = (int) ticks.size();
    // The first grid line strictly after ppq: with a grid of 0.5, ppq 1.9 gives n = 4 (point 2.0)
    // and ppq 2.0 gives n = 5. A line exactly on a block's end thus belongs to that block and
    // isn't repeated by the next.
    auto n = std::floor (ppq / gridQuarterNotes) + 1.0;

    for (int iteration = 0; iteration < maxIterations && n * gridQuarterNotes <= end; ++iteration, n += 1.0)
    {
        const auto gridPoint = n * gridQuarterNotes;

        if (gridPoint > ppq)
        {
            // A point on the block's end would give numSamples, so the offset is held to the last
            // sample.
            const auto offset = std::floor ((gridPoint - ppq) / quarterNotesPerSample);
            appendTick ((int) juce::jlimit (0.0, (double) (numSamples - 1), offset));
        }
    }
}

void EventClock::fillBlock (int numSamples, int clockMode, int syncDivision, double freeRateHz,
                            juce::AudioPlayHead* playHead, int sampleOffset) noexcept
{
    numTicks = 0;

    if (numSamples < 1)
        return;

    if (clockMode != sync)
    {
        addFreeRunningTicks (numSamples, freeRateHz);
        return;
    }

    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (! position.hasValue())
    {
        wasPlaying = false;
        addFreeRunningTicks (numSamples, freeRateHz);
        return;
    }

    const auto ppq = position->getPpqPosition();

    // A non-finite musical position is as good as none.
    if (! ppq.hasValue() || ! std::isfinite (*ppq))
    {
        // The transport state is still noted, so a position that turns up during playback starts
        // the grid without an arming block.
        wasPlaying = position->getIsPlaying();
        addFreeRunningTicks (numSamples, freeRateHz);
        return;
    }

    if (! position->getIsPlaying())
    {
        wasPlaying = false;
        addFreeRunningTicks (numSamples, freeRateHz);
        return;
    }

    if (! wasPlaying)
    {
        // The first playing block only arms the grid: its position may still be settling.
        freePhase = 0.0;
        wasPlaying = true;
        return;
    }

    const auto bpm = position->getBpm();
    const auto tempo = bpm.hasValue() && std::isfinite (*bpm) ? *bpm : 120.0;
    // The tempo is limited just as in addHostSyncedTicks, so that each part of a split host block
    // starts where the part before it ended.
    const auto blockStart = *ppq + sampleOffset * (juce::jlimit (20.0, 999.0, tempo) / (sampleRate * 60.0));
    addHostSyncedTicks (numSamples, blockStart, tempo,
                        gridLengthInQuarterNotes (syncDivision, position->getTimeSignature()));
}
