/*
 * Checks how the stored VINYL_RPM value of presets older than version 1.7 is rewritten for a scale
 * whose three choices lie at 0, 0.5 and 1. The direct tests hand a version text or a DynamicObject
 * to the migration functions. The last test takes the whole path: a JSON file in a temporary home,
 * loaded by the processor's own library, then read back as a choice index.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "PresetMigration.h"
#include "PresetTestSupport.h"

namespace
{
using juce::String;
using juce::var;

const juce::Identifier vinylRpm { "VINYL_RPM" };
} // namespace

TEST (PresetMigration, VersionsBeforeOneSevenAreLegacy)
{
    struct VersionCase
    {
        const char* version;
        bool legacy;
    };

    // Parts compare as numbers, not as text: 1.17.1 is newer than 1.7 because 17 > 7. A part that
    // is empty or starts with a letter makes the version legacy, while letters after the digits
    // (1.7beta) do no harm.
    const VersionCase cases[] = {
        { "", true },        { "abc", true },      { "1", true },        { "0.9", true },
        { "1.6.9", true },   { "1.7", false },     { "1.7beta", false }, { "1.17.1", false },
        { "2.0", false },    { "1..7", true },     { "rev2.0", true },   { " 1.7", false },
        { "+1.7", false },   { "-1.9", true },     { "1.-7", true },     { "99999999999.0", false },
    };

    for (const auto& versionCase : cases)
        EXPECT_EQ (isLegacyPresetVersion (versionCase.version), versionCase.legacy) << versionCase.version;
}

TEST (PresetMigration, ALegacyVinylRpmIsMappedOntoTheThreeChoiceScale)
{
    struct RpmCase
    {
        const char* label;
        var before;
        var after;
    };

    // The old value is clamped to 0 .. 1, rounded to a choice and halved: 7 becomes 1 and then
    // 0.5, while 0.49 rounds to 0 and stays 0.0.
    const RpmCase cases[] = {
        { "0", 0, 0.0 },
        { "0.49", 0.49, 0.0 },
        { "0.5 rounds up", 0.5, 0.5 },
        { "1", 1, 0.5 },
        { "7 is clamped first", 7, 0.5 },
        { "-3 is clamped first", -3, 0.0 },
        { "text without a number", "abc", 0.0 },
        { "the text 0.8", "0.8", 0.5 },
        { "true", true, 0.5 },
        // No finite number: left as it is, so the loader skips it and keeps the default.
        { "the text nan", "nan", "nan" },
        { "the text inf", "inf", "inf" },
    };

    for (const auto& rpmCase : cases)
    {
        SCOPED_TRACE (rpmCase.label);
        juce::DynamicObject parameters;
        parameters.setProperty (vinylRpm, rpmCase.before);
        parameters.setProperty ("MIX", 0.3);

        migrateLegacyPreset (parameters, "1.6");

        const auto& stored = parameters.getProperty (vinylRpm);
        // var's == is loose about types, so the type is checked apart from the text: a migrated
        // value must be a double, and "nan" must still be a string.
        EXPECT_TRUE (stored.isDouble() == rpmCase.after.isDouble());
        EXPECT_EQ (stored.toString(), rpmCase.after.toString());
        EXPECT_EQ (parameters.getProperty ("MIX"), var (0.3));
        EXPECT_EQ (parameters.getProperties().size(), 2);
    }
}

TEST (PresetMigration, AbsentVinylRpmAndNewerPresetsAreLeftAlone)
{
    juce::DynamicObject withoutRpm;
    withoutRpm.setProperty ("MIX", 0.3);
    migrateLegacyPreset (withoutRpm, "1.0");
    // A missing value must not be invented.
    EXPECT_FALSE (withoutRpm.hasProperty (vinylRpm));
    EXPECT_EQ (withoutRpm.getProperties().size(), 1);

    for (const auto* version : { "1.7", "1.17.1", "2.0" })
    {
        juce::DynamicObject current;
        current.setProperty (vinylRpm, 1);
        migrateLegacyPreset (current, version);
        EXPECT_EQ (current.getProperty (vinylRpm), var (1)) << version;
    }
}

// Through the processor's own library: a legacy "1" meant 45 rpm, a current "1" means 78 rpm.
TEST (PresetMigration, TheProcessorMigratesLegacyPresetsWhenLoading)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;

    struct LoadCase
    {
        const char* version;
        const char* storedRpm;
        float expectedIndex;
    };

    // In a 1.6 preset 1.0 becomes 0.5, which is index 1 of 0 .. 2; in 1.7 it stays 1.0, index 2.
    // The unreadable value ends at the default, index 0.
    const LoadCase cases[] = {
        { "1.6", "1.0", 1.0f },
        { "1.7", "1.0", 2.0f },
        { "1.6", "\"nan\"", 0.0f },
    };

    for (const auto& loadCase : cases)
    {
        SCOPED_TRACE (String (loadCase.version) + " " + loadCase.storedRpm);
        // Index 2 differs from the migrated and the default result, so those can only come from
        // the load.
        setPlainValue (processor.apvts, "VINYL_RPM", 2.0f);
        writeFile (userFolderIn (home.folder()).getChildFile ("Old.json"),
                   presetText (String (R"({"VINYL_RPM": )") + loadCase.storedRpm + "}", loadCase.version));

        ASSERT_TRUE (processor.presetLibrary.loadPresetByName ("Old"));
        EXPECT_EQ (processor.apvts.getRawParameterValue ("VINYL_RPM")->load(), loadCase.expectedIndex);
    }
}
