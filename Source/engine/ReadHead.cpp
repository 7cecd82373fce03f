/*
 * Moves a fractional read position through the history and returns one stereo sample per call.
 * Catch-up yields the speed for a sample, which the read then uses to advance, after it has read.
 * Jumps, whether asked for or forced by the lag limit, replace the position at once and leave the
 * old head fading out beside it, unless hard edges are on. Prepare must come first, since it
 * derives the lag limits and fade lengths from the sample rate and the ring length.
 */
#include "ReadHead.h"

void ReadHead::prepare (double newSampleRate, const HistoryBuffer& history)
{
    sampleRate = newSampleRate;
    maxLag = (double) history.length - 0.1 * sampleRate;
    // At most half the limit, so a forced jump does not land where it would trigger again at once.
    resyncLag = std::min (0.5 * maxLag, 1.2 * sampleRate);
    catchUpSlew = 0.02 / (0.01 * sampleRate);
    catchUpDistance = 0.05 * sampleRate;
    defaultCrossfade = std::max (1, (int) (0.003 * sampleRate));
    shortCrossfade = std::max (1, (int) (0.0005 * sampleRate));
    reset();
}

void ReadHead::reset() noexcept
{
    position = 0.0;
    speed = 1.0;
    catchUpRate = 0.0;
    crossfading = false;
    crossfadeCounter = 0;
    crossfadeLength = defaultCrossfade;
    oldPosition = 0.0;
    oldSpeed = 1.0;
}

double ReadHead::catchUpSpeed (double lag, bool loopPlaying) noexcept
{
    // At live with no catch-up running nothing can change: the common case, kept cheap.
    if (loopPlaying || (lag <= 0.0 && juce::exactlyEqual (catchUpRate, 0.0)))
    {
        catchUpRate = 0.0;
        return 1.0;
    }

    // Proportional to the lag: at 48 kHz the distance is 2400 samples, so a lag of 1200 aims for
    // speed 1.01.
    const auto target = juce::jlimit (0.0, 0.02, 0.02 * lag / catchUpDistance);
    catchUpRate += juce::jlimit (-catchUpSlew, catchUpSlew, target - catchUpRate);

    // The target shrinks with the lag and would only creep towards 0; this ends the tail at
    // exactly speed 1.
    if (std::abs (catchUpRate) < 1e-9)
        catchUpRate = 0.0;

    return 1.0 + catchUpRate;
}

ReadHead::Frame ReadHead::readAndAdvance (const HistoryBuffer& history, double offset, double newSpeed,
                                          bool hardEdges, bool skipMaxLag) noexcept
{
    Frame frame;
    history.readCubicStereo (position - offset, frame.left, frame.right);
    const auto totalWritten = history.totalWritten;

    if (crossfading)
    {
        float oldLeft, oldRight;
        history.readCubicStereo (oldPosition - offset, oldLeft, oldRight);
        // Counted before use: a length of 4 gives gains 0.25, 0.5, 0.75 and 1, ending wholly on
        // the new head.
        ++crossfadeCounter;
        const auto g = (float) crossfadeCounter / (float) crossfadeLength;
        frame.left = (1.0f - g) * oldLeft + g * frame.left;
        frame.right = (1.0f - g) * oldRight + g * frame.right;
        oldPosition = std::min (oldPosition + oldSpeed, (double) totalWritten);

        if (crossfadeCounter >= crossfadeLength)
            crossfading = false;
    }

    speed = newSpeed;
    position = std::min (position + speed, (double) totalWritten);

    if (! skipMaxLag)
        applyMaxLagRule (totalWritten, hardEdges);

    return frame;
}

bool ReadHead::readsAlike (double offset, double margin) const noexcept
{
    if (juce::exactlyEqual (margin, 0.0))
        return true;

    // A rounded difference moves with the offset monotonically, so the ends of the range decide.
    const auto alike = [offset, margin] (double from)
    {
        return HistoryBuffer::readsAlike (from - (offset + margin), from - (offset - margin));
    };

    // Both heads read with the same offset, so a running fade needs both to agree.
    return alike (position) && (! crossfading || alike (oldPosition));
}

void ReadHead::applyMaxLagRule (juce::int64 totalWritten, bool hardEdges) noexcept
{
    if ((double) totalWritten - position > maxLag)
        jumpTo ((double) totalWritten - resyncLag, totalWritten, hardEdges, defaultCrossfade);
}

void ReadHead::jumpTo (double target, juce::int64 totalWritten, bool hardEdges, int crossfadeSamples) noexcept
{
    const auto newest = (double) (totalWritten - 1);
    // The lower bound wins when the two cross, so a jump never reaches the ring's oldest 0.1 s.
    target = std::max (std::min (target, newest), newest - maxLag);

    // Also keeps the fade gain from dividing by zero.
    if (crossfadeSamples < 1)
        crossfadeSamples = defaultCrossfade;

    if (hardEdges)
    {
        position = target;
        crossfading = false;
        return;
    }

    // A burst of jumps early in a crossfade keeps fading out the head that played before it.
    const bool keepRunningFade = crossfading && (double) crossfadeCounter / (double) crossfadeLength < 0.5;

    // When the fade is kept, its counter and length run on, and only the incoming head moves to
    // the new target.
    if (! keepRunningFade)
    {
        oldPosition = position;
        oldSpeed = speed;
        crossfadeLength = crossfadeSamples;
        crossfadeCounter = 0;
    }

    position = target;
    crossfading = true;
}

void ReadHead::jumpToLive (const HistoryBuffer& history, bool hardEdges) noexcept
{
    jumpTo ((double) (history.totalWritten - 1), history.totalWritten, hardEdges, defaultCrossfade);
}
