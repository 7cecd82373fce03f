/*
 * Checks what the plug-in processor tells a host about itself: its fixed answers, its buses, its
 * parameters and the channel layouts it accepts. Every test builds its own processor, so values
 * changed in one do not reach another. No audio is processed here.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

// Always gives one bus each way, the number the processor has. The framework refuses a layout with
// a different bus count before it asks the processor, which would hide the rule under test. A
// disabled set still takes its place as a bus.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// One channel, yet not equal to Set::mono(), whose single channel is the centre. It shows whether
// the rule looks at the channel's type or just counts channels.
Set leftChannelOnly()
{
    Set set;
    set.addChannel (Set::left);
    return set;
}
} // namespace

TEST (ProcessorShell, FreshProcessorReportsItsFixedAnswers)
{
    KestruneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Kestrune");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    // Index 7 lies past the single program and must get the same answer as index 0.
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.activityMask.load(), 0);
    EXPECT_FALSE (processor.showTooltips.load());
    EXPECT_EQ (processor.languageIndex.load(), 0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorShell, BusesAreNamedStereoInputAndOutput)
{
    KestruneAudioProcessor processor;
    // These two must stop the test on failure, because getBus() returns null for a missing bus and
    // is dereferenced below.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
}

TEST (ProcessorShell, EveryParameterPointerIsTheValueTheStateReports)
{
    KestruneAudioProcessor processor;
    const auto& entries = ParameterPointers::entries();
    ASSERT_EQ (entries.size(), 45u);

    std::set<juce::String> ids;
    for (const auto& entry : entries)
    {
        // A value away from the default shows which parameter the engine's value reads.
        auto& parameter = *processor.apvts.getParameter (entry.id);
        // Moves to the far end of the normalised range: a default of 0.2 goes to 1, one of 0.5
        // goes to 0. The value thus always moves by at least half the range.
        parameter.setValueNotifyingHost (parameter.getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ ((processor.params.*(entry.member)).load(), processor.apvts.getRawParameterValue (entry.id)->load()) << entry.id;
        // Equality alone would also hold if neither side had moved, so this proves the change
        // arrived. The default is converted first because the stored value is in the parameter's
        // own units, not 0 to 1.
        EXPECT_NE ((processor.params.*(entry.member)).load(), parameter.convertFrom0to1 (parameter.getDefaultValue())) << entry.id;
        ids.insert (entry.id);
    }
    // A set drops duplicates, so an ID listed twice would leave fewer than 45.
    EXPECT_EQ (ids.size(), 45u);
    // Spot checks at the first, seventh and last entry notice a change in the table's order.
    EXPECT_STREQ (entries.front().id, "CLOCK_MODE");
    EXPECT_STREQ (entries[6].id, "TAPE_ENABLE");
    EXPECT_STREQ (entries.back().id, "ROT_GARBLE");
}

TEST (ProcessorShell, LayoutRuleAcceptsOnlyMonoOrStereoWithoutDownmix)
{
    KestruneAudioProcessor processor;
    struct Case { Set input; Set output; bool accepted; };
    // Only the first three rows are accepted. Quadraphonic on both sides shows that matching input
    // and output is not enough, and the disabled rows show that neither bus may be switched off.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { leftChannelOnly(), Set::stereo(), false },
        { Set::createLCR(), Set::stereo(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::mono(), Set::createLCR(), false },
    };
    // A failed row does not end the loop; the printed index, counted from 0, tells which one it
    // was.
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (cases[i].input, cases[i].output)), cases[i].accepted)
            << "row " << i;
}
