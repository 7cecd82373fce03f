/*
 * Checks the factory presets against a second, hand-written table of the values each should give.
 * The rows are text, parsed into parameter ids and plain values; a parameter a row does not
 * mention is expected at its default. The tests follow a preset through its stages: the list as
 * created, its categories, the conversion to normalised values, and loading by name into a real
 * processor. Row order matters, because rows and presets are matched by index.
 */
#include <gtest/gtest.h>

#include <set>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "PresetTestSupport.h"

namespace
{
using juce::String;

// One expected preset. A new factory preset needs a row at the same index, and the literal 28 in
// the tests has to change with it.
struct PresetRow
{
    const char* name;
    const char* category;
    // Entries have the form "ID value" and are separated by semicolons. Long rows are several
    // string literals that the compiler joins, so a piece that is continued must end in a
    // semicolon, or its last entry would run into the next one.
    const char* changes; // the plain values that differ from the defaults, as the table gives them
};

// The factory table, row by row, in its own words; parsed below and compared with what the
// library really applies, so that a mistyped value in the code shows up here.
const PresetRow presetRows[] = {
    { "Worn Cassette", "Showcases",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 1.2; SEED 1111; TAPE_PROB 45; )row"
      R"row(TAPE_STOP_PROB 12; TAPE_RAMP 260; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 35; )row"
      R"row(TAPE_WOW 55; TAPE_HISS 45)row" },
    { "Skipping Disc", "Showcases",
      R"row(CLOCK_SYNC_DIV 0 ("1/16"); SEED 2222; TAPE_ENABLE off; CD_PROB 55; CD_SEVERITY 0.8; )row"
      R"row(CD_SEGMENT 45; VINYL_ENABLE off)row" },
    { "Locked Groove", "Showcases",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.4; SEED 3333; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_PROB 40; VINYL_POP 70; VINYL_WEAR 55; VINYL_WARP 45)row" },
    { "Dropped Call", "Showcases",
      R"row(SEED 4444; TAPE_ENABLE off; CD_ENABLE off; VINYL_ENABLE off; PACKET_ENABLE on; )row"
      R"row(PACKET_LOSS 65; PACKET_BURST 65; PACKET_CONCEAL 1 ("Repeat"); PACKET_COMFORT 45)row" },
    { "Cellphone 1998", "Showcases",
      R"row(CLOCK_SYNC_DIV 4 ("1/4"); SEED 5555; TAPE_ENABLE off; CD_ENABLE off; )row"
      R"row(VINYL_ENABLE off; PACKET_ENABLE on; PACKET_LOSS 12; PACKET_BURST 40; )row"
      R"row(CODEC_ENABLE on; CODEC_MODE 1 ("GSM"); CODEC_NOISE 40; PACKET_COMFORT 35)row" },
    { "Eight-Bit Ruin", "Showcases",
      R"row(SEED 6666; TAPE_ENABLE off; CD_ENABLE off; VINYL_ENABLE off; CRUSH_ENABLE on; )row"
      R"row(CRUSH_BITS 6; CRUSH_RATE 11025; CRUSH_JITTER 15; CRUSH_ENV_AMT -35; CRUSH_DITHER 0.6)row" },
    { "Total Media Failure", "Showcases",
      R"row(CLOCK_SYNC_DIV 0 ("1/16"); SEED 7777; HARD_EDGES on; TAPE_PROB 60; )row"
      R"row(TAPE_STOP_PROB 25; TAPE_RAMP 80; CD_PROB 50; CD_SEVERITY 0.9; CD_SEGMENT 25; )row"
      R"row(VINYL_PROB 50; VINYL_POP 85; PACKET_ENABLE on; PACKET_LOSS 90; PACKET_BURST 70; )row"
      R"row(PACKET_CONCEAL 0 ("Silence"); CODEC_ENABLE on; CRUSH_ENABLE on; CRUSH_BITS 4; )row"
      R"row(CRUSH_RATE 6000; CRUSH_JITTER 40; CRUSH_DITHER 1; TAPE_DROP 45; TAPE_WOW 80; )row"
      R"row(TAPE_HISS 60; VINYL_WEAR 70; CODEC_NOISE 55; PACKET_COMFORT 60; VINYL_WARP 60; )row"
      R"row(ROT_ENABLE on; ROT_PROB 70; ROT_DEPTH 85; ROT_STICK 35; ROT_GARBLE 40)row" },
    { "Gentle Rot", "Showcases",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.7; SEED 8888; MIX 85; TAPE_PROB 12; )row"
      R"row(TAPE_STOP_PROB 8; TAPE_RAMP 300; CD_PROB 10; CD_SEVERITY 0.25; CD_SEGMENT 120; )row"
      R"row(VINYL_PROB 15; VINYL_POP 35; TAPE_DROP 20; TAPE_WOW 25; TAPE_HISS 22; )row"
      R"row(VINYL_WEAR 25; VINYL_WARP 20; ROT_ENABLE on; ROT_PROB 15; ROT_DEPTH 30; )row"
      R"row(ROT_STICK 20; ROT_GARBLE 20)row" },
    { "Corrupt Archive", "Showcases",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 3; SEED 9999; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_ENABLE off; ROT_ENABLE on; ROT_PROB 55; ROT_DEPTH 65; )row"
      R"row(ROT_STICK 30; ROT_GARBLE 35)row" },
    { "Warped C-90", "Tape",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.8; SEED 1210; TAPE_PROB 40; )row"
      R"row(TAPE_STOP_PROB 8; TAPE_RAMP 320; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 55; )row"
      R"row(TAPE_WOW 75; TAPE_HISS 50)row" },
    { "Basement Reel", "Tape",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.4; SEED 1120; TAPE_PROB 0; )row"
      R"row(TAPE_STOP_PROB 0; TAPE_RAMP 400; CD_ENABLE off; VINYL_ENABLE off; TAPE_WOW 22; )row"
      R"row(TAPE_HISS 30)row" },
    { "Chewed Tape", "Tape",
      R"row(CLOCK_SYNC_DIV 1 ("1/8T"); SEED 1330; HARD_EDGES on; TAPE_PROB 75; )row"
      R"row(TAPE_STOP_PROB 35; TAPE_RAMP 90; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 60; )row"
      R"row(TAPE_WOW 95; TAPE_HISS 65)row" },
    { "Dictaphone Memo", "Tape",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 1.1; SEED 1440; TAPE_PROB 20; )row"
      R"row(TAPE_STOP_PROB 6; TAPE_RAMP 200; CD_ENABLE off; VINYL_ENABLE off; CRUSH_ENABLE on; )row"
      R"row(CRUSH_BITS 10; CRUSH_RATE 5000; CRUSH_JITTER 8; CRUSH_DITHER 0.4; TAPE_DROP 30; )row"
      R"row(TAPE_WOW 45; TAPE_HISS 60)row" },
    { "Thrift-Store Turntable", "Vinyl",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.6; SEED 2140; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_PROB 30; VINYL_POP 65; VINYL_WEAR 60; VINYL_WARP 40)row" },
    { "Dusty 45", "Vinyl",
      R"row(CLOCK_SYNC_DIV 4 ("1/4"); SEED 2250; TAPE_ENABLE off; CD_ENABLE off; VINYL_PROB 35; )row"
      R"row(VINYL_RPM 1 ("45"); VINYL_POP 55; VINYL_WEAR 40; VINYL_WARP 25)row" },
    { "Shellac 78", "Vinyl",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 1.5; SEED 2360; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_RPM 2 ("78"); VINYL_POP 80; CRUSH_ENABLE on; CRUSH_BITS 14; )row"
      R"row(CRUSH_RATE 4500; CRUSH_ENV_AMT 30; VINYL_WEAR 75; VINYL_WARP 30)row" },
    { "Scratched CD-R", "CD",
      R"row(CLOCK_SYNC_DIV 3 ("1/4T"); SEED 3170; TAPE_ENABLE off; CD_PROB 40; )row"
      R"row(CD_SEVERITY 0.55; CD_SEGMENT 180; VINYL_ENABLE off)row" },
    { "Stuck Disc", "CD",
      R"row(CLOCK_SYNC_DIV 0 ("1/16"); SEED 3280; HARD_EDGES on; TAPE_ENABLE off; CD_PROB 75; )row"
      R"row(CD_SEVERITY 0.95; CD_SEGMENT 25; VINYL_ENABLE off)row" },
    { "Last Voicemail", "Phone & Network",
      R"row(CLOCK_SYNC_DIV 6 ("1 bar"); SEED 4190; TAPE_ENABLE off; CD_ENABLE off; )row"
      R"row(VINYL_ENABLE off; PACKET_ENABLE on; PACKET_LOSS 18; PACKET_BURST 55; )row"
      R"row(PACKET_CONCEAL 3 ("Substitute"); CODEC_ENABLE on; CODEC_NOISE 45; )row"
      R"row(CODEC_MAINS 1 ("60 Hz"); PACKET_COMFORT 50)row" },
    { "Answering Machine", "Phone & Network",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.9; SEED 4200; TAPE_PROB 15; )row"
      R"row(TAPE_STOP_PROB 4; TAPE_RAMP 260; CD_ENABLE off; VINYL_ENABLE off; CODEC_ENABLE on; )row"
      R"row(TAPE_DROP 30; TAPE_WOW 50; TAPE_HISS 65; CODEC_NOISE 35; CODEC_AGC 45)row" },
    { "Transatlantic Line", "Phone & Network",
      R"row(CLOCK_SYNC_DIV 5 ("1/2"); SEED 4310; TAPE_ENABLE off; CD_ENABLE off; )row"
      R"row(VINYL_ENABLE off; PACKET_ENABLE on; PACKET_LOSS 35; PACKET_BURST 70; )row"
      R"row(CODEC_ENABLE on; CODEC_MODE 1 ("GSM"); CODEC_MIX 75; CODEC_NOISE 55; )row"
      R"row(PACKET_COMFORT 40; CODEC_AGC 80)row" },
    { "Bad Blocks", "Rot",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 8; SEED 5220; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_ENABLE off; ROT_ENABLE on; ROT_PROB 60; ROT_DEPTH 80; )row"
      R"row(ROT_STICK 0; ROT_GARBLE 0)row" },
    { "Wrong Byte Offset", "Rot",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 1.6; SEED 5330; MIX 65; TAPE_ENABLE off; )row"
      R"row(CD_ENABLE off; VINYL_ENABLE off; ROT_ENABLE on; ROT_PROB 45; ROT_STICK 0; )row"
      R"row(ROT_GARBLE 95)row" },
    { "Frozen Decoder", "Rot",
      R"row(CLOCK_SYNC_DIV 0 ("1/16"); SEED 5440; TAPE_ENABLE off; CD_ENABLE off; )row"
      R"row(VINYL_ENABLE off; ROT_ENABLE on; ROT_PROB 55; ROT_DEPTH 30; ROT_STICK 90; )row"
      R"row(ROT_GARBLE 0)row" },
    { "Disintegration Loop I", "Disintegration",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.35; SEED 6060; TAPE_PROB 8; )row"
      R"row(TAPE_STOP_PROB 0; TAPE_RAMP 420; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 15; )row"
      R"row(TAPE_WOW 18; TAPE_HISS 28)row" },
    { "Disintegration Loop II", "Disintegration",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.5; SEED 6060; TAPE_PROB 20; )row"
      R"row(TAPE_STOP_PROB 4; TAPE_RAMP 380; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 35; )row"
      R"row(TAPE_WOW 35; TAPE_HISS 42; ROT_ENABLE on; ROT_PROB 12; ROT_DEPTH 25; ROT_STICK 30; )row"
      R"row(ROT_GARBLE 10)row" },
    { "Disintegration Loop III", "Disintegration",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 0.7; SEED 6060; TAPE_PROB 38; )row"
      R"row(TAPE_STOP_PROB 12; TAPE_RAMP 300; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 60; )row"
      R"row(TAPE_WOW 55; TAPE_HISS 55; ROT_ENABLE on; ROT_PROB 30; ROT_DEPTH 45; ROT_STICK 40; )row"
      R"row(ROT_GARBLE 20)row" },
    { "Disintegration Loop IV", "Disintegration",
      R"row(CLOCK_MODE 1 ("Free"); CLOCK_FREE_RATE 1; SEED 6060; TAPE_PROB 60; )row"
      R"row(TAPE_STOP_PROB 25; TAPE_RAMP 240; CD_ENABLE off; VINYL_ENABLE off; TAPE_DROP 85; )row"
      R"row(TAPE_WOW 80; TAPE_HISS 70; ROT_ENABLE on; ROT_PROB 50; ROT_DEPTH 60; ROT_STICK 50; )row"
      R"row(ROT_GARBLE 30)row" },
};

// Turns one row into a map from parameter id to plain value. An id given twice keeps its last
// value, and ids are not checked here; the loading test does that.
std::map<String, float> parseChanges (const String& text)
{
    std::map<String, float> values;

    for (const auto& item : juce::StringArray::fromTokens (text, ";", ""))
    {
        // The label in brackets is cut off before the entry is split, as it may contain a space:
        // CLOCK_SYNC_DIV 6 ("1 bar") becomes CLOCK_SYNC_DIV 6. Trimming removes the blank after
        // the semicolon, without which the id would come out empty.
        const auto entry = item.upToFirstOccurrenceOf ("(", false, false).trim();
        const auto id = entry.upToFirstOccurrenceOf (" ", false, false);
        const auto value = entry.fromFirstOccurrenceOf (" ", false, false).trim();
        // Switches are written as words and stored as 1 or 0. Anything else is read as a number,
        // and text that is not one yields 0 without an error, so a slip in a row shows up later as
        // a wrong expected value.
        values[id] = value == "on" ? 1.0f : value == "off" ? 0.0f : value.getFloatValue();
    }

    return values;
}

// getValue is normalised to 0 to 1, so it goes back through the parameter's own range to be
// comparable with the table's units.
float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// The default is stored normalised too, so it needs the same conversion; this is the expected
// value of a parameter that a row leaves out.
float plainDefault (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

// getParameters returns base-class pointers, and the cast keeps those that have a range and an id
// to compare. The processor still owns the parameters, so the pointers are valid only while it
// exists.
std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> parameters;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.push_back (ranged);

    return parameters;
}

// Finds a preset by name so that the cases do not depend on list positions. The name must be in
// the list, and the reference returned lives only as long as the vector passed in.
const FactoryPreset& findPreset (const std::vector<FactoryPreset>& presets, const String& name)
{
    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [&] (const FactoryPreset& preset) { return preset.name == name; });
    jassert (found != presets.end());
    return *found;
}
} // namespace

TEST (PresetFactoryTable, TwentyEightPresetsInTableOrderEachWithAllParameters)
{
    ParameterHost host;
    // The ids come from the parameters themselves rather than from a list here, so adding a
    // parameter makes this test fail until the presets include it.
    std::set<String> ids;

    for (auto* parameter : rangedParameters (host))
        ids.insert (parameter->paramID);

    const auto presets = createFactoryPresets();
    // Has to stop the test on a difference, since the loop uses the preset's index to read
    // presetRows.
    ASSERT_EQ (presets.size(), std::size (presetRows));
    std::set<String> names;

    for (size_t index = 0; index < presets.size(); ++index)
    {
        const auto& preset = presets[index];
        EXPECT_EQ (preset.name, presetRows[index].name);
        // Factory presets consist of parameter values alone and carry no extra state.
        EXPECT_TRUE (preset.customState.isVoid());
        names.insert (preset.name);

        std::set<String> presetIds;

        for (const auto& entry : preset.parameters)
            presetIds.insert (entry.first);

        // Comparing whole sets catches both a missing and a surplus id. A preset stores every
        // parameter, including those left at their defaults, so that loading it does not depend on
        // what was set before.
        EXPECT_EQ (presetIds, ids) << preset.name;
    }

    // The set drops repeats, so 28 entries mean that no two presets share a name; loading by name
    // would otherwise be ambiguous.
    EXPECT_EQ (names.size(), 28u);
}

TEST (PresetFactoryTable, CategoriesCoverTheListOnceInOrder)
{
    // The first index not yet covered. Each category has to begin exactly there, which rules out
    // gaps and overlaps: the nine showcases take 0 to 8, so the tape presets must begin at 9.
    auto next = 0;

    for (const auto& category : factoryPresetCategories)
    {
        EXPECT_EQ (category.firstPreset, next) << category.name;
        // lastPreset is inclusive, so equal numbers mean one preset, and a smaller last number
        // would be an empty category.
        EXPECT_GE (category.lastPreset, category.firstPreset) << category.name;
        next = category.lastPreset + 1;
    }

    // The ranges must also end exactly at the end of the list, or the last presets would have no
    // category.
    EXPECT_EQ (next, 28);

    // The ranges alone do not show that a preset is in the right category, so the finished list of
    // name and category pairs is compared with the table as well.
    PresetCategoryList expected;

    for (const auto& row : presetRows)
        expected.emplace_back (row.name, row.category);

    EXPECT_EQ (createPresetCategories (createFactoryPresets()), expected);
}

TEST (PresetFactoryTable, ValuesAreNormalisedThroughTheParameters)
{
    ParameterHost host;
    auto presets = createFactoryPresets();
    // Rewrites the presets in place. Before this call they hold plain values such as a SEED of
    // 1111, afterwards positions between 0 and 1 in the ranges of the host's parameters.
    convertToNormalisedValues (presets, host.apvts);

    // One spot check of the conversion. The tolerance belongs to the case: zero where the result
    // is exact in a float, and more for fractions and for expected values written with six
    // decimals.
    struct Normalised
    {
        const char* preset;
        const char* id;
        double expected;
        double tolerance;
    };

    // Some ranges are linear: a CRUSH_ENV_AMT of -35 gives 0.325, which is 65 of 200 steps from
    // -100. VINYL_RPM has three choices, so index 1 becomes 0.5 and index 2 becomes 1. CRUSH_RATE
    // is skewed: 4500, 6000 and 11025 do not lie on a straight line. The two Skipping Disc cases
    // are not in that preset's row and so check that defaults are converted too.
    const Normalised cases[] = {
        { "Worn Cassette", "CLOCK_MODE", 1.0, 0.0 },
        { "Worn Cassette", "CLOCK_FREE_RATE", 0.477836, 1e-6 },
        { "Worn Cassette", "SEED", 1111.0 / 9999.0, 1e-7 },
        { "Worn Cassette", "TAPE_RAMP", 0.5, 0.0 },
        { "Eight-Bit Ruin", "CRUSH_RATE", 0.806825, 1e-6 },
        { "Eight-Bit Ruin", "CRUSH_ENV_AMT", 0.325, 1e-7 },
        { "Eight-Bit Ruin", "CRUSH_BITS", 1.0 / 3.0, 1e-7 },
        { "Dusty 45", "VINYL_RPM", 0.5, 0.0 },
        { "Gentle Rot", "MIX", 0.85, 1e-7 },
        { "Shellac 78", "VINYL_RPM", 1.0, 0.0 },
        { "Shellac 78", "CRUSH_RATE", 0.576141, 1e-6 },
        { "Total Media Failure", "CRUSH_RATE", 0.643679, 1e-6 },
        { "Skipping Disc", "CLOCK_MODE", 0.0, 0.0 },
        { "Skipping Disc", "MIX", 1.0, 0.0 },
    };

    for (const auto& value : cases)
        EXPECT_NEAR (findPreset (presets, value.preset).parameters.at (value.id), value.expected, value.tolerance)
            << value.preset << " " << value.id;

    // Covers the values that have no case of their own: a plain value that missed the conversion,
    // such as a SEED in the thousands, would fall outside 0 to 1.
    for (const auto& preset : presets)
        for (const auto& [id, value] : preset.parameters)
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << preset.name << " " << id;
}

TEST (PresetFactoryTable, EveryFactoryPresetLoadedThroughTheLibrarySetsTheTablesValues)
{
    // Declared before the processor, so it is in place when the processor is constructed and is
    // destroyed after it.
    TemporaryHome home;
    KestruneAudioProcessor processor;
    const auto parameters = rangedParameters (processor);
    // The loop reads both lists with one index, so their lengths must agree before it starts.
    ASSERT_EQ (processor.presetCategories.size(), std::size (presetRows));

    // One processor loads all the presets in turn. Before each load, a parameter goes to 0 if its
    // default is above 0 and to 1 otherwise, so neither a value left by the previous preset nor an
    // untouched default can pass for one that was loaded.
    for (size_t index = 0; index < std::size (presetRows); ++index)
    {
        const auto& row = presetRows[index];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (processor.presetCategories[index], std::make_pair (String (row.name), String (row.category)));

        // Start away from every default, so that a value the preset fails to set shows.
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.0f ? 0.0f : 1.0f);

        // If the load fails, the parameters still hold their starting values, and comparing them
        // would only bury the real cause under dozens of failures.
        ASSERT_TRUE (processor.presetLibrary.loadPresetByName (row.name));
        EXPECT_EQ (processor.presetLibrary.getCurrentPresetName(), row.name);

        const auto changes = parseChanges (row.changes);

        // The loop after this one goes through the processor's parameters and would never notice
        // an id that exists only in the row, so a misspelt id has to be caught here.
        for (const auto& [id, value] : changes)
            EXPECT_NE (processor.apvts.getParameter (id), nullptr) << id;

        for (auto* parameter : parameters)
        {
            // A parameter missing from the row must be back at its default, which tests that
            // loading sets it and does not merely leave it alone.
            const auto listed = changes.find (parameter->paramID);
            const auto expected = listed != changes.end() ? listed->second : plainDefault (*parameter);
            // A loaded value has been normalised to a float and converted back, so an exact match
            // cannot be expected. The tolerance grows with the value: 0.11025 for a CRUSH_RATE of
            // 11025, but 0.00001 for values up to 1.
            EXPECT_NEAR (plainValue (*parameter), expected, 1e-5 * juce::jmax (1.0f, std::abs (expected)))
                << parameter->paramID;
            // The parameter object and the atomic value behind it are stored separately, so both
            // are checked: a load that updated just the first would look right while a reader of
            // the raw value still got the old one.
            EXPECT_FLOAT_EQ (*processor.apvts.getRawParameterValue (parameter->paramID), plainValue (*parameter));
        }
    }
}
