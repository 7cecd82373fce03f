// A preset file as it may lie in the user's preset folder, written by anyone: loaded by name
// through the plug-in's preset library, with the migration of presets from older versions. Whatever
// the bytes, loading ends, every parameter stays in range, and a preset that loads saves back as
// a file that loads again to the same values. The render command's own checks of a preset file
// agree with the library: a file they find no fault in, the library loads, and one it refuses they
// refuse, saying why in one line; a preset they pass holds only values the library reads as the
// numbers they stand for. The library's reader of the JSON text takes and refuses it as the
// framework's JSON parser does, for the same reason, and keeps what a preset is read for of what
// that parser builds.
#include <vector>

#include "FuzzSupport.h"
#include "PresetJsonCheck.h"
#include "ParameterHost.h"
#include "PluginProcessor.h"
#include "PresetReading.h"

namespace
{
const juce::String fuzzedName { "Fuzzed" };
const juce::String copyName { "Fuzzed Copy" };

juce::File userFolderOf (const KestruneAudioProcessor& processor)
{
    return processor.presetLibrary.getPresetsDirectory().getChildFile ("User");
}

KestruneAudioProcessor& theProcessor()
{
    static auto& processor = []() -> KestruneAudioProcessor&
    {
        fuzzsupport::initialiseOnce();
        auto& instance = fuzzsupport::keep (std::make_unique<KestruneAudioProcessor>());
        instance.prepareToPlay (48000.0, 256);
        fuzzsupport::require (userFolderOf (instance).createDirectory().wasOk(), "the user preset folder can be made");
        return instance;
    }();
    return processor;
}

// The render command's reading of the same file, into a mirror of the parameters as it reads it.
void requireTheRenderCommandsChecksAgree (const juce::File& file, bool libraryLoaded)
{
    const auto problem = kestrune::host::presetFileProblem (file);
    fuzzsupport::require (problem.has_value() != libraryLoaded, "the render command refuses a preset file exactly when the library does");
    fuzzsupport::require (! problem.has_value() || (problem->isNotEmpty() && ! problem->containsAnyOf ("\r\n")),
                          "why a preset file is refused is one line");

    static auto& mirror = fuzzsupport::keep (std::make_unique<ParameterHost>());
    HalvanePresetManager library (mirror.apvts, "Halvane Kestrune");
    const auto refusal = kestrune::host::loadCheckedPreset (library, mirror.apvts, fuzzedName);
    fuzzsupport::require (! refusal.has_value() || (refusal->isNotEmpty() && ! refusal->containsAnyOf ("\r\n")), "a refusal is one line");
    fuzzsupport::require (! refusal.has_value() || ! refusal->startsWith ("cannot be used: its file") || problem.has_value(),
                          "a file refused for what it is was found unreadable by itself");
    fuzzsupport::requireParametersInRange (mirror);
}

std::vector<float> parameterValues()
{
    std::vector<float> values;

    for (auto* parameter : theProcessor().getParameters())
        values.push_back (parameter->getValue());

    return values;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    theProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = theProcessor();
    const auto file = userFolderOf (processor).getChildFile (fuzzedName + ".json");
    fuzzsupport::writeFile (file, data, size);

    // The text as the library reads it from the file.
    const auto text = juce::String::createStringFromData (data, (int) size);
    fuzzsupport::require (presetjsoncheck::differenceFromTheFramework (text).isEmpty(),
                          "the preset reader reads a text as the framework's JSON parser does");

    auto& library = processor.presetLibrary;
    const auto loaded = library.loadPresetByName (fuzzedName);
    fuzzsupport::requireParametersInRange (processor);
    fuzzsupport::requireFiniteOutput (processor);
    fuzzsupport::require (library.getPresetList().contains (fuzzedName), "a preset file in the user folder is listed");

    if (loaded)
    {
        fuzzsupport::require (library.getCurrentPresetName() == fuzzedName, "a loaded preset becomes the current one");
        const auto values = parameterValues();
        fuzzsupport::require (library.saveUserPreset (copyName), "a loaded preset can be saved again");
        fuzzsupport::require (library.loadPresetByName (copyName), "a saved preset loads");
        fuzzsupport::require (parameterValues() == values, "a saved preset loads to the values it was saved with");
    }

    fuzzsupport::require (library.loadPresetFile (file) == loaded, "loading from a file chosen in a dialog reads it alike");
    requireTheRenderCommandsChecksAgree (file, loaded);
    return 0;
}
