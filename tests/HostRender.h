#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "AudioCompare.h"
#include "HostSession.h"

namespace hosttest
{
using namespace kestrune::host;
using namespace audiotest;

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
    auto plugin = createPlugin (builtBundle(), 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

inline void set (juce::AudioPluginInstance& plugin, const char* name, const juce::String& text)
{
    ASSERT_TRUE (setParameterText (plugin, name, text)) << name;
}

// No clock tick may start an event of any family.
inline void withoutEvents (juce::AudioPluginInstance& plugin)
{
    for (auto* name : { "Tape Probability", "CD Probability", "Vinyl Probability" })
        set (plugin, name, "0");
}

// Runs input through the hosted plug-in in blocks; beforeBlock(index) may change parameters.
inline juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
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

// The framework's host keeps a VST3 plug-in's state as XML holding the component's own stream in
// base64; that stream is what the plug-in wrote, with the client's private record appended.
inline juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stream;
    if (auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

// The host's record with the component's stream replaced by another.
inline juce::MemoryBlock withComponentStream (const juce::MemoryBlock& hostState, const juce::MemoryBlock& stream)
{
    auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioPluginInstance::copyXmlToBinary (*xml, result);
    return result;
}

} // namespace hosttest
