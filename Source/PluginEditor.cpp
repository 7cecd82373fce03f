#include "PluginEditor.h"
#include "PluginProcessor.h"

KestruneAudioProcessorEditor::KestruneAudioProcessorEditor (KestruneAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processorRef (owner)
{
    setSize (editorWidth, editorHeight);
}

KestruneAudioProcessorEditor::~KestruneAudioProcessorEditor() = default;

void KestruneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}
