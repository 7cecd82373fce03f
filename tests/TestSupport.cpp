/*
 * Sets parameters in plain units and builds processors ready for blocks.
 */
#include "TestSupport.h"

#include "PluginProcessor.h"

void setPlainValue (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    // The setter takes 0 to 1, hence the conversion.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

std::unique_ptr<KestruneAudioProcessor> makePreparedProcessor (double sampleRate, int blockSize)
{
    auto processor = std::make_unique<KestruneAudioProcessor>();
    // Stores what getSampleRate() and getBlockSize() return, before prepareToPlay may read them.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}
