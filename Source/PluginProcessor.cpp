/*
 * Builds the processor and answers the host's fixed questions about buses, programs, tail, MIDI
 * and editor. Construction starts with the parameter tree, because the cached parameters are
 * filled from it and the factory presets are converted against it before the preset library
 * receives them.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "PresetMigration.h"

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

KestruneAudioProcessor::KestruneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    params.fillFrom (apvts);
    presetLibrary.setMigrationCallback (migrateLegacyPreset);

    {
        auto factoryPresets = createFactoryPresets();
        presetCategories = createPresetCategories (factoryPresets);
        // Gives no result back, so the list itself is changed; it has to run before the library
        // takes the list, or plain values would be read as normalised ones.
        convertToNormalisedValues (factoryPresets, apvts);
        presetLibrary.initialiseFactoryPresets (factoryPresets);
    }
}

KestruneAudioProcessor::~KestruneAudioProcessor() = default;

const juce::String KestruneAudioProcessor::getName() const { return "Kestrune"; }

double KestruneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KestruneAudioProcessor::acceptsMidi() const { return false; }
bool KestruneAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* KestruneAudioProcessor::createEditor()
{
    return new KestruneAudioProcessorEditor (*this);
}

bool KestruneAudioProcessor::hasEditor() const { return true; }

// JUCE advises at least one program, as some hosts cope badly with none. Presets go through
// presetLibrary instead.
int KestruneAudioProcessor::getNumPrograms() { return 1; }
int KestruneAudioProcessor::getCurrentProgram() { return 0; }
void KestruneAudioProcessor::setCurrentProgram (int) {}
const juce::String KestruneAudioProcessor::getProgramName (int) { return {}; }
void KestruneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool KestruneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // A disabled bus has an empty channel set, which is neither mono nor stereo, so it is refused
    // here too.
    if (! isMonoOrStereo (input) || ! isMonoOrStereo (output))
        return false;

    // Channels 1 to 1, 2 to 2 and 1 to 2 pass; 2 to 1 is refused.
    return input == output || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneAudioProcessor();
}
