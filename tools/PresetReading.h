#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HalvanePresetManager.h"

#include <optional>

namespace kestrune::host
{
// A preset file as the render command reads it: through the plug-in's own library, after checks
// the library does not make, so that a file it would apply as something else (an empty or broken
// file as nothing at all, a value "abc" as 0) is refused, saying why. Each reason follows the
// preset's shown name in the message: "preset "X" cannot be used: its file is empty".

// Why a preset file cannot be read as a preset: it is no regular file, larger than the library
// reads, empty, not JSON (at which line and column), or holds no JSON object. None for a file the
// library reads as a preset. Reads no more than the library reads.
std::optional<juce::String> presetFileProblem (const juce::File& file);

// Why a preset's stored parameters, after the migration of older presets, cannot be applied as
// they are: they name none of the plug-in's parameters, or one of them has a value that is not a
// finite number (a number, true or false, or a text that is a decimal number as a whole, as the
// library reads it). A number outside 0 to 1 is no problem: the library clamps it, for the
// plug-in as for this program.
std::optional<juce::String> presetValuesProblem (juce::AudioProcessorValueTreeState& parameters, const juce::DynamicObject& stored);

// Loads the preset of exactly this name (as the library lists it) into `library`, whose parameters
// are `parameters`, after the checks above; the reason it was refused, or none once it is loaded.
// The library's migration callback is this function's own.
std::optional<juce::String> loadCheckedPreset (HalvanePresetManager& library, juce::AudioProcessorValueTreeState& parameters,
                                               const juce::String& name);
} // namespace kestrune::host
