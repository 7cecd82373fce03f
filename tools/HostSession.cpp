#include "HostSession.h"
#include "MessageText.h"
#include "VST3Factory.h"

namespace kestrune::host
{
juce::File builtBundle()
{
    return juce::File (KESTRUNE_BUNDLE_PATH);
}

std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = whyBundleDoesNotLoad (bundle);
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    auto instance = createPlugin (bundle, sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

bool setParameterText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

juce::uint32 vst3ParameterIdFor (const juce::String& parameterId)
{
    juce::uint32 hash = 0;

    for (auto character : parameterId)
        hash = hash * 31u + (juce::uint32) character;

    return hash & 0x7FFFFFFFu;
}
} // namespace kestrune::host
