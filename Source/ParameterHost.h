#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterLayout.h"

// The 45 parameters on their own, without the engine and without the factory presets that the
// plug-in's constructor writes: the preset library can then read and write presets into them
// exactly as it does in the plug-in, for the render command and for the preset tests.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : apvts (*this, nullptr, "Parameters", createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};
