#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The line-codec stage. Whatever it does to the signal, its output is always latencySamples
// late: that fixed delay is the latency the plug-in reports and the dry/wet mixer compensates.
// This holds the stage's dry delay; the coders are added to it with the codec family.
class CodecStage
{
public:
    void prepare (double sampleRate, int latencySamples);
    void reset() noexcept;

    // Continues the stage's dry path from the bypass ring, oldest pending sample first.
    void loadDryDelay (const juce::AudioBuffer<float>& ring, int startIndex) noexcept;

    void processSample (float& left, float& right) noexcept
    {
        auto* delayedLeft = dryDelay.getWritePointer (0) + dryIndex;
        auto* delayedRight = dryDelay.getWritePointer (1) + dryIndex;
        std::swap (left, *delayedLeft);
        std::swap (right, *delayedRight);

        if (++dryIndex == delaySamples)
            dryIndex = 0;
    }

    double sampleRate = 48000.0;
    int delaySamples = 1;
    juce::AudioBuffer<float> dryDelay;
    int dryIndex = 0;
};
