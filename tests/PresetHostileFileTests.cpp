#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "PluginProcessor.h"
#include "PresetTestSupport.h"
#include "TimeLimit.h"

// Preset folders may hold anything another program or person put there. Whatever it is, listing,
// loading and the processor's start-up finish, read at most a bounded number of bytes and either
// apply a valid preset or change nothing.
namespace
{
using juce::String;

constexpr int caseTimeLimitSeconds = 120;
constexpr juce::int64 sizeBound = 1 << 20;

// The folder's "Hostile.json" (or the named file) made into one kind of hostile entry.
using Maker = std::function<void (const juce::File&)>;

void makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << file.getFullPathName();
}

Maker linkTo (const char* target)
{
    return [target] (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target, file.getFullPathName().toRawUTF8()), 0) << file.getFullPathName();
    };
}

void makeDirectory (const juce::File& file) { ASSERT_TRUE (file.createDirectory().wasOk()); }

Maker withText (std::function<String()> text)
{
    return [text] (const juce::File& file) { writeFile (file, text()); };
}

String repeated (const String& piece, int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
        out << piece;

    return out.toString();
}

String deeplyNested (int depth)
{
    return presetText (R"({"MIX": 0.5, "deep": )" + repeated ("[", depth) + repeated ("]", depth) + "}");
}

// A valid preset whose object has `count` members, the first of them a real parameter.
String withManyMembers (int count)
{
    juce::MemoryOutputStream out;
    out << "{\"MIX\": 0.5";

    for (int i = 1; i < count; ++i)
        out << ",\"" << String::toHexString (i) << "\":0";

    out << "}";
    return presetText (out.toString());
}

String paddedBeyondTheBound()
{
    return presetText (R"({"MIX": 0.5})") + String::repeatedString (" ", (int) sizeBound);
}

enum class Outcome
{
    skipped,      // not listed, not loaded, a log line names it
    refused,      // listed, but loading it changes nothing
    applied,      // listed and loaded; every value stays finite and in range
};

struct HostileFile
{
    const char* what;
    Maker make;
    Outcome outcome;
};

const HostileFile hostileFiles[] = {
    { "a FIFO", makeFifo, Outcome::skipped },
    { "a link to /dev/zero", linkTo ("/dev/zero"), Outcome::skipped },
    { "a link to /dev/urandom", linkTo ("/dev/urandom"), Outcome::skipped },
    { "a link to a missing file", linkTo ("/nonexistent/kestrune-preset.json"), Outcome::skipped },
    { "a folder", makeDirectory, Outcome::skipped },
    { "text beyond 1 MiB", withText (paddedBeyondTheBound), Outcome::refused },
    { "arrays nested 10,000 deep (20 KB)", withText ([] { return deeplyNested (10000); }), Outcome::refused },
    { "arrays nested 257 deep", withText ([] { return deeplyNested (257); }), Outcome::refused },
    { "100,000 members within 1 MiB", withText ([] { return withManyMembers (100000); }), Outcome::refused },
    { "200,000 members (2 MB)", withText ([] { return withManyMembers (200000); }), Outcome::refused },
    { "20-digit and longer integers",
      withText ([] { return presetText (R"({"MIX": 123456789012345678901, "SEED": -99999999999999999999999, "CD_PROB": 18446744073709551616})"); }),
      Outcome::applied },
    { "arrays nested 100 deep", withText ([] { return deeplyNested (100); }), Outcome::applied },
};

struct Folder
{
    const char* what;
    juce::File (*in) (const juce::File& home);
};

const Folder folders[] = { { "User", userFolderIn }, { "Factory", factoryFolderIn } };

bool logMentions (const LogCapture& log, const juce::File& file)
{
    for (const auto& line : log.lines)
        if (line.startsWith ("[PresetManager] ") && line.contains (file.getFullPathName()))
            return true;

    return false;
}

void expectEveryValueFiniteAndInRange (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& [id, value] : allNormalisedValues (state))
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << id << " = " << value;
}
} // namespace

TEST (PresetHostileFiles, ListingAndLoadingFinishAndChangeNothingUnlessThePresetIsValid)
{
    for (const auto& folder : folders)
    {
        for (const auto& hostile : hostileFiles)
        {
            const auto caseName = String (folder.what) + ": " + hostile.what;
            SCOPED_TRACE (caseName);
            const TimeLimit limit (caseName.toStdString(), caseTimeLimitSeconds);

            TemporaryHome home;
            ParameterHost host;
            HalvanePresetManager library { host.apvts, "Halvane Kestrune" };
            writeFile (userFolderIn (home.folder()).getChildFile ("Plain.json"), presetText (R"({"MIX": 0.25})"));
            const auto file = folder.in (home.folder()).getChildFile ("Hostile.json");
            hostile.make (file);

            setNormalisedValue (host.apvts, "MIX", 0.75f);
            setNormalisedValue (host.apvts, "SEED", 0.5f);
            const auto before = allNormalisedValues (host.apvts);
            LogCapture log;

            const auto listed = library.getPresetList();
            EXPECT_TRUE (listed.contains ("Plain"));
            EXPECT_EQ (listed.contains ("Hostile"), hostile.outcome != Outcome::skipped);
            EXPECT_EQ (library.isFactoryPreset ("Hostile"),
                       hostile.outcome != Outcome::skipped && folder.in == factoryFolderIn);

            const auto loadedByName = library.loadPresetByName ("Hostile");
            const auto loadedFromFile = library.loadPresetFile (file);
            EXPECT_EQ (loadedByName, hostile.outcome == Outcome::applied);
            EXPECT_EQ (loadedFromFile, hostile.outcome == Outcome::applied);

            if (hostile.outcome == Outcome::applied)
            {
                expectEveryValueFiniteAndInRange (host.apvts);
                EXPECT_EQ (library.getCurrentPresetName(), "Hostile");
            }
            else
            {
                EXPECT_EQ (allNormalisedValues (host.apvts), before);
                EXPECT_EQ (library.getCurrentPresetName(), "Default");
                EXPECT_TRUE (logMentions (log, file)) << log.lines.joinIntoString ("\n");
            }

            // The library still works with the valid preset next to it.
            EXPECT_TRUE (library.loadPresetByName ("Plain"));
            EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "MIX"), 0.25f);
        }
    }
}

TEST (PresetHostileFiles, TwentyDigitIntegersSaturateAndClampToTheRange)
{
    TemporaryHome home;
    ParameterHost host;
    HalvanePresetManager library { host.apvts, "Halvane Kestrune" };
    const auto file = home.folder().getChildFile ("Long.json");
    writeFile (file, presetText (R"({"MIX": 123456789012345678901, "SEED": -99999999999999999999999})"));

    EXPECT_TRUE (library.loadPresetFile (file));
    EXPECT_EQ (normalisedValue (host.apvts, "MIX"), 1.0f);
    EXPECT_EQ (normalisedValue (host.apvts, "SEED"), 0.0f);
}

// The processor's constructor reads the factory marker on the host's message thread while the
// host loads the plug-in: whatever the marker is, construction finishes and the factory presets
// are in place afterwards.
TEST (PresetHostileFiles, AnyFactoryMarkerLetsTheProcessorStart)
{
    struct MarkerCase
    {
        const char* what;
        Maker make;
        bool becomesRegular;
    };

    const MarkerCase markers[] = {
        { "a FIFO", makeFifo, true },
        { "a link to /dev/zero", linkTo ("/dev/zero"), true },
        { "a link to /dev/urandom", linkTo ("/dev/urandom"), true },
        { "the version padded beyond 1 MiB", withText ([] { return "1.17.1" + String::repeatedString (" ", (int) sizeBound); }), true },
        { "an empty folder", makeDirectory, true },
        { "a folder with a file in it", [] (const juce::File& file) { writeFile (file.getChildFile ("x"), "1.17.1"); }, false },
    };

    for (const auto& marker : markers)
    {
        SCOPED_TRACE (marker.what);
        const TimeLimit limit ((String ("marker: ") + marker.what).toStdString(), caseTimeLimitSeconds);

        TemporaryHome home;
        const auto markerFile = factoryFolderIn (home.folder()).getChildFile (".factory-version");
        marker.make (markerFile);

        auto processor = std::make_unique<KestruneAudioProcessor>();
        EXPECT_EQ (processor->presetLibrary.getPresetList().size(), 28);
        EXPECT_TRUE (processor->presetLibrary.loadPresetByName ("Worn Cassette"));

        struct stat info {};
        const auto isRegular = ::lstat (markerFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
        EXPECT_EQ (isRegular, marker.becomesRegular);

        if (marker.becomesRegular)
        {
            EXPECT_EQ (markerFile.loadFileAsString(), "1.17.1");
        }
    }
}

// The list shows exactly the names that load: a file that no name leads back to is left out
// (".json" has no name at all, "a:b.json" is not where "a:b" is stored, a name that is not UTF-8
// cannot come back from the page or a command line as it is), and every name listed loads.
TEST (PresetHostileFiles, EveryListedNameLoadsItsOwnFileAndNoOtherFileIsListed)
{
    TemporaryHome home;
    ParameterHost host;
    HalvanePresetManager library { host.apvts, "Halvane Kestrune" };
    const auto user = userFolderIn (home.folder());
    const auto factory = factoryFolderIn (home.folder());
    const auto preset = presetText (R"({"MIX": 0.25})");

    const std::string rawNames[] = { ".json", "a:b.json", "back\\slash.json", "lone \xB5 byte.json", "cut \xE2\x82.json",
                                     "Plain.json", "..json", " spaced .json", "\xC3\x89" "cho.json", "dots.in.name.json" };

    for (const auto& folder : { user, factory })
    {
        folder.createDirectory();

        for (const auto& rawName : rawNames)
        {
            const auto path = folder.getFullPathName().toStdString() + "/" + rawName;
            auto* out = std::fopen (path.c_str(), "wb");
            ASSERT_NE (out, nullptr) << path;
            std::fputs (preset.toRawUTF8(), out);
            std::fclose (out);
        }
    }

    const auto listed = library.getPresetList();
    juce::StringArray expected { " spaced ", ".", "dots.in.name", "Plain" };
    expected.add (String::fromUTF8 ("\xC3\x89" "cho"));
    EXPECT_EQ (listed, expected);

    for (const auto& name : listed)
    {
        setNormalisedValue (host.apvts, "MIX", 0.75f);
        EXPECT_TRUE (library.loadPresetByName (name)) << name;
        EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "MIX"), 0.25f) << name;
    }
}
