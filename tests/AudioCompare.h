/*
 * Builds two-channel test buffers and checks rendered ones sample by sample, with no tolerance.
 * The comparisons read channels 0 and 1 without checking that they exist, so callers must pass at
 * least two channels.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <vector>

// Test signals and exact comparisons of rendered audio.
namespace audiotest
{
// The same seed and length give the same samples, from -1 up to but not including 1. One generator
// fills channel 0, then channel 1, so the channels differ.
inline juce::AudioBuffer<float> noise (int numSamples, int seed = 11)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// A full-scale sine on both channels at 48 kHz.
inline juce::AudioBuffer<float> sine (double frequency, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, i, (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0));
    return buffer;
}

inline juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    // A new AudioBuffer's samples are uninitialised, so the zeros have to be written.
    buffer.clear();
    return buffer;
}

// Times of the upward zero crossings of channel 0 from start on, interpolated between samples.
inline std::vector<double> upwardCrossings (const juce::AudioBuffer<float>& buffer, int start)
{
    std::vector<double> times;
    for (int i = start + 1; i < buffer.getNumSamples(); ++i)
    {
        const auto a = buffer.getSample (0, i - 1), b = buffer.getSample (0, i);
        // A sample of exactly 0 can end a crossing but not start one, so none counts twice. With
        // -0.25 at index 9 and 0.75 at index 10 the time is 9.25.
        if (a < 0.0f && b >= 0.0f)
            times.push_back (i - 1 + a / (a - b));
    }
    return times;
}

// Counts over both channels; at delay 3, output sample 5 must equal input sample 2, and output
// samples 0 to 2 must be 0.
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

// Compares bits, so 0.0 and -0.0 differ here, while firstDifference takes them as equal.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < 2; ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Returns a sample index, or -1 if nothing differs within a's length; b must be at least as long.
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (! juce::exactlyEqual (a.getSample (channel, i), b.getSample (channel, i)))
                return i;
    return -1;
}
} // namespace audiotest
