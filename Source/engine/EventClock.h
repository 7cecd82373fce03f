#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Decides at which samples of a block the event scheduler runs: at a free rate, or on a musical
// grid locked to the host's transport.
class EventClock
{
public:
    enum Mode { sync = 0, free = 1 };

    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    // Empties the tick list and fills it for a block of numSamples. sampleOffset is where this
    // block starts relative to the host's play-head position (non-zero only when the frame splits
    // an oversized host block).
    void fillBlock (int numSamples, int clockMode, int syncDivision, double freeRateHz,
                    juce::AudioPlayHead* playHead, int sampleOffset = 0) noexcept;

    void addFreeRunningTicks (int numSamples, double rateHz) noexcept;
    void addHostSyncedTicks (int numSamples, double ppq, double bpm, double gridQuarterNotes) noexcept;

    static double gridLengthInQuarterNotes (int syncDivision, const juce::Optional<juce::AudioPlayHead::TimeSignature>& timeSignature) noexcept;

    std::vector<int> ticks;
    int numTicks = 0;
    double sampleRate = 48000.0;
    double freePhase = 0.0;
    bool wasPlaying = false;

private:
    void appendTick (int offset) noexcept
    {
        if (numTicks < (int) ticks.size())
            ticks[(size_t) numTicks++] = offset;
    }
};
