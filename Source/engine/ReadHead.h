#pragma once

#include "HistoryBuffer.h"

// The moving read position into the history: follows live at speed 1, is slowed, sped up or
// made to jump by events, and finds its way back to live by catching up or jumping.
class ReadHead
{
public:
    struct Frame
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    void prepare (double sampleRate, const HistoryBuffer& history);
    void reset() noexcept;

    // The catch-up speed for a sample in which the tape transport is idle. While a loop plays
    // the head must stay put relative to live, so catch-up is suspended.
    double catchUpSpeed (double lag, bool loopPlaying) noexcept;

    // Reads this sample at position - offset (mixed with a fading old head after a soft jump),
    // then advances by speed. The maximum-lag rule is skipped while a loop holds the head.
    Frame readAndAdvance (const HistoryBuffer& history, double offset, double newSpeed,
                          bool hardEdges, bool skipMaxLag) noexcept;

    // Whether readAndAdvance reads the same for every offset within margin of this one, for this
    // head and for the one fading out.
    bool readsAlike (double offset, double margin) const noexcept;

    void jumpTo (double target, juce::int64 totalWritten, bool hardEdges, int crossfadeSamples) noexcept;
    void jumpToLive (const HistoryBuffer& history, bool hardEdges) noexcept;

    double lagBehind (const HistoryBuffer& history) const noexcept
    {
        return (double) (history.totalWritten - 1) - position;
    }

    double sampleRate = 48000.0;
    double position = 0.0;
    double speed = 1.0;
    double maxLag = 0.0;
    double resyncLag = 0.0;
    double catchUpRate = 0.0;
    double catchUpSlew = 0.0;
    double catchUpDistance = 1.0;
    bool crossfading = false;
    int crossfadeCounter = 0;
    int defaultCrossfade = 1;
    int shortCrossfade = 1;
    int crossfadeLength = 1;
    double oldPosition = 0.0;
    double oldSpeed = 1.0;

private:
    void applyMaxLagRule (juce::int64 totalWritten, bool hardEdges) noexcept;
};
