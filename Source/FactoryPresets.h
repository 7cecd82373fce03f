#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

// One factory preset. The map holds plain values while the list is built and normalised values
// once convertToNormalisedValues has run; a std::map keeps the IDs in code-point order, which is
// the order the preset files list them in.
struct FactoryPreset
{
    juce::String name;
    std::map<juce::String, float> parameters;
    juce::var customState;
};

// A category of the preset menu: the factory presets from firstPreset to lastPreset inclusive.
struct FactoryPresetCategory
{
    const char* name;
    int firstPreset;
    int lastPreset;
};

inline constexpr int numFactoryPresets = 28;

inline constexpr std::array<FactoryPresetCategory, 7> factoryPresetCategories { {
    { "Showcases", 0, 8 },
    { "Tape", 9, 12 },
    { "Vinyl", 13, 15 },
    { "CD", 16, 17 },
    { "Phone & Network", 18, 20 },
    { "Rot", 21, 23 },
    { "Disintegration", 24, 27 },
} };

// (factory preset name, category name), in the order of the factory list.
using PresetCategoryList = std::vector<std::pair<juce::String, juce::String>>;

// The 28 factory presets with every parameter at its plain value.
std::vector<FactoryPreset> createFactoryPresets();

PresetCategoryList createPresetCategories (const std::vector<FactoryPreset>& presets);

// Replaces each plain value by the normalised value its parameter would store for it, so that
// the files hold exactly what a host or a preset load would set.
void convertToNormalisedValues (std::vector<FactoryPreset>& presets, juce::AudioProcessorValueTreeState& state);
