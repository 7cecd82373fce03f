#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <ostream>

#include "HalvanePresetManager.h"
#include "ParameterHost.h"
#include "ParameterLayout.h"
#include "TestSupport.h"

namespace juce
{
// Readable failure messages for the framework's strings.
inline void PrintTo (const String& text, std::ostream* out) { *out << text.quoted().toStdString(); }
inline void PrintTo (const StringArray& list, std::ostream* out)
{
    *out << "{ " << list.joinIntoString ("\", \"").quoted().toStdString() << " }";
}
} // namespace juce

// Collects what is written to juce::Logger while it exists.
class LogCapture : public juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::Logger* previousLogger = nullptr;
};

// Every file and folder below a root (hidden ones included) with the files' contents, to show
// that an operation wrote nothing where it should not.
using FolderSnapshot = std::map<juce::String, juce::String>;
FolderSnapshot snapshotFolder (const juce::File& root, const juce::Array<juce::File>& excludedFolders = {});

juce::File presetsFolderIn (const juce::File& home);
juce::File factoryFolderIn (const juce::File& home);
juce::File userFolderIn (const juce::File& home);

// Writes text to a file, creating its folder first.
void writeFile (const juce::File& file, const juce::String& text);

float normalisedValue (juce::AudioProcessorValueTreeState& state, const char* id);
void setNormalisedValue (juce::AudioProcessorValueTreeState& state, const char* id, float value);

// Every parameter's normalised value, keyed by ID.
std::map<juce::String, float> allNormalisedValues (juce::AudioProcessorValueTreeState& state);

// The one-line preset text {"parameters": {...}, "version": ...} for the given members.
juce::String presetText (const juce::String& parametersJson, const juce::String& version = "1.17.1");

// Makes a fresh temporary folder the working directory for its lifetime. File::getChildFile turns
// a name such as "~x.json" into a path relative to the working directory, so a name that escaped
// its preset folder would show up here.
class TemporaryWorkingDirectory
{
public:
    TemporaryWorkingDirectory();
    ~TemporaryWorkingDirectory();

    juce::File folder() const { return directory; }

private:
    juce::File previous, directory;
};

// A fresh HOME with a preset library over the 45 parameters and no preset files yet.
class PresetLibraryTest : public ::testing::Test
{
protected:
    juce::File factoryFolder() const { return factoryFolderIn (home.folder()); }
    juce::File userFolder() const { return userFolderIn (home.folder()); }

    TemporaryHome home;
    ParameterHost host;
    HalvanePresetManager library { host.apvts, "Halvane Kestrune" };
};
