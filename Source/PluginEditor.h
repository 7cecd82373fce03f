#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class KestruneAudioProcessor;

class KestruneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 900;
    static constexpr int editorHeight = 740;
    static constexpr juce::uint32 backgroundColour = 0xFFF5E6D3;

    explicit KestruneAudioProcessorEditor (KestruneAudioProcessor& owner);
    ~KestruneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    KestruneAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessorEditor)
};
