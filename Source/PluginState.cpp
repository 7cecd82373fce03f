#include "LanguageCodes.h"
#include "PluginProcessor.h"
#include "XmlText.h"

#include <cmath>
#include <map>
#include <optional>

namespace
{
const juce::Identifier tooltipsEnabledProperty { "tooltipsEnabled" };
const juce::Identifier uiLanguageProperty { "uiLanguage" };
const juce::Identifier currentPresetProperty { "currentPreset" };
const juce::Identifier parameterEntryType { "PARAM" };
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

// A saved state is about 10 KB. A block far beyond that is no state of ours and is refused
// before anything of it is parsed.
constexpr int maxStateBytes = 1 << 20;

// Root attributes other than the settings are kept for whoever wrote them, within bounds: only
// among the first few attributes, only a few of them and only short ones, and only those the
// next save can write as XML again (a name that is an XML name, a value of clean UTF-8 text).
constexpr int maxRootAttributesExamined = 64;
constexpr int maxUnknownAttributesKept = 32;
constexpr int maxUnknownAttributeLength = 1024;

// A preset name restored from a state is shown on the page and looked up in the preset folders:
// it must be a plain name, never a path.
constexpr int maxPresetNameLength = 255;

using ParameterMap = std::map<juce::String, juce::RangedAudioParameter*>;

// Every parameter by ID, in the code-point order of the IDs: the order a fresh state keeps.
ParameterMap parametersById (juce::AudioProcessor& processor)
{
    ParameterMap parameters;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.emplace (ranged->paramID, ranged);

    return parameters;
}

// The number the whole text stands for, when it is one and finite.
std::optional<double> finiteNumberFrom (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto position = trimmed.getCharPointer();
    const auto first = *position;

    if (! (juce::CharacterFunctions::isDigit (first) || first == '-' || first == '+' || first == '.'))
        return std::nullopt;

    const auto number = juce::CharacterFunctions::readDoubleValue (position);

    if (! position.isEmpty() || ! std::isfinite (number))
        return std::nullopt;

    return number;
}

// The stored plain value, clamped to the parameter's range; its default when it is no number.
double restoredPlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto& range = parameter.getNormalisableRange();

    if (const auto number = finiteNumberFrom (text))
        return juce::jlimit ((double) range.start, (double) range.end, *number);

    return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
}

bool isPlainPresetName (const juce::String& name)
{
    return name.isNotEmpty() && name.length() <= maxPresetNameLength && name != "." && name != ".."
           && ! name.containsAnyOf ("/\\:") && xmltext::isCleanText (name);
}

juce::ValueTree parameterEntry (const juce::String& id, double plainValue)
{
    juce::ValueTree entry (parameterEntryType);
    entry.setProperty (parameterIdProperty, id, nullptr);
    entry.setProperty (parameterValueProperty, plainValue, nullptr);
    return entry;
}

// A state as it may be restored: the settings that were present, normalised, and a flat
// parameter tree that names every parameter exactly once with a value in its range.
struct RestoredState
{
    juce::ValueTree tree;
    std::optional<bool> tooltips;
    std::optional<int> language;
    std::optional<juce::String> presetName;
};

void readRootAttributes (const juce::XmlElement& xml, RestoredState& restored)
{
    auto unknownKept = 0;
    const auto examined = juce::jmin (xml.getNumAttributes(), maxRootAttributesExamined);

    for (int index = 0; index < examined; ++index)
    {
        const auto name = xml.getAttributeName (index);
        const auto value = xml.getAttributeValue (index);

        if (name == tooltipsEnabledProperty.toString())
        {
            if (! restored.tooltips.has_value())
            {
                restored.tooltips = static_cast<bool> (juce::var (value));
                restored.tree.setProperty (tooltipsEnabledProperty, *restored.tooltips, nullptr);
            }
        }
        else if (name == uiLanguageProperty.toString())
        {
            if (! restored.language.has_value())
            {
                restored.language = languageIndexFromCode (value);
                restored.tree.setProperty (uiLanguageProperty, languageCodeFromIndex (*restored.language), nullptr);
            }
        }
        else if (name == currentPresetProperty.toString())
        {
            if (! restored.presetName.has_value())
                restored.presetName = isPlainPresetName (value) ? value : juce::String();
        }
        else if (unknownKept < maxUnknownAttributesKept && value.length() <= maxUnknownAttributeLength
                 && xmltext::isAttributeName (name) && xmltext::isCleanText (value) && ! restored.tree.hasProperty (name))
        {
            restored.tree.setProperty (name, value, nullptr);
            ++unknownKept;
        }
    }
}

// Known IDs only, each once (the last entry of an ID counts, as it always has), in the order
// they came; then every parameter the state did not name, at its default.
void readParameterEntries (const juce::XmlElement& xml, const ParameterMap& parameters, juce::ValueTree& tree)
{
    juce::StringArray order;
    std::map<juce::String, double> values;

    for (const auto* child : xml.getChildIterator())
    {
        if (! child->hasTagName (parameterEntryType.toString()))
            continue;

        const auto id = child->getStringAttribute (parameterIdProperty.toString());
        const auto found = parameters.find (id);

        if (found == parameters.end())
            continue;

        if (values.find (id) == values.end())
            order.add (id);

        values[id] = restoredPlainValue (*found->second, child->getStringAttribute (parameterValueProperty.toString()));
    }

    for (const auto& id : order)
        tree.appendChild (parameterEntry (id, values[id]), nullptr);

    for (const auto& [id, parameter] : parameters)
        if (values.find (id) == values.end())
            tree.appendChild (parameterEntry (id, parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);
}

RestoredState restoredStateFrom (const juce::XmlElement& xml, const juce::Identifier& type, juce::AudioProcessor& processor)
{
    RestoredState restored { juce::ValueTree (type), {}, {}, {} };
    readRootAttributes (xml, restored);
    readParameterEntries (xml, parametersById (processor), restored.tree);
    return restored;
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
    // A name that XML cannot carry (a file named with control characters, say) is not saved:
    // the state must stay well-formed, and a restore would not take such a name anyway.
    const auto presetName = presetLibrary.getCurrentPresetName();
    state.setProperty (currentPresetProperty, xmltext::isCleanText (presetName) ? presetName : juce::String(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KestruneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Refuses blocks of 8 bytes or less or beyond the size bound, a wrong magic, a length field
    // that is 0 or negative and text that is not XML (nested too deeply counts as not XML); a
    // length beyond the data decodes only the bytes present.
    if (data == nullptr || sizeInBytes > maxStateBytes)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    // The live tree is replaced by a clean one built from the block, never by the block's own
    // tree: whatever the block holds, the next save writes only known parameters and settings.
    const auto restored = restoredStateFrom (*xml, apvts.state.getType(), *this);
    apvts.replaceState (restored.tree);

    if (restored.tooltips.has_value())
        showTooltips.store (*restored.tooltips);

    if (restored.language.has_value())
        languageIndex.store (*restored.language);

    if (restored.presetName.has_value())
        presetLibrary.setCurrentPresetName (*restored.presetName);

    // Last, so that whoever sees the new count also sees everything restored before it.
    stateRestoreCount.fetch_add (1, std::memory_order_release);
}
