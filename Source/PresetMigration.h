#pragma once

#include <juce_core/juce_core.h>

// True for presets written before 1.7, whose VINYL_RPM still used the older two-choice scale.
bool isLegacyPresetVersion (const juce::String& version);

// Maps a legacy preset's VINYL_RPM onto the current three-choice scale, in place, before the
// preset is applied. Presets of 1.7 or later are left exactly as stored.
void migrateLegacyPreset (juce::DynamicObject& parameters, const juce::String& version);
