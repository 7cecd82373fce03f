#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "TemporaryHome.h"

class KestruneAudioProcessor;

// Sets a parameter by its plain value through the parameter itself, so that the value is snapped
// and skewed exactly as a host or preset would set it.
void setPlainValue (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue);

std::unique_ptr<KestruneAudioProcessor> makePreparedProcessor (double sampleRate, int blockSize);
