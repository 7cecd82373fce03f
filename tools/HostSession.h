#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrune::host
{
// The bundle this build produced.
juce::File builtBundle();

// Creates the plug-in in a VST3 bundle as a host does before activating it: layout questions
// still reach the plug-in itself.
std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error);

// Loads a VST3 bundle through the framework's hosting classes, as a DAW would, and prepares it
// for stereo in and out at the given rate and block size.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error);

// A play head whose answers the caller sets; hosts report transport state through it.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

// Finds a hosted parameter by the name the host shows.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// Sets a hosted parameter from the text a user would type (a number in the parameter's unit, a
// choice's text, "1" or "0" for a switch), through the plug-in's own conversion, so the host side
// needs no copy of the parameter ranges.
bool setParameterText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text);

// The VST3 parameter ID the framework derives from a parameter's ID string.
juce::uint32 vst3ParameterIdFor (const juce::String& parameterId);
} // namespace kestrune::host
