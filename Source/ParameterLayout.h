#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "ParameterIds.h"

// Builds the 45 host parameters in the order the host numbers them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The number a text starts with, after any spaces ("30 %" is 30, "inf" infinity), as a host's
// text-to-value call reads it; none for a text that starts with no number, "nan" included.
std::optional<double> numberAtStartOf (const juce::String& text);
