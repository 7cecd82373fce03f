#include "LanguageCodes.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier tooltipsEnabledProperty { "tooltipsEnabled" };
const juce::Identifier uiLanguageProperty { "uiLanguage" };
const juce::Identifier currentPresetProperty { "currentPreset" };
const juce::Identifier parameterEntryType { "PARAM" };
const juce::Identifier parameterValueProperty { "value" };

// The framework would hand a "nan" from a damaged block straight to its parameter. Dropping the
// entry makes the restore treat it like a missing one: the framework gives that parameter its
// default, as a preset load does for a value that is no number.
void removeEntriesWithoutFiniteValue (juce::ValueTree& state)
{
    for (auto index = state.getNumChildren(); --index >= 0;)
    {
        const auto entry = state.getChild (index);

        if (entry.hasType (parameterEntryType) && entry.hasProperty (parameterValueProperty)
            && ! std::isfinite (static_cast<double> (entry.getProperty (parameterValueProperty))))
            state.removeChild (index, nullptr);
    }
}
} // namespace

int languageIndexFromCode (const juce::String& code)
{
    if (code == "fr")
        return 1;

    if (code == "zh-Hans")
        return 2;

    return 0;
}

juce::String languageCodeFromIndex (int index)
{
    switch (index)
    {
        case 1:  return "fr";
        case 2:  return "zh-Hans";
        default: return "en";
    }
}

void KestruneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The settings go on the copy only: the live tree must not carry the preset name, which a
    // restore removes from it again.
    auto state = apvts.copyState();
    state.setProperty (tooltipsEnabledProperty, showTooltips.load(), nullptr);
    state.setProperty (uiLanguageProperty, languageCodeFromIndex (languageIndex.load()), nullptr);
    state.setProperty (currentPresetProperty, presetLibrary.getCurrentPresetName(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KestruneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Refuses blocks of 8 bytes or less, a wrong magic, a length field that is 0 or negative
    // and text that is not XML; a length beyond the data decodes only the bytes present.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    removeEntriesWithoutFiniteValue (restored);
    apvts.replaceState (restored);

    auto& live = apvts.state;

    if (const auto tooltips = live.getProperty (tooltipsEnabledProperty); ! tooltips.isVoid())
        showTooltips.store (static_cast<bool> (tooltips));

    if (const auto language = live.getProperty (uiLanguageProperty); ! language.isVoid())
        languageIndex.store (languageIndexFromCode (language.toString()));

    if (const auto presetName = live.getProperty (currentPresetProperty); ! presetName.isVoid())
    {
        presetLibrary.setCurrentPresetName (presetName.toString());
        live.removeProperty (currentPresetProperty, nullptr);
    }

    // Last, so that whoever sees the new count also sees everything restored before it.
    stateRestoreCount.fetch_add (1, std::memory_order_release);
}
