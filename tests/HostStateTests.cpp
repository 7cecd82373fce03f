#include <gtest/gtest.h>

#include "HostRender.h"

using namespace hosttest;

namespace
{
// The framework's host keeps a VST3 plug-in's state as XML holding the component's own stream in
// base64; that stream is what the plug-in wrote, with the client's private record appended.
juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stream;
    if (auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

juce::MemoryBlock withComponentStream (const juce::MemoryBlock& hostState, const juce::MemoryBlock& stream)
{
    auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioPluginInstance::copyXmlToBinary (*xml, result);
    return result;
}

juce::String text (juce::AudioPluginInstance& plugin, const char* name)
{
    return findParameter (plugin, name)->getCurrentValueAsText();
}
} // namespace

TEST (HostState, SavedAndRestoredThroughTheHostWithTheBypassRecord)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Mix", "33.3");
    set (*source, "Seed", "4321");
    set (*source, "Clock Mode", "Free");
    set (*source, "Vinyl RPM", "78");
    source->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);
    ASSERT_GT (stream.getSize(), 40u);
    EXPECT_EQ (juce::String ((const char*) stream.getData(), 4), "VC2!");
    EXPECT_EQ (juce::String ((const char*) stream.getData() + stream.getSize() - 15, 15), "JUCEPrivateData");

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (text (*restored, "Mix"), text (*source, "Mix"));
    EXPECT_EQ (text (*restored, "Seed"), "4321");
    EXPECT_EQ (text (*restored, "Clock Mode"), "Free");
    EXPECT_EQ (text (*restored, "Vinyl RPM"), "78");
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);
}

TEST (HostState, AStreamWithoutThePrivateRecordReachesThePlugInWhole)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Seed", "777");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);

    // Cut the private record off: the 8-byte length before the identifier gives its size.
    juce::int64 recordLength = 0;
    std::memcpy (&recordLength, (const char*) stream.getData() + stream.getSize() - 23, 8);
    const auto blockSize = stream.getSize() - (size_t) recordLength - 31;
    juce::MemoryBlock bare (stream.getData(), blockSize);
    EXPECT_EQ (((const char*) bare.getData())[blockSize - 1], 0);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    const auto bareState = withComponentStream (state, bare);
    restored->setStateInformation (bareState.getData(), (int) bareState.getSize());
    EXPECT_EQ (text (*restored, "Seed"), "777");
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 0.0f);
}
