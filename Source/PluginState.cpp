#include "LanguageCodes.h"
#include "PluginProcessor.h"
#include "StateXml.h"
#include "XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
// among the first few attributes, only a few of them and only short ones (names and values of at
// most maxUnknownAttributeLength characters), and only those the next save can write as XML again
// (a name that is an XML name, a value of clean UTF-8 text).
constexpr int maxRootAttributesExamined = 64;
constexpr int maxUnknownAttributesKept = 32;
constexpr int maxUnknownAttributeLength = 1024;

// Written again, a kept attribute takes at most a space, its name (a character in at most 4 bytes
// of UTF-8), '=', two quotes and its value with every character written as a reference (at most
// "&#1114111;", 10 bytes). All of them together leave more than half of the limit a restore
// applies to the rest of the state (the settings and the parameters, a few kilobytes), so that
// whatever a restore kept, the next save restores again.
constexpr int maxUtf8BytesPerCharacter = 4;
constexpr int maxWrittenBytesPerCharacter = 10;
constexpr int maxWrittenUnknownAttributeBytes = 4 + maxUtf8BytesPerCharacter * maxUnknownAttributeLength
                                                + maxWrittenBytesPerCharacter * maxUnknownAttributeLength;
static_assert (maxUnknownAttributesKept * maxWrittenUnknownAttributeBytes <= maxStateBytes / 2);

// A preset name restored from a state is shown on the page and looked up in the preset folders:
// it must be a plain name, never a path.
constexpr int maxPresetNameLength = 255;

// Whether the value holds at most this many characters, counted without expanding it: a value far
// longer than a bound is never copied. A character may take any number of bytes in the XML (a
// reference may have leading zeros), so the bytes do not tell.
bool holdsAtMost (statexml::RawValue value, int characters)
{
    return value.characters() <= (size_t) characters;
}

constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!", as the framework frames a state's XML

// Every parameter by ID, in the code-point order of the IDs: the order a fresh state keeps.
using ParameterMap = std::map<std::string, juce::RangedAudioParameter*, std::less<>>;

ParameterMap parametersById (juce::AudioProcessor& processor)
{
    ParameterMap parameters;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.emplace (ranged->paramID.toStdString(), ranged);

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

bool isNamed (std::string_view name, const juce::Identifier& identifier)
{
    return name == identifier.getCharPointer().getAddress();
}

juce::String textOf (std::string_view bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// An attribute's value as XML reads it, copied once when it is its text as it stands.
juce::String textOf (statexml::RawValue value)
{
    return value.changes ? textOf (value.expanded()) : textOf (value.text);
}

juce::ValueTree parameterEntry (const juce::String& id, double plainValue)
{
    juce::ValueTree entry (parameterEntryType);
    entry.setProperty (parameterIdProperty, id, nullptr);
    entry.setProperty (parameterValueProperty, plainValue, nullptr);
    return entry;
}

// A state as it may be restored: the settings that were present, normalised, and a flat parameter
// tree that names every parameter exactly once with a value in its range.
struct RestoredState
{
    juce::ValueTree tree;
    std::optional<bool> tooltips;
    std::optional<int> language;
    std::optional<juce::String> presetName;
};

// What a restore takes from the XML as the reader passes it: the root's attributes and the
// parameter entries among the root's children. Nothing of it counts until the whole text has been
// read.
class StateReading : public statexml::Handler
{
public:
    StateReading (const juce::Identifier& rootType, juce::AudioProcessor& processor)
        : type (rootType.toString().toStdString()), parameters (parametersById (processor))
    {
        restored.tree = juce::ValueTree (rootType);
    }

    // Known IDs only, each once (the last entry of an ID counts, as it always has), in the order
    // they came; then every parameter the state did not name, at its default.
    RestoredState finish()
    {
        for (const auto& id : order)
            restored.tree.appendChild (parameterEntry (juce::String (id), values[id]), nullptr);

        for (const auto& [id, parameter] : parameters)
            if (values.find (id) == values.end())
                restored.tree.appendChild (parameterEntry (juce::String (id), parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);

        return std::move (restored);
    }

    // Whether the text's root is another element than the state's.
    bool hasAnotherRoot() const { return anotherRoot; }

    bool startElement (int depth, std::string_view name) override
    {
        if (depth == 1)
        {
            anotherRoot = ! statexml::equalsIgnoringAsciiCase (name, type);
            return ! anotherRoot;
        }

        // The framework's elements compare their tag names ignoring case.
        inParameterEntry = statexml::equalsIgnoringAsciiCase (name, "PARAM");
        entryId.reset();
        entryValue.reset();
        return true;
    }

    void attribute (int depth, std::string_view name, statexml::RawValue value) override
    {
        if (depth == 1)
        {
            if (rootAttributesSeen++ < maxRootAttributesExamined)
                readRootAttribute (name, value);
        }
        else if (inParameterEntry)
        {
            // The first of each name counts.
            if (name == "id" && ! entryId.has_value())
                entryId = value;
            else if (name == "value" && ! entryValue.has_value())
                entryValue = value;
        }
    }

    void endOfAttributes (int depth) override
    {
        if (depth == 2 && inParameterEntry)
            readParameterEntry();
    }

private:
    const std::string type;
    const ParameterMap parameters;
    RestoredState restored;
    int rootAttributesSeen = 0;
    bool anotherRoot = false;
    bool inParameterEntry = false;
    std::optional<statexml::RawValue> entryId, entryValue;
    std::vector<std::string> order;
    std::map<std::string, double, std::less<>> values;
    std::vector<std::string_view> keptNames;

    void readRootAttribute (std::string_view name, statexml::RawValue rawValue)
    {
        if (isNamed (name, tooltipsEnabledProperty))
        {
            if (! restored.tooltips.has_value())
            {
                restored.tooltips = static_cast<bool> (juce::var (textOf (rawValue)));
                restored.tree.setProperty (tooltipsEnabledProperty, *restored.tooltips, nullptr);
            }
        }
        else if (isNamed (name, uiLanguageProperty))
        {
            if (! restored.language.has_value())
            {
                restored.language = languageIndexFromCode (textOf (rawValue));
                restored.tree.setProperty (uiLanguageProperty, languageCodeFromIndex (*restored.language), nullptr);
            }
        }
        else if (isNamed (name, currentPresetProperty))
        {
            if (! restored.presetName.has_value())
            {
                const auto value = holdsAtMost (rawValue, maxPresetNameLength) ? textOf (rawValue) : juce::String();
                restored.presetName = isPlainPresetName (value) ? value : juce::String();
            }
        }
        else
        {
            keepUnknownAttribute (name, rawValue);
        }
    }

    // Only the names of attributes that are kept become property names (which the framework
    // keeps in its string pool); the others are compared as they are.
    void keepUnknownAttribute (std::string_view name, statexml::RawValue rawValue)
    {
        if ((int) keptNames.size() >= maxUnknownAttributesKept || name.size() > (size_t) (maxUtf8BytesPerCharacter * maxUnknownAttributeLength)
            || ! holdsAtMost (rawValue, maxUnknownAttributeLength) || std::find (keptNames.begin(), keptNames.end(), name) != keptNames.end())
            return;

        const auto nameText = textOf (name);
        const auto value = textOf (rawValue);

        if (nameText.length() <= maxUnknownAttributeLength && value.length() <= maxUnknownAttributeLength
            && xmltext::isAttributeName (nameText) && xmltext::isCleanText (value))
        {
            restored.tree.setProperty (juce::Identifier (nameText), value, nullptr);
            keptNames.push_back (name);
        }
    }

    void readParameterEntry()
    {
        const auto id = entryId.has_value() ? entryId->expanded() : std::string();
        const auto found = parameters.find (id);

        if (found == parameters.end())
            return;

        if (values.find (id) == values.end())
            order.push_back (id);

        const auto valueText = entryValue.has_value() ? textOf (*entryValue) : juce::String();
        values[id] = restoredPlainValue (*found->second, valueText);
    }
};

// The XML text of a block the framework framed: "VC2!", the text's length, the text and a zero
// byte. A length beyond the block reads the bytes present; the text ends at its first zero byte.
std::optional<std::string_view> xmlTextOf (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return std::nullopt;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return std::nullopt;

    const auto* text = bytes + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return std::string_view (text, zero != nullptr ? (size_t) (zero - text) : available);
}

// The state a block holds, or why it holds none.
struct Restore
{
    std::optional<RestoredState> state;
    juce::String refusal;
};

Restore restoredStateFrom (const void* data, int sizeInBytes, const juce::Identifier& type, juce::AudioProcessor& processor)
{
    if (data == nullptr || sizeInBytes <= 8)
        return { std::nullopt, "it is " + juce::String (juce::jmax (0, sizeInBytes)) + " bytes long, too short for a state" };

    if (sizeInBytes > maxStateBytes)
        return { std::nullopt, "it is " + juce::String (sizeInBytes) + " bytes long; a state is at most " + juce::String (maxStateBytes) };

    const auto text = xmlTextOf (data, sizeInBytes);

    if (! text.has_value())
        return { std::nullopt, "it does not start as the plug-in's state does (\"VC2!\" and the length of a text)" };

    StateReading reading (type, processor);

    // The root and its children: the parameter entries.
    if (const auto problem = statexml::read (*text, 2, reading); ! problem.empty())
        return { std::nullopt, reading.hasAnotherRoot() ? "its root element is not <" + type.toString() + ">"
                                                        : "its XML is not read: " + juce::String (problem) };

    return { reading.finish(), {} };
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
    // that is 0 or negative, text that the state reader does not read and another root; a length
    // beyond the data decodes only the bytes present. A refused block changes nothing, and the
    // log says why: the host restores its own bypass switch whatever the plug-in does, so a
    // project whose state was refused comes back with every setting at its default, which
    // nothing else would explain.
    // The live tree is replaced by a clean one built from the block, never by the block's own
    // tree: whatever the block holds, the next save writes only known parameters and settings.
    const auto [restored, refusal] = restoredStateFrom (data, sizeInBytes, apvts.state.getType(), *this);

    if (! restored.has_value())
    {
        juce::Logger::writeToLog ("[Kestrune] Saved state not restored: " + refusal);
        return;
    }

    apvts.replaceState (restored->tree);

    if (restored->tooltips.has_value())
        showTooltips.store (*restored->tooltips);

    if (restored->language.has_value())
        languageIndex.store (*restored->language);

    if (restored->presetName.has_value())
        presetLibrary.setCurrentPresetName (*restored->presetName);

    // Last, so that whoever sees the new count also sees everything restored before it.
    stateRestoreCount.fetch_add (1, std::memory_order_release);
}
