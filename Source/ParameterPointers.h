#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "ParameterIds.h"

// One raw pointer per parameter, grouped by family (not in host order). The engine reads the
// plain values behind them once per block.
struct ParameterPointers
{
    using Value = std::atomic<float>*;

    Value clockMode = nullptr, clockSyncDiv = nullptr, clockFreeRate = nullptr, seed = nullptr,
          hardEdges = nullptr, mix = nullptr;
    Value tapeEnable = nullptr, tapeProb = nullptr, tapeStopProb = nullptr, tapeRamp = nullptr,
          tapeDrop = nullptr, tapeWow = nullptr, tapeHiss = nullptr;
    Value cdEnable = nullptr, cdProb = nullptr, cdSeverity = nullptr, cdSegment = nullptr;
    Value vinylEnable = nullptr, vinylProb = nullptr, vinylRpm = nullptr, vinylPop = nullptr,
          vinylWear = nullptr, vinylWarp = nullptr;
    Value packetEnable = nullptr, packetLoss = nullptr, packetBurst = nullptr, packetConceal = nullptr,
          packetComfort = nullptr;
    Value codecEnable = nullptr, codecMode = nullptr, codecMix = nullptr, codecNoise = nullptr,
          codecMains = nullptr, codecAgc = nullptr;
    Value crushEnable = nullptr, crushBits = nullptr, crushRate = nullptr, crushJitter = nullptr,
          crushEnvAmt = nullptr, crushDither = nullptr;
    Value rotEnable = nullptr, rotProb = nullptr, rotDepth = nullptr, rotStick = nullptr,
          rotGarble = nullptr;

    struct Entry
    {
        Value ParameterPointers::*member;
        const char* id;
    };

    // The order in which the processor fills the pointers.
    static const std::array<Entry, ParamIds::numParameters>& entries();

    void fillFrom (juce::AudioProcessorValueTreeState& state);
};
