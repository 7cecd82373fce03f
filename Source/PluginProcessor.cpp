#include "PluginProcessor.h"
#include "PluginEditor.h"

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
}

KestruneAudioProcessor::~KestruneAudioProcessor() = default;

const juce::String KestruneAudioProcessor::getName() const { return "Kestrune"; }

void KestruneAudioProcessor::prepareToPlay (double, int) {}

void KestruneAudioProcessor::releaseResources() {}

void KestruneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, buffer.getNumSamples());
}

void KestruneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, buffer.getNumSamples());
}

double KestruneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KestruneAudioProcessor::acceptsMidi() const { return false; }
bool KestruneAudioProcessor::producesMidi() const { return false; }
void KestruneAudioProcessor::reset() {}

juce::AudioProcessorEditor* KestruneAudioProcessor::createEditor()
{
    return new KestruneAudioProcessorEditor (*this);
}

bool KestruneAudioProcessor::hasEditor() const { return true; }

int KestruneAudioProcessor::getNumPrograms() { return 1; }
int KestruneAudioProcessor::getCurrentProgram() { return 0; }
void KestruneAudioProcessor::setCurrentProgram (int) {}
const juce::String KestruneAudioProcessor::getProgramName (int) { return {}; }
void KestruneAudioProcessor::changeProgramName (int, const juce::String&) {}

void KestruneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KestruneAudioProcessor::setStateInformation (const void*, int) {}

bool KestruneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (! isMonoOrStereo (input) || ! isMonoOrStereo (output))
        return false;

    return input == output || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneAudioProcessor();
}
