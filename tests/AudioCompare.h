#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// Test signals and exact comparisons of rendered audio.
namespace audiotest
{
inline juce::AudioBuffer<float> noise (int numSamples, int seed = 11)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

inline juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    return buffer;
}

inline int mismatchesAgainstDelayedInput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                          int delay, int from = 0)
{
    int mismatches = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < output.getNumSamples(); ++i)
        {
            const auto expected = i >= delay ? input.getSample (channel, i - delay) : 0.0f;
            if (! juce::exactlyEqual (output.getSample (channel, i), expected))
                ++mismatches;
        }
    return mismatches;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < 2; ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (! juce::exactlyEqual (a.getSample (channel, i), b.getSample (channel, i)))
                return i;
    return -1;
}
} // namespace audiotest
