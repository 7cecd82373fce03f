#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "FactoryPresets.h"
#include "HalvanePresetManager.h"

// The page's preset functions. Apart from the grouped list and the two file dialogs each one only
// converts its argument, calls one preset-library operation and returns its result for the page.
// Message thread only.
namespace presetfunctions
{
using Arguments = juce::Array<juce::var>;
using Completion = std::function<void (juce::var)>;

juce::var savePreset (HalvanePresetManager& library, const Arguments& arguments);
juce::var loadPreset (HalvanePresetManager& library, const Arguments& arguments);
juce::var getPresetList (const HalvanePresetManager& library);
juce::var getCurrentPreset (const HalvanePresetManager& library);
juce::var selectNextPreset (HalvanePresetManager& library);
juce::var selectPreviousPreset (HalvanePresetManager& library);
juce::var deletePreset (HalvanePresetManager& library, const Arguments& arguments);
juce::var isFactoryPreset (const HalvanePresetManager& library, const Arguments& arguments);

// The presets that have files, grouped by the factory categories in their order, then every other
// listed name under "User": [{"category": ..., "presets": [...]}, ...]. Empty groups are left out.
juce::var getPresetListGrouped (const HalvanePresetManager& library, const PresetCategoryList& categories);

// {"success": success, "name": name}, what a file dialog answers.
juce::var dialogResult (bool success, const juce::String& name);

// What a preset file dialog shows.
struct ChooserRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String filePattern;
    int flags = 0;
};

using ChosenFiles = juce::Array<juce::File>;

// Opens a file dialog and, once it closes, calls onClose with the chosen files (none when the user
// cancelled). The editor opens the platform's dialog; tests put a launcher of their own in its place.
using ChooserLauncher = std::function<void (const ChooserRequest&, std::function<void (const ChosenFiles&)> onClose)>;

// Shows a juce::FileChooser (the platform's native dialog) asynchronously. The chooser stays alive
// until its answer has been handed on.
void launchNativeChooser (const ChooserRequest& request, std::function<void (const ChosenFiles&)> onClose);

// The save and load dialogs. They return at once; the page gets its answer when the dialog closes,
// and never if the owner (the editor) is gone by then, in which case nothing is saved or loaded.
void savePresetWithDialog (juce::Component& owner, HalvanePresetManager& library,
                           const ChooserLauncher& launch, Completion completion);
void loadPresetFromFile (juce::Component& owner, HalvanePresetManager& library,
                         const ChooserLauncher& launch, Completion completion);
} // namespace presetfunctions
