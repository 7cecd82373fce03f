#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

#include "ParameterIds.h"

// The engine's view of one parameter: its plain value, read from the parameter's atomic value.
// Whatever reached that value, the engine gets a finite one inside the parameter's range: NaN
// reads as the default, anything else outside the range as the nearer end.
class ParameterValue
{
public:
    ParameterValue() = default;
    explicit ParameterValue (juce::AudioProcessorValueTreeState& state, const char* id);

    float load() const noexcept
    {
        const auto value = atomic->load();

        if (value >= lowest && value <= highest)
            return value;

        return std::isnan (value) ? fallback : juce::jlimit (lowest, highest, value);
    }

private:
    std::atomic<float>* atomic = nullptr;
    float lowest = 0.0f, highest = 0.0f, fallback = 0.0f;
};

// One value per parameter, grouped by family (not in host order). The engine reads them once per
// block.
struct ParameterPointers
{
    using Value = ParameterValue;

    Value clockMode, clockSyncDiv, clockFreeRate, seed, hardEdges, mix;
    Value tapeEnable, tapeProb, tapeStopProb, tapeRamp, tapeDrop, tapeWow, tapeHiss;
    Value cdEnable, cdProb, cdSeverity, cdSegment;
    Value vinylEnable, vinylProb, vinylRpm, vinylPop, vinylWear, vinylWarp;
    Value packetEnable, packetLoss, packetBurst, packetConceal, packetComfort;
    Value codecEnable, codecMode, codecMix, codecNoise, codecMains, codecAgc;
    Value crushEnable, crushBits, crushRate, crushJitter, crushEnvAmt, crushDither;
    Value rotEnable, rotProb, rotDepth, rotStick, rotGarble;

    struct Entry
    {
        Value ParameterPointers::*member;
        const char* id;
    };

    // The order in which the processor fills the pointers.
    static const std::array<Entry, ParamIds::numParameters>& entries();

    void fillFrom (juce::AudioProcessorValueTreeState& state);
};
