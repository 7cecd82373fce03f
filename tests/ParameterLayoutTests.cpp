/*
 * Checks the plug-in's parameters as a host meets them: order, names, defaults, kinds, ranges, and
 * the values that typed texts give. The hostOrder table fixes the layout, and the text tests walk
 * it again so that they reach each parameter in it. Values pass between the plain scale (such as
 * 30 %) and the normalised scale of 0 to 1 through the parameter's own conversions, which snap to
 * the step and clamp to the range. The text tests turn a text into a normalised value and convert
 * that back to plain before comparing it with a table, or compare it directly with the normalised
 * default.
 */
#include <gtest/gtest.h>

#include "ParameterLayout.h"
#include "PluginProcessor.h"

namespace
{
// One expected parameter. Its position in hostOrder is the index at which the host must find it,
// so a row inserted in the middle moves every later one.
struct ParameterRow
{
    const char* id;
    const char* name;
    // On the plain scale: an index for a choice, 0 or 1 for a switch. CLOCK_SYNC_DIV's 2 is
    // therefore the third text, "1/8".
    float defaultPlain;
    const char* label;
};

// The host order with display names, plain defaults and unit labels.
const ParameterRow hostOrder[] = {
    { "CLOCK_MODE", "Clock Mode", 0, "" },           { "CLOCK_SYNC_DIV", "Clock Division", 2, "" },
    { "CLOCK_FREE_RATE", "Clock Rate", 2, "Hz" },    { "SEED", "Seed", 0, "" },
    { "HARD_EDGES", "Hard Edges", 0, "" },           { "MIX", "Mix", 100, "%" },
    { "TAPE_ENABLE", "Tape Enable", 1, "" },         { "TAPE_PROB", "Tape Probability", 25, "%" },
    { "TAPE_STOP_PROB", "Tape-Stop Share", 10, "%" },{ "TAPE_RAMP", "Tape Ramp", 150, "ms" },
    { "CD_ENABLE", "CD Enable", 1, "" },             { "CD_PROB", "CD Probability", 25, "%" },
    { "CD_SEVERITY", "CD Severity", 0.5f, "" },      { "CD_SEGMENT", "CD Segment", 100, "ms" },
    { "VINYL_ENABLE", "Vinyl Enable", 1, "" },       { "VINYL_PROB", "Vinyl Probability", 25, "%" },
    { "VINYL_RPM", "Vinyl RPM", 0, "" },             { "VINYL_POP", "Vinyl Pop", 50, "%" },
    { "PACKET_ENABLE", "Packet Enable", 0, "" },     { "PACKET_LOSS", "Packet Loss", 20, "%" },
    { "PACKET_BURST", "Packet Burstiness", 30, "%" },{ "PACKET_CONCEAL", "Concealment", 2, "" },
    { "CODEC_ENABLE", "Codec Enable", 0, "" },       { "CODEC_MODE", "Codec Mode", 0, "" },
    { "CODEC_MIX", "Codec Mix", 100, "%" },          { "CRUSH_ENABLE", "Crush Enable", 0, "" },
    { "CRUSH_BITS", "Crush Bits", 16, "bits" },      { "CRUSH_RATE", "Crush Rate", 20000, "Hz" },
    { "CRUSH_JITTER", "Crush Jitter", 0, "%" },      { "CRUSH_ENV_AMT", "Crush Env Amount", 0, "%" },
    { "CRUSH_DITHER", "Crush Dither", 0, "LSB" },    { "TAPE_DROP", "Tape Dropout Share", 0, "%" },
    { "TAPE_WOW", "Tape Wow/Flutter", 0, "%" },      { "TAPE_HISS", "Tape Hiss", 0, "%" },
    { "VINYL_WEAR", "Vinyl Wear", 0, "%" },          { "CODEC_NOISE", "Line Noise", 0, "%" },
    { "CODEC_MAINS", "Mains Frequency", 0, "" },     { "PACKET_COMFORT", "Comfort Noise", 0, "%" },
    { "VINYL_WARP", "Vinyl Warp", 0, "%" },          { "CODEC_AGC", "Codec AGC", 100, "%" },
    { "ROT_ENABLE", "Rot Enable", 0, "" },           { "ROT_PROB", "Rot Probability", 25, "%" },
    { "ROT_DEPTH", "Rot Depth", 50, "%" },           { "ROT_STICK", "Rot Sticky Share", 25, "%" },
    { "ROT_GARBLE", "Rot Garble Share", 25, "%" },
};

// GoogleTest builds a new fixture for each test, so every test starts from a newly constructed
// processor and none sees values left by another.
class ParameterLayoutTest : public testing::Test
{
protected:
    KestruneAudioProcessor processor;

    // The id must exist: getParameter returns null for an unknown one, and the result is
    // dereferenced unchecked.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float normalised (const char* id, float plain) { return param (id).convertTo0to1 (plain); }
    // Goes to the normalised scale and back, which leaves the nearest legal value: 33.33 for MIX
    // becomes 0.333 and returns as 33.3.
    float snapped (const char* id, float plain) { return param (id).convertFrom0to1 (normalised (id, plain)); }
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesTheParametersInTableOrderWithNamesDefaultsAndLabels)
{
    const auto& parameters = processor.getParameters();
    // Fatal on purpose, because the loop uses the same index for both lists and would read past
    // the end of hostOrder if the processor had more parameters.
    ASSERT_EQ (parameters.size(), (int) std::size (hostOrder));

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& row = hostOrder[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        // The parameter holds its default normalised, so it is converted before the comparison.
        // The next check reads the plain value that the parameter tree keeps for the same id,
        // which must start at the same default.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultPlain);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultPlain);
    }
}

TEST_F (ParameterLayoutTest, ChoiceTextsAreInIndexOrder)
{
    // A choice's value is the index of its text, so reordering a list would change what an
    // existing value means even though the texts stayed the same.
    const std::pair<const char*, juce::StringArray> choices[] = {
        { "CLOCK_MODE", { "Sync", "Free" } },
        { "CLOCK_SYNC_DIV", { "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2", "1 bar" } },
        { "VINYL_RPM", { "33 1/3", "45", "78" } },
        { "PACKET_CONCEAL", { "Silence", "Repeat", "Decay", "Substitute" } },
        { "CODEC_MODE", { "Mu-law", "GSM" } },
        { "CODEC_MAINS", { "50 Hz", "60 Hz" } },
    };

    for (const auto& [id, texts] : choices)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, texts) << id;
    }
}

TEST_F (ParameterLayoutTest, KindsMatchTheTable)
{
    // A float parameter running from 0 to 1 could show the same default as a switch, so the kind
    // is checked by its class.
    const char* bools[] = { "HARD_EDGES", "TAPE_ENABLE", "CD_ENABLE", "VINYL_ENABLE", "PACKET_ENABLE",
                            "CODEC_ENABLE", "CRUSH_ENABLE", "ROT_ENABLE" };
    for (auto* id : bools)
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (id)), nullptr) << id;

    auto* seed = dynamic_cast<juce::AudioParameterInt*> (&param ("SEED"));
    ASSERT_NE (seed, nullptr);
    EXPECT_EQ (seed->getRange().getStart(), 0);
    EXPECT_EQ (seed->getRange().getEnd(), 9999);
}

TEST_F (ParameterLayoutTest, SkewedRangesPutTheirCentreInTheMiddle)
{
    // The skew is the exponent that brings the centre to 0.5. For the clock rate, with a range of
    // 0.1 to 20 and a centre of 1.414, the proportion is 1.314 / 19.9 = 0.06603, and ln 0.5 / ln
    // 0.06603 gives about 0.25505.
    EXPECT_FLOAT_EQ (param ("CLOCK_FREE_RATE").getNormalisableRange().skew, 0.2550545f);
    EXPECT_FLOAT_EQ (param ("CRUSH_RATE").getNormalisableRange().skew, 0.3480813f);

    struct Case { const char* id; float plain; float expectedNormalised; float tolerance; };
    // Choices are spread evenly by index: 2 of 0 to 6 is a third, 2 of 0 to 3 is two thirds. A
    // clock rate of 2 gives (1.9 / 19.9) to the power 0.25505, about 0.5493. The range ends must
    // come out exactly, hence their tolerance of 0.
    const Case cases[] = {
        { "CLOCK_FREE_RATE", 1.414f, 0.49961f, 1e-5f }, // snapped to 1.41 before it is normalised
        { "CLOCK_FREE_RATE", 2.0f, 0.549312f, 1e-5f },
        { "CLOCK_FREE_RATE", 0.1f, 0.0f, 0.0f },     { "CLOCK_FREE_RATE", 20.0f, 1.0f, 0.0f },
        { "CRUSH_RATE", 3162.0f, 0.5f, 1e-6f },      { "CRUSH_RATE", 20000.0f, 1.0f, 0.0f },
        { "CRUSH_RATE", 11025.0f, 0.806825f, 1e-5f },
        { "CLOCK_SYNC_DIV", 2.0f, 1.0f / 3.0f, 1e-7f }, { "PACKET_CONCEAL", 2.0f, 2.0f / 3.0f, 1e-7f },
        { "SEED", 9999.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (normalised (c.id, c.plain), c.expectedNormalised, c.tolerance) << c.id << " " << c.plain;

    EXPECT_NEAR (param ("CLOCK_FREE_RATE").convertFrom0to1 (0.5f), 1.41f, 1e-5f); // snapped to the 0.01 step

    // A copy, so the parameter keeps its own step. Calling the range's conversions instead of the
    // parameter's leaves out the snapping, and the centre of 1.414 then maps to 0.5 and back
    // without being rounded to 1.41.
    auto bareRange = param ("CLOCK_FREE_RATE").getNormalisableRange();
    bareRange.interval = 0.0f;
    EXPECT_NEAR (bareRange.convertTo0to1 (1.414f), 0.5f, 1e-6f);
    EXPECT_NEAR (bareRange.convertFrom0to1 (0.5f), 1.414f, 1e-5f);
}

TEST_F (ParameterLayoutTest, PlainValuesSnapToTheStepAndClampToTheRange)
{
    struct Case { const char* id; float plain; float expected; };
    // The first row of cases shows rounding to steps of 0.1 and 1, the second shows values beyond
    // either end stopping there, including a range whose lower end is negative.
    const Case cases[] = {
        { "MIX", 33.33f, 33.3f },         { "CRUSH_RATE", 4500.4f, 4500.0f },
        { "MIX", 150.0f, 100.0f },        { "CRUSH_ENV_AMT", -150.0f, -100.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (snapped (c.id, c.plain), c.expected, 1e-3f) << c.id;
}

// A host's generic editor sends whatever the user typed. A number counts (the unit may follow it),
// infinity reaches the nearer end of the range, and a text that is no number (and names no
// choice or switch state) means the default, for every kind of parameter: never NaN, which would
// pass straight through to every output sample, nor the first choice or off.
TEST_F (ParameterLayoutTest, EveryTextGivesAFiniteValueAndTextThatIsNoNumberGivesTheDefault)
{
    // The last literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, so the 5 would otherwise become part of the escape. Its bytes beyond ASCII are also
    // why the loop builds the text with fromUTF8.
    const char* noNumbers[] = { "nan", "NaN", "-nan", "+nan", "nan(0x1)", "", "   ", "abc", "-", "+", ".", "e5", "%", "\xE2\x88\x92" "5" };

    for (const auto& row : hostOrder)
    {
        auto& parameter = param (row.id);
        SCOPED_TRACE (row.id);
        // The call through the base class is virtual, so each kind of parameter still reads the
        // text with its own override.
        const auto& asHostSeesIt = static_cast<juce::AudioProcessorParameter&> (parameter);

        for (const auto* text : noNumbers)
        {
            const auto value = asHostSeesIt.getValueForText (juce::String::fromUTF8 (text));
            EXPECT_TRUE (std::isfinite (value)) << text;
            EXPECT_EQ (value, parameter.getDefaultValue()) << text;
        }

        // Only the range is checked here, since the result depends on the kind: a number goes to
        // one end, while a choice has no such text and takes its default. NaN would fail too, as
        // every comparison with it is false.
        for (const auto* text : { "inf", "infinity", "1e999", "-inf", "-1e999" })
        {
            const auto value = asHostSeesIt.getValueForText (text);
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << text;
        }
    }

    struct Case { const char* id; const char* text; float plain; };
    // MIX defaults to 100, so "-inf" giving 0 is the row that tells the nearer end of the range
    // from the default.
    const Case numbers[] = {
        { "MIX", "30", 30.0f },           { "MIX", " 30 %", 30.0f },        { "MIX", "33.33", 33.3f },
        { "MIX", "inf", 100.0f },         { "MIX", "-inf", 0.0f },          { "CRUSH_RATE", "4500.4 Hz", 4500.0f },
        { "CRUSH_BITS", "1e999", 16.0f }, { "CRUSH_ENV_AMT", "-50", -50.0f }, { "CD_SEVERITY", ".85", 0.85f },
    };

    for (const auto& c : numbers)
        EXPECT_NEAR (param (c.id).convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (param (c.id)).getValueForText (c.text)),
                     c.plain, 1e-3f) << c.id << " " << c.text;
}

// Choices are named by their texts in any case and with spaces around; a switch takes on/off,
// yes/no, true/false, or a number read as the engine reads the switch (on above 0.5, an exponent
// honoured); Seed takes a number with its exponent, rounded, and beyond its range at the nearer
// end. Anything else means the default.
TEST_F (ParameterLayoutTest, ChoiceSwitchAndWholeNumberTextsReadNamesAndNumbersAsTheEngineDoes)
{
    struct Case { const char* id; const char* text; float plain; };
    // A number is not taken as a choice's index: "0" for PACKET_CONCEAL gives the default 2, while
    // "45" for VINYL_RPM gives 1 because it is that choice's text. TAPE_ENABLE defaults to on and
    // HARD_EDGES to off, so "maybe" giving 1 and 0 shows that the default is used and not a fixed
    // state. "2147483648" is one more than a 32-bit int holds and must still end at 9999.
    const Case cases[] = {
        { "CLOCK_SYNC_DIV", "", 2 },         { "CLOCK_SYNC_DIV", "NaN Hz", 2 },  { "CLOCK_SYNC_DIV", "1/4", 4 },
        { "CLOCK_SYNC_DIV", " 1 BAR ", 6 },  { "CLOCK_SYNC_DIV", "1/8t", 1 },    { "CLOCK_SYNC_DIV", "7", 2 },
        { "PACKET_CONCEAL", "nan", 2 },      { "PACKET_CONCEAL", "substitute", 3 }, { "PACKET_CONCEAL", "Repeat ", 1 },
        { "PACKET_CONCEAL", "0", 2 },        { "CODEC_MODE", "gsm", 1 },        { "CODEC_MODE", "MU-LAW", 0 },
        { "CODEC_MODE", "", 0 },             { "VINYL_RPM", "45", 1 },          { "VINYL_RPM", " 78 ", 2 },
        { "VINYL_RPM", "33 1/3", 0 },        { "VINYL_RPM", "46", 0 },          { "CODEC_MAINS", "60 hz", 1 },
        { "CLOCK_MODE", "FREE", 1 },         { "CLOCK_MODE", "1", 0 },
        { "TAPE_ENABLE", "", 1 },            { "TAPE_ENABLE", "maybe", 1 },     { "TAPE_ENABLE", "nan", 1 },
        { "TAPE_ENABLE", "On ", 1 },         { "TAPE_ENABLE", " OFF", 0 },      { "TAPE_ENABLE", "No", 0 },
        { "TAPE_ENABLE", "-1", 0 },          { "TAPE_ENABLE", "1e-400", 0 },    { "TAPE_ENABLE", ".5e1", 1 },
        { "TAPE_ENABLE", "0.5", 0 },         { "TAPE_ENABLE", "0.51", 1 },      { "TAPE_ENABLE", "-inf", 0 },
        { "HARD_EDGES", "", 0 },             { "HARD_EDGES", "maybe", 0 },      { "HARD_EDGES", "true", 1 },
        { "HARD_EDGES", "Yes", 1 },          { "HARD_EDGES", "2", 1 },          { "HARD_EDGES", "inf", 1 },
        { "SEED", "5e3", 5000 },             { "SEED", "1e999", 9999 },         { "SEED", "2147483648", 9999 },
        { "SEED", "-1", 0 },                 { "SEED", "-1e999", 0 },           { "SEED", "12.4", 12 },
        { "SEED", "12.6", 13 },              { "SEED", " 42 ", 42 },            { "SEED", "", 0 },
        { "SEED", "nan", 0 },                { "SEED", "abc", 0 },              { "SEED", "1e-400", 0 },
    };

    for (const auto& c : cases)
    {
        auto& parameter = param (c.id);
        const auto value = static_cast<juce::AudioProcessorParameter&> (parameter).getValueForText (c.text);
        // Exact equality works because converting back snaps these parameters to whole numbers.
        EXPECT_EQ (parameter.convertFrom0to1 (value), c.plain) << c.id << " \"" << c.text << "\"";
    }

    // Every text a discrete parameter shows reads back as its own value.
    for (const auto& row : hostOrder)
    {
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (param (row.id));

        if (! parameter.isDiscrete())
            continue;

        // Caps the work for a parameter with a great many steps, of which the lowest 100 are then
        // tried.
        const auto steps = std::min (parameter.getNumSteps(), 100);

        for (int i = 0; i < steps; ++i)
        {
            // Divides by the full number of steps less one, not by the capped count, so that i
            // lands on a real step: with the seven clock divisions, 2 gives 2 / 6 and 6 gives 1.
            const auto value = (float) i / (float) (parameter.getNumSteps() - 1);
            // The expected value takes the trip to plain and back as well, so both sides are the
            // normalised form of a legal value and can be compared exactly, without a rounding
            // difference from the division above.
            EXPECT_EQ (parameter.getValueForText (parameter.getText (value, 128)), param (row.id).convertTo0to1 (param (row.id).convertFrom0to1 (value)))
                << row.id << " " << parameter.getText (value, 128);
        }
    }
}
