#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

#include "FactoryPresets.h"

// The number a preset value stands for: numbers as they are, true and false as 1 and 0, text
// read as a number. Anything else, and any result that is not finite, has no number: a preset
// must never hand a parameter NaN or infinity.
std::optional<double> presetValueAsNumber (const juce::var& value);

// What the library reads of a preset file at most: a preset is about 2 KB with 45 parameters, so
// a larger file, or a text with more object members, is not read (or parsed).
constexpr juce::int64 maxPresetFileBytes = 1 << 20;
constexpr int maxPresetMembers = 4096;

// The number of object members in a JSON text: the colons outside strings.
int countJsonMembers (const juce::String& text);

// A preset file's text as the library reads it: only a regular file of at most maxPresetFileBytes;
// otherwise nothing, with the reason in the log.
std::optional<juce::String> readPresetText (const juce::File& file);

// The user's home folder when there is a usable one: an absolute path. With none the preset
// library has no folders, so it writes nothing, lists nothing and its operations fail.
std::optional<juce::File> usableHomeFolder();

// Factory and user presets as JSON files under $HOME/Library/<plug-in name>/Presets; with no
// usable home folder the presets folder is an empty path.
// Message thread only: every call does its file work synchronously and caches nothing.
class HalvanePresetManager
{
public:
    // Called with a preset's "parameters" as the library reads them (only the members that name one
    // of the plug-in's parameters) and its "version" text, before any value is applied.
    using MigrationCallback = std::function<void (juce::DynamicObject& parameters, const juce::String& version)>;

    HalvanePresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& pluginFolderName);

    juce::File getPresetsDirectory() const;
    juce::var createPresetData() const;
    juce::StringArray getPresetList() const;
    bool isFactoryPreset (const juce::String& name) const;

    void setMigrationCallback (MigrationCallback callback);
    void initialiseFactoryPresets (const std::vector<FactoryPreset>& presets);
    bool applyPresetData (const juce::var& data);

    bool savePresetFile (const juce::File& file);
    bool loadPresetFile (const juce::File& file);

    bool saveUserPreset (juce::String name);
    bool loadPresetByName (juce::String name);
    bool deleteUserPreset (juce::String name);

    juce::String getNextPresetName();
    juce::String getPreviousPresetName();
    juce::String getCurrentPresetName() const;

    // Only the processor's state restore sets the name without a save or load.
    void setCurrentPresetName (const juce::String& name);

    // "name" with slash, backslash and colon replaced by underscores, plus ".json".
    static juce::String sanitisePresetName (const juce::String& name);

    // The file loadPresetByName reads for a name, which need not exist: the factory preset's if
    // there is one, else the user's. None without presets folders.
    std::optional<juce::File> presetFileFor (const juce::String& name) const;

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    juce::String currentPresetName { "Default" };
    int currentIndex = -1;

public:
    // Optional extra state stored under "customState"; unset unless an owner needs it.
    std::function<juce::var()> getCustomState;
    std::function<void (const juce::var&)> setCustomState;

private:
    MigrationCallback migrateParameters;

    juce::File getFactoryDirectory() const;
    juce::File getUserDirectory() const;
    std::optional<juce::File> presetFileIn (const juce::File& folder, const juce::String& name) const;
    juce::String stepFromCurrentPreset (int direction);
    void resetParametersToDefaults();
    void applyStoredValues (const juce::DynamicObject& parameters);
    bool writePresetData (const juce::File& target, const juce::var& data) const;

    // The preset a file's text holds, as far as the library reads it: the root's "parameters"
    // with only the members that name a parameter, its "version", and its "customState" when
    // setCustomState is set (see PresetJson.h). A void value for a text that is not JSON, and
    // for one with too many members to read (with the reason in the log).
    juce::var parsePresetText (const juce::String& text, const juce::File& file) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvanePresetManager)
};
