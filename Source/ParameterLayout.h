#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterIds.h"

// Builds the 45 host parameters in the order the host numbers them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
