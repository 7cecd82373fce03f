/*
 * Helpers for preset tests: they capture log lines, record a folder's contents, build preset paths
 * and texts, and read or set parameters by ID. LogCapture and TemporaryWorkingDirectory each
 * replace a process-wide setting and put the old one back when destroyed, so overlapping instances
 * must end in reverse order of creation.
 */
#include "PresetTestSupport.h"

LogCapture::LogCapture()
    : previousLogger (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture()
{
    // Must happen before the base class is destroyed, or the framework would keep a pointer to a
    // dead logger.
    juce::Logger::setCurrentLogger (previousLogger);
}

FolderSnapshot snapshotFolder (const juce::File& root, const juce::Array<juce::File>& excludedFolders)
{
    FolderSnapshot snapshot;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        // An excluded folder is left out together with everything below it.
        const auto excluded = std::any_of (excludedFolders.begin(), excludedFolders.end(), [&] (const juce::File& folder)
                                           { return file == folder || file.isAChildOf (folder); });

        // Folders get a marker instead of contents, so a newly made empty folder also shows when
        // two snapshots are compared.
        if (! excluded)
            snapshot[file.getFullPathName()] = entry.isDirectory() ? juce::String ("<folder>") : file.loadFileAsString();
    }

    return snapshot;
}

juce::File presetsFolderIn (const juce::File& home)
{
    return home.getChildFile ("Library").getChildFile ("Halvane Kestrune").getChildFile ("Presets");
}

juce::File factoryFolderIn (const juce::File& home) { return presetsFolderIn (home).getChildFile ("Factory"); }
juce::File userFolderIn (const juce::File& home) { return presetsFolderIn (home).getChildFile ("User"); }

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

float normalisedValue (juce::AudioProcessorValueTreeState& state, const char* id)
{
    // The ID must exist: the framework returns null for an unknown one, and the result is used
    // unchecked.
    return state.getParameter (id)->getValue();
}

void setNormalisedValue (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    state.getParameter (id)->setValueNotifyingHost (value);
}

std::map<juce::String, float> allNormalisedValues (juce::AudioProcessorValueTreeState& state)
{
    std::map<juce::String, float> values;

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = ranged->getValue();

    return values;
}

juce::String presetText (const juce::String& parametersJson, const juce::String& version)
{
    // Both arguments go in unescaped, and parametersJson brings its own braces, as in {"MIX":
    // 0.5}. A test can therefore also pass malformed text on purpose.
    return "{\"parameters\": " + parametersJson + ", \"version\": \"" + version
           + "\", \"plugin\": \"Halvane Kestrune\"}";
}

TemporaryWorkingDirectory::TemporaryWorkingDirectory()
    : previous (juce::File::getCurrentWorkingDirectory()),
      directory (juce::File::createTempFile ("kestrune-cwd"))
{
    // createTempFile only picks an unused name, so the folder has to be made before it can be
    // entered.
    directory.createDirectory();
    directory.setAsCurrentWorkingDirectory();
}

TemporaryWorkingDirectory::~TemporaryWorkingDirectory()
{
    // Leave the folder before deleting it, so the process never stands in a directory that is
    // gone.
    previous.setAsCurrentWorkingDirectory();
    directory.deleteRecursively();
}
