/*
 * Connects the engine's parameter values to the state's atomics. fillFrom walks the entries table
 * and builds one ParameterValue per row, which looks up its atomic, range and default by ID. The
 * lookups by string happen here, so a later load only reads an atomic and checks its range. Until
 * fillFrom has run, the values have no atomic and must not be loaded; after that, the state has to
 * outlive them.
 */
#include "ParameterPointers.h"

ParameterValue::ParameterValue (juce::AudioProcessorValueTreeState& state, const char* id)
    : atomic (state.getRawParameterValue (id))
{
    const auto* parameter = state.getParameter (id);
    jassert (atomic != nullptr && parameter != nullptr);
    const auto& range = parameter->getNormalisableRange();
    lowest = range.start;
    highest = range.end;
    // getDefaultValue is normalised to 0..1 while the atomic holds plain units, so the default is
    // converted back: TAPE_RAMP, 20 to 500 ms, has about 0.271 here, which becomes 150.
    fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
}

const std::array<ParameterPointers::Entry, ParamIds::numParameters>& ParameterPointers::entries()
{
    using P = ParameterPointers;
    namespace id = ParamIds;
    // Built on the first call and shared from then on. A row pairing a member with another
    // parameter's ID would still compile, and the engine would read the wrong value.
    static const std::array<Entry, id::numParameters> table { {
        { &P::clockMode, id::clockMode },         { &P::clockSyncDiv, id::clockSyncDiv },
        { &P::clockFreeRate, id::clockFreeRate }, { &P::seed, id::seed },
        { &P::hardEdges, id::hardEdges },         { &P::mix, id::mix },
        { &P::tapeEnable, id::tapeEnable },       { &P::tapeProb, id::tapeProb },
        { &P::tapeStopProb, id::tapeStopProb },   { &P::tapeRamp, id::tapeRamp },
        { &P::tapeDrop, id::tapeDrop },           { &P::tapeWow, id::tapeWow },
        { &P::tapeHiss, id::tapeHiss },           { &P::cdEnable, id::cdEnable },
        { &P::cdProb, id::cdProb },               { &P::cdSeverity, id::cdSeverity },
        { &P::cdSegment, id::cdSegment },         { &P::vinylEnable, id::vinylEnable },
        { &P::vinylProb, id::vinylProb },         { &P::vinylRpm, id::vinylRpm },
        { &P::vinylPop, id::vinylPop },           { &P::vinylWear, id::vinylWear },
        { &P::vinylWarp, id::vinylWarp },         { &P::packetEnable, id::packetEnable },
        { &P::packetLoss, id::packetLoss },       { &P::packetBurst, id::packetBurst },
        { &P::packetConceal, id::packetConceal }, { &P::packetComfort, id::packetComfort },
        { &P::codecEnable, id::codecEnable },     { &P::codecMode, id::codecMode },
        { &P::codecMix, id::codecMix },           { &P::codecNoise, id::codecNoise },
        { &P::codecMains, id::codecMains },       { &P::codecAgc, id::codecAgc },
        { &P::crushEnable, id::crushEnable },     { &P::crushBits, id::crushBits },
        { &P::crushRate, id::crushRate },         { &P::crushJitter, id::crushJitter },
        { &P::crushEnvAmt, id::crushEnvAmt },     { &P::crushDither, id::crushDither },
        { &P::rotEnable, id::rotEnable },         { &P::rotProb, id::rotProb },
        { &P::rotDepth, id::rotDepth },           { &P::rotStick, id::rotStick },
        { &P::rotGarble, id::rotGarble },
    } };
    return table;
}

void ParameterPointers::fillFrom (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& entry : entries())
        this->*(entry.member) = ParameterValue (state, entry.id);
}
