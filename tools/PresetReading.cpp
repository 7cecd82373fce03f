#include "PresetReading.h"

#include "FileReplacement.h"
#include "MessageText.h"
#include "ParameterText.h"
#include "PresetJson.h"
#include "PresetMigration.h"
#include "SystemReason.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestrune::host
{
namespace
{
// The framework's "LINE:COLUMN: error: MESSAGE" as "line LINE, column COLUMN: MESSAGE".
juce::String parseErrorText (const juce::String& description)
{
    const auto line = description.upToFirstOccurrenceOf (":", false, false);
    const auto rest = description.fromFirstOccurrenceOf (":", false, false);
    const auto column = rest.upToFirstOccurrenceOf (":", false, false);
    const auto message = rest.fromFirstOccurrenceOf (": error: ", false, false);

    if (! line.containsOnly ("0123456789") || ! column.containsOnly ("0123456789") || message.isEmpty())
        return description;

    return "at line " + line + ", column " + column + ": " + message;
}

// A stored value as messages name it.
juce::String describedValue (const juce::var& value)
{
    if (value.isString())
        return "the text " + shownName (value.toString());
    if (value.isArray())
        return "a list";
    if (value.getDynamicObject() != nullptr)
        return "an object";
    if (value.isVoid() || value.isUndefined())
        return "null";

    return "a number beyond what a number holds";
}

// A value the library reads as the number it stands for. The library takes any text for the
// number it starts with ("abc" as 0); here a text must be a number as a whole.
bool isStoredNumber (const juce::var& value)
{
    return value.isString() ? decimalNumber (value.toString()).has_value() : presetValueAsNumber (value).has_value();
}
} // namespace

std::optional<juce::String> presetFileProblem (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "its file cannot be reached (" + systemReason (errno) + ")";

    if (const auto kind = whatIsNotRegular (info))
        return "its file is not a regular file but " + *kind;

    if (info.st_size > maxPresetFileBytes)
        return "its file is " + juce::String ((juce::int64) info.st_size) + " bytes long; a preset file holds at most "
               + juce::String (maxPresetFileBytes) + " bytes";

    const auto text = readPresetText (file);

    if (! text.has_value())
        return juce::String ("its file cannot be read");

    if (text->isEmpty())
        return juce::String ("its file is empty");

    if (text->trim().isEmpty())
        return juce::String ("its file holds nothing but white space");

    if (countJsonMembers (*text) > maxPresetMembers)
        return "its file holds more than " + juce::String (maxPresetMembers) + " members, far more than a preset has";

    // Read as the library reads it, which keeps none of the file's parts here: only whether it is
    // JSON, and what its root is.
    juce::var parsed;

    if (const auto result = presetjson::parse (*text, {}, parsed); result.failed())
        return "its file is not JSON (" + parseErrorText (result.getErrorMessage()) + ")";

    // The parser gives an object or a list: the library reads only an object.
    if (parsed.getDynamicObject() == nullptr)
        return juce::String ("its file holds a list, not a JSON object");

    return std::nullopt;
}

std::optional<juce::String> presetValuesProblem (juce::AudioProcessorValueTreeState& parameters, const juce::DynamicObject& stored)
{
    auto namesAParameter = false;

    for (const auto& member : stored.getProperties())
    {
        auto* parameter = parameters.getParameter (member.name.toString());

        if (parameter == nullptr)
            continue;

        namesAParameter = true;

        if (! isStoredNumber (member.value))
            return "cannot be used: the value of " + parameter->getName (256) + " (" + member.name.toString() + ") is "
                   + describedValue (member.value) + ", not a number";
    }

    if (! namesAParameter)
        return juce::String ("holds no parameters: its file has no \"parameters\" object that names any of the plug-in's");

    return std::nullopt;
}

std::optional<juce::String> loadCheckedPreset (HalvanePresetManager& library, juce::AudioProcessorValueTreeState& parameters,
                                               const juce::String& name)
{
    const auto file = library.presetFileFor (name);

    if (! file.has_value())
        return juce::String ("cannot be used: there is no presets folder to read it from");

    if (const auto problem = presetFileProblem (*file))
        return "cannot be used: " + *problem;

    // The library applies a file without a "parameters" object as a preset that changes nothing,
    // and calls this only where there is one.
    std::optional<juce::String> valuesProblem = presetValuesProblem (parameters, juce::DynamicObject());
    library.setMigrationCallback ([&] (juce::DynamicObject& stored, const juce::String& version)
    {
        migrateLegacyPreset (stored, version);
        valuesProblem = presetValuesProblem (parameters, stored);
    });

    if (! library.loadPresetByName (name))
        return juce::String ("cannot be used: its file cannot be read");

    return valuesProblem;
}
} // namespace kestrune::host
