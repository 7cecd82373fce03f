#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "HostSession.h"

namespace hosttest
{
using namespace kestrune::host;

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = loadPlugin (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// An instance as a host has it right after creation: not yet activated, so layout questions reach
// the plug-in itself.
inline std::unique_ptr<juce::AudioPluginInstance> createInactive()
{
    juce::String error;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, builtBundle().getFullPathName());
    if (types.isEmpty())
        return nullptr;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

inline void set (juce::AudioPluginInstance& plugin, const char* name, const juce::String& text)
{
    ASSERT_TRUE (setParameterText (plugin, name, text)) << name;
}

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

// Runs input through the hosted plug-in in blocks; beforeBlock(index) may change parameters.
inline juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        const std::vector<int>& blockSizes,
                                        const std::function<void (int)>& beforeBlock = nullptr)
{
    auto output = input;
    juce::MidiBuffer midi;
    int start = 0;
    for (int block = 0; start < input.getNumSamples(); ++block)
    {
        if (beforeBlock)
            beforeBlock (block);
        const auto size = std::min (blockSizes[(size_t) block % blockSizes.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        plugin.processBlock (view, midi);
        start += size;
    }
    return output;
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
} // namespace hosttest
