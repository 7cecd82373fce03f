#include "FactoryPresets.h"

#include "ParameterIds.h"

namespace
{
struct PlainValue
{
    const char* id;
    float value;
};

// Every parameter's default, so that a preset stores all 45 values and not only the ones it
// changes: loading it then gives the same sound whatever was set before.
const PlainValue plainDefaults[] = {
    { ParamIds::clockMode, 0 },       { ParamIds::clockSyncDiv, 2 },    { ParamIds::clockFreeRate, 2 },
    { ParamIds::seed, 0 },            { ParamIds::hardEdges, 0 },       { ParamIds::mix, 100 },
    { ParamIds::tapeEnable, 1 },      { ParamIds::tapeProb, 25 },       { ParamIds::tapeStopProb, 10 },
    { ParamIds::tapeRamp, 150 },      { ParamIds::tapeDrop, 0 },        { ParamIds::tapeWow, 0 },
    { ParamIds::cdEnable, 1 },        { ParamIds::cdProb, 25 },         { ParamIds::cdSeverity, 0.5f },
    { ParamIds::cdSegment, 100 },     { ParamIds::vinylEnable, 1 },     { ParamIds::vinylProb, 25 },
    { ParamIds::vinylRpm, 0 },        { ParamIds::vinylPop, 50 },       { ParamIds::packetEnable, 0 },
    { ParamIds::packetLoss, 20 },     { ParamIds::packetBurst, 30 },    { ParamIds::packetConceal, 2 },
    { ParamIds::codecEnable, 0 },     { ParamIds::codecMode, 0 },       { ParamIds::codecMix, 100 },
    { ParamIds::crushEnable, 0 },     { ParamIds::crushBits, 16 },      { ParamIds::crushRate, 20000 },
    { ParamIds::crushJitter, 0 },     { ParamIds::crushEnvAmt, 0 },     { ParamIds::crushDither, 0 },
    { ParamIds::tapeHiss, 0 },        { ParamIds::vinylWear, 0 },       { ParamIds::codecNoise, 0 },
    { ParamIds::codecMains, 0 },      { ParamIds::packetComfort, 0 },   { ParamIds::vinylWarp, 0 },
    { ParamIds::codecAgc, 100 },      { ParamIds::rotEnable, 0 },       { ParamIds::rotProb, 25 },
    { ParamIds::rotDepth, 50 },       { ParamIds::rotStick, 25 },       { ParamIds::rotGarble, 25 },
};

static_assert (std::size (plainDefaults) == ParamIds::numParameters);

FactoryPreset preset (const char* name, std::initializer_list<PlainValue> changes)
{
    FactoryPreset result;
    result.name = name;

    for (const auto& value : plainDefaults)
        result.parameters[value.id] = value.value;

    for (const auto& change : changes)
    {
        // A change to an ID without a default would add a value that no parameter takes.
        jassert (result.parameters.count (change.id) == 1);
        result.parameters[change.id] = change.value;
    }

    return result;
}
} // namespace

// Choice and bool parameters are given as their index (0 off, 1 on); everything else in its own
// unit. Only the values that differ from the defaults are listed.
std::vector<FactoryPreset> createFactoryPresets()
{
    using namespace ParamIds;

    return {
        // Showcases
        preset ("Worn Cassette",
                { { clockMode, 1 }, { clockFreeRate, 1.2f }, { seed, 1111 }, { tapeProb, 45 },
                  { tapeStopProb, 12 }, { tapeRamp, 260 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 35 }, { tapeWow, 55 }, { tapeHiss, 45 } }),
        preset ("Skipping Disc",
                { { clockSyncDiv, 0 }, { seed, 2222 }, { tapeEnable, 0 }, { cdProb, 55 }, { cdSeverity, 0.8f },
                  { cdSegment, 45 }, { vinylEnable, 0 } }),
        preset ("Locked Groove",
                { { clockMode, 1 }, { clockFreeRate, 0.4f }, { seed, 3333 }, { tapeEnable, 0 },
                  { cdEnable, 0 }, { vinylProb, 40 }, { vinylPop, 70 }, { vinylWear, 55 }, { vinylWarp, 45 } }),
        preset ("Dropped Call",
                { { seed, 4444 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 }, { packetEnable, 1 },
                  { packetLoss, 65 }, { packetBurst, 65 }, { packetConceal, 1 }, { packetComfort, 45 } }),
        preset ("Cellphone 1998",
                { { clockSyncDiv, 4 }, { seed, 5555 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { packetEnable, 1 }, { packetLoss, 12 }, { packetBurst, 40 }, { codecEnable, 1 },
                  { codecMode, 1 }, { codecNoise, 40 }, { packetComfort, 35 } }),
        preset ("Eight-Bit Ruin",
                { { seed, 6666 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 }, { crushEnable, 1 },
                  { crushBits, 6 }, { crushRate, 11025 }, { crushJitter, 15 }, { crushEnvAmt, -35 },
                  { crushDither, 0.6f } }),
        preset ("Total Media Failure",
                { { clockSyncDiv, 0 }, { seed, 7777 }, { hardEdges, 1 }, { tapeProb, 60 },
                  { tapeStopProb, 25 }, { tapeRamp, 80 }, { cdProb, 50 }, { cdSeverity, 0.9f },
                  { cdSegment, 25 }, { vinylProb, 50 }, { vinylPop, 85 }, { packetEnable, 1 },
                  { packetLoss, 90 }, { packetBurst, 70 }, { packetConceal, 0 }, { codecEnable, 1 },
                  { crushEnable, 1 }, { crushBits, 4 }, { crushRate, 6000 }, { crushJitter, 40 },
                  { crushDither, 1 }, { tapeDrop, 45 }, { tapeWow, 80 }, { tapeHiss, 60 }, { vinylWear, 70 },
                  { codecNoise, 55 }, { packetComfort, 60 }, { vinylWarp, 60 }, { rotEnable, 1 },
                  { rotProb, 70 }, { rotDepth, 85 }, { rotStick, 35 }, { rotGarble, 40 } }),
        preset ("Gentle Rot",
                { { clockMode, 1 }, { clockFreeRate, 0.7f }, { seed, 8888 }, { mix, 85 }, { tapeProb, 12 },
                  { tapeStopProb, 8 }, { tapeRamp, 300 }, { cdProb, 10 }, { cdSeverity, 0.25f },
                  { cdSegment, 120 }, { vinylProb, 15 }, { vinylPop, 35 }, { tapeDrop, 20 }, { tapeWow, 25 },
                  { tapeHiss, 22 }, { vinylWear, 25 }, { vinylWarp, 20 }, { rotEnable, 1 }, { rotProb, 15 },
                  { rotDepth, 30 }, { rotStick, 20 }, { rotGarble, 20 } }),
        preset ("Corrupt Archive",
                { { clockMode, 1 }, { clockFreeRate, 3 }, { seed, 9999 }, { tapeEnable, 0 }, { cdEnable, 0 },
                  { vinylEnable, 0 }, { rotEnable, 1 }, { rotProb, 55 }, { rotDepth, 65 }, { rotStick, 30 },
                  { rotGarble, 35 } }),

        // Tape
        preset ("Warped C-90",
                { { clockMode, 1 }, { clockFreeRate, 0.8f }, { seed, 1210 }, { tapeProb, 40 },
                  { tapeStopProb, 8 }, { tapeRamp, 320 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 55 }, { tapeWow, 75 }, { tapeHiss, 50 } }),
        preset ("Basement Reel",
                { { clockMode, 1 }, { clockFreeRate, 0.4f }, { seed, 1120 }, { tapeProb, 0 },
                  { tapeStopProb, 0 }, { tapeRamp, 400 }, { cdEnable, 0 }, { vinylEnable, 0 }, { tapeWow, 22 },
                  { tapeHiss, 30 } }),
        preset ("Chewed Tape",
                { { clockSyncDiv, 1 }, { seed, 1330 }, { hardEdges, 1 }, { tapeProb, 75 },
                  { tapeStopProb, 35 }, { tapeRamp, 90 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 60 }, { tapeWow, 95 }, { tapeHiss, 65 } }),
        preset ("Dictaphone Memo",
                { { clockMode, 1 }, { clockFreeRate, 1.1f }, { seed, 1440 }, { tapeProb, 20 },
                  { tapeStopProb, 6 }, { tapeRamp, 200 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { crushEnable, 1 }, { crushBits, 10 }, { crushRate, 5000 }, { crushJitter, 8 },
                  { crushDither, 0.4f }, { tapeDrop, 30 }, { tapeWow, 45 }, { tapeHiss, 60 } }),

        // Vinyl
        preset ("Thrift-Store Turntable",
                { { clockMode, 1 }, { clockFreeRate, 0.6f }, { seed, 2140 }, { tapeEnable, 0 },
                  { cdEnable, 0 }, { vinylProb, 30 }, { vinylPop, 65 }, { vinylWear, 60 }, { vinylWarp, 40 } }),
        preset ("Dusty 45",
                { { clockSyncDiv, 4 }, { seed, 2250 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylProb, 35 },
                  { vinylRpm, 1 }, { vinylPop, 55 }, { vinylWear, 40 }, { vinylWarp, 25 } }),
        preset ("Shellac 78",
                { { clockMode, 1 }, { clockFreeRate, 1.5f }, { seed, 2360 }, { tapeEnable, 0 },
                  { cdEnable, 0 }, { vinylRpm, 2 }, { vinylPop, 80 }, { crushEnable, 1 }, { crushBits, 14 },
                  { crushRate, 4500 }, { crushEnvAmt, 30 }, { vinylWear, 75 }, { vinylWarp, 30 } }),

        // CD
        preset ("Scratched CD-R",
                { { clockSyncDiv, 3 }, { seed, 3170 }, { tapeEnable, 0 }, { cdProb, 40 },
                  { cdSeverity, 0.55f }, { cdSegment, 180 }, { vinylEnable, 0 } }),
        preset ("Stuck Disc",
                { { clockSyncDiv, 0 }, { seed, 3280 }, { hardEdges, 1 }, { tapeEnable, 0 }, { cdProb, 75 },
                  { cdSeverity, 0.95f }, { cdSegment, 25 }, { vinylEnable, 0 } }),

        // Phone & Network
        preset ("Last Voicemail",
                { { clockSyncDiv, 6 }, { seed, 4190 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { packetEnable, 1 }, { packetLoss, 18 }, { packetBurst, 55 }, { packetConceal, 3 },
                  { codecEnable, 1 }, { codecNoise, 45 }, { codecMains, 1 }, { packetComfort, 50 } }),
        preset ("Answering Machine",
                { { clockMode, 1 }, { clockFreeRate, 0.9f }, { seed, 4200 }, { tapeProb, 15 },
                  { tapeStopProb, 4 }, { tapeRamp, 260 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { codecEnable, 1 }, { tapeDrop, 30 }, { tapeWow, 50 }, { tapeHiss, 65 }, { codecNoise, 35 },
                  { codecAgc, 45 } }),
        preset ("Transatlantic Line",
                { { clockSyncDiv, 5 }, { seed, 4310 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { packetEnable, 1 }, { packetLoss, 35 }, { packetBurst, 70 }, { codecEnable, 1 },
                  { codecMode, 1 }, { codecMix, 75 }, { codecNoise, 55 }, { packetComfort, 40 },
                  { codecAgc, 80 } }),

        // Rot
        preset ("Bad Blocks",
                { { clockMode, 1 }, { clockFreeRate, 8 }, { seed, 5220 }, { tapeEnable, 0 }, { cdEnable, 0 },
                  { vinylEnable, 0 }, { rotEnable, 1 }, { rotProb, 60 }, { rotDepth, 80 }, { rotStick, 0 },
                  { rotGarble, 0 } }),
        preset ("Wrong Byte Offset",
                { { clockMode, 1 }, { clockFreeRate, 1.6f }, { seed, 5330 }, { mix, 65 }, { tapeEnable, 0 },
                  { cdEnable, 0 }, { vinylEnable, 0 }, { rotEnable, 1 }, { rotProb, 45 }, { rotStick, 0 },
                  { rotGarble, 95 } }),
        preset ("Frozen Decoder",
                { { clockSyncDiv, 0 }, { seed, 5440 }, { tapeEnable, 0 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { rotEnable, 1 }, { rotProb, 55 }, { rotDepth, 30 }, { rotStick, 90 }, { rotGarble, 0 } }),

        // Disintegration
        preset ("Disintegration Loop I",
                { { clockMode, 1 }, { clockFreeRate, 0.35f }, { seed, 6060 }, { tapeProb, 8 },
                  { tapeStopProb, 0 }, { tapeRamp, 420 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 15 }, { tapeWow, 18 }, { tapeHiss, 28 } }),
        preset ("Disintegration Loop II",
                { { clockMode, 1 }, { clockFreeRate, 0.5f }, { seed, 6060 }, { tapeProb, 20 },
                  { tapeStopProb, 4 }, { tapeRamp, 380 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 35 }, { tapeWow, 35 }, { tapeHiss, 42 }, { rotEnable, 1 }, { rotProb, 12 },
                  { rotDepth, 25 }, { rotStick, 30 }, { rotGarble, 10 } }),
        preset ("Disintegration Loop III",
                { { clockMode, 1 }, { clockFreeRate, 0.7f }, { seed, 6060 }, { tapeProb, 38 },
                  { tapeStopProb, 12 }, { tapeRamp, 300 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 60 }, { tapeWow, 55 }, { tapeHiss, 55 }, { rotEnable, 1 }, { rotProb, 30 },
                  { rotDepth, 45 }, { rotStick, 40 }, { rotGarble, 20 } }),
        preset ("Disintegration Loop IV",
                { { clockMode, 1 }, { clockFreeRate, 1 }, { seed, 6060 }, { tapeProb, 60 },
                  { tapeStopProb, 25 }, { tapeRamp, 240 }, { cdEnable, 0 }, { vinylEnable, 0 },
                  { tapeDrop, 85 }, { tapeWow, 80 }, { tapeHiss, 70 }, { rotEnable, 1 }, { rotProb, 50 },
                  { rotDepth, 60 }, { rotStick, 50 }, { rotGarble, 30 } })
    };
}

PresetCategoryList createPresetCategories (const std::vector<FactoryPreset>& presets)
{
    PresetCategoryList categories;

    for (const auto& category : factoryPresetCategories)
        for (auto index = category.firstPreset; index <= category.lastPreset; ++index)
            if (juce::isPositiveAndBelow (index, (int) presets.size()))
                categories.emplace_back (presets[(size_t) index].name, category.name);

    return categories;
}

void convertToNormalisedValues (std::vector<FactoryPreset>& presets, juce::AudioProcessorValueTreeState& state)
{
    for (auto& factoryPreset : presets)
        for (auto& [id, value] : factoryPreset.parameters)
            if (auto* parameter = state.getParameter (id))
                value = parameter->convertTo0to1 (value);
}
