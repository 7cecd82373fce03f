/*
 * Checks the preset files on disk and the library that reads them. The PresetFactoryFiles tests
 * construct a processor on a temporary home, which writes the factory folder and its version
 * marker, then alter that folder and construct another processor to see what a later start repairs
 * or leaves alone. The PresetLibraryTest tests put files straight into the factory and user
 * folders and ask the library for its list, its factory test and its next and previous names. What
 * one processor leaves for the next passes through the file system.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "PresetTestSupport.h"

namespace
{
// Compared as the whole captured log, so one extra line fails a test too. The count is part of the
// text: adding a factory preset means changing it here and in the file counts below.
const juce::String factoryLogLine { "[PresetManager] Factory presets initialized: 28" };

juce::File markerIn (const juce::File& home) { return factoryFolderIn (home).getChildFile (".factory-version"); }

// Looks for plain files and does not descend, so a folder named like a preset is not counted, nor
// is the marker, whose name has no .json ending.
int countJsonFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.json").size();
}

// Gives the keys in the order the object holds them, which for parsed JSON is their order in the
// text; the tests rely on that to check key order. A var that is not an object gives an empty
// array.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& member : dynamicObject->getProperties())
            keys.add (member.name.toString());

    return keys;
}

// Keeps the order in which the processor holds its parameters. The cast is needed because
// getParameters() hands out base pointers, which have no paramID.
juce::StringArray layoutIds (juce::AudioProcessor& processor)
{
    juce::StringArray ids;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->paramID);

    return ids;
}

// A line break at the very end counts as well, so a file closed with a newline fails.
bool isOneLine (const juce::String& text)
{
    return ! text.containsChar ('\n') && ! text.containsChar ('\r');
}
} // namespace

//==============================================================================
TEST (PresetFactoryFiles, FirstConstructionWritesTheTwentyEightFilesAndTheMarker)
{
    // The order of these three matters: the constructor writes and logs, so the home and the log
    // capture have to be in place first. Destroyed in reverse, they also outlast the processor.
    TemporaryHome home;
    LogCapture log;
    KestruneAudioProcessor processor;

    const auto factory = factoryFolderIn (home.folder());
    EXPECT_EQ (countJsonFiles (factory), 28);

    // The count alone would miss a wrongly named file standing in for a missing one, so each name
    // is looked up as well.
    for (const auto& [name, category] : processor.presetCategories)
        EXPECT_TRUE (factory.getChildFile (name + ".json").existsAsFile()) << name;

    EXPECT_EQ (markerIn (home.folder()).loadFileAsString(), "1.17.1");
    EXPECT_EQ (log.lines, juce::StringArray { factoryLogLine });
    EXPECT_FALSE (userFolderIn (home.folder()).exists());
}

TEST (PresetFactoryFiles, ASecondConstructionWithTheCurrentMarkerRewritesNothing)
{
    // The first processor lives in a block of its own and is gone before the folder is touched, as
    // after a restart.
    TemporaryHome home;
    { KestruneAudioProcessor first; }

    const auto factory = factoryFolderIn (home.folder());
    factory.getChildFile ("Worn Cassette.json").replaceWithText ("edited by the user");
    factory.getChildFile ("Stuck Disc.json").deleteFile();
    // Taken after the edit and the deletion, so equality below means that the edited text stays
    // and the deleted file stays away.
    const auto before = snapshotFolder (home.folder());

    LogCapture log;
    KestruneAudioProcessor second;

    EXPECT_EQ (snapshotFolder (home.folder()), before);
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (PresetFactoryFiles, TheMarkerDecidesWhetherEveryFileIsWrittenAgain)
{
    struct MarkerCase
    {
        const char* text;
        bool isCurrent;
    };

    // White space around the version is ignored, but the rest has to match exactly: "1.17.10" and
    // "1.17.1 beta" begin with the current version and still count as outdated, so a prefix test
    // would not do.
    const MarkerCase cases[] = {
        { "1.17.1\n", true },   { " 1.17.1\r\n", true }, { "1.17.0", false },   { "", false },
        { "1.17.10", false },   { "1.17.1 beta", false }, { "v1.17.1", false },
    };

    for (const auto& markerCase : cases)
    {
        // The quotes make an empty text or a leading blank visible in a failure message.
        SCOPED_TRACE (juce::String (markerCase.text).quoted().toStdString());
        TemporaryHome home;
        { KestruneAudioProcessor first; }

        const auto factory = factoryFolderIn (home.folder());
        const auto freshlyWritten = snapshotFolder (factory);

        factory.getChildFile ("Worn Cassette.json").replaceWithText ("edited by the user");
        factory.getChildFile ("Stuck Disc.json").deleteFile();
        // A name outside the factory list shows whether rewriting also clears the folder of files
        // it does not know.
        factory.getChildFile ("Retired.json").replaceWithText ("{}");
        markerIn (home.folder()).replaceWithText (markerCase.text);
        const auto edited = snapshotFolder (factory);

        LogCapture log;
        KestruneAudioProcessor second;

        if (markerCase.isCurrent)
        {
            EXPECT_EQ (snapshotFolder (factory), edited);
            EXPECT_TRUE (log.lines.isEmpty());
            continue;
        }

        // An outdated marker brings back the edited and the deleted file with their fresh
        // contents, while Retired.json stays with the text the test gave it: rewriting replaces
        // and adds but removes nothing.
        auto expected = freshlyWritten;
        expected[factory.getChildFile ("Retired.json").getFullPathName()] = "{}";
        EXPECT_EQ (snapshotFolder (factory), expected);
        EXPECT_EQ (log.lines, juce::StringArray { factoryLogLine });
    }

    {
        // A missing marker has to act like an outdated one, though there is no text to compare.
        SCOPED_TRACE ("no marker");
        TemporaryHome home;
        { KestruneAudioProcessor first; }
        const auto freshlyWritten = snapshotFolder (factoryFolderIn (home.folder()));
        factoryFolderIn (home.folder()).getChildFile ("Worn Cassette.json").replaceWithText ("edited");
        markerIn (home.folder()).deleteFile();

        LogCapture log;
        KestruneAudioProcessor second;
        EXPECT_EQ (snapshotFolder (factoryFolderIn (home.folder())), freshlyWritten);
        EXPECT_EQ (log.lines, juce::StringArray { factoryLogLine });
    }
}

// A marker written after a failed write would stop every later start from repairing the folder.
TEST (PresetFactoryFiles, AFactoryFolderThatCannotBeCreatedIsTriedAgainAtTheNextStart)
{
    TemporaryHome home;
    const auto presets = presetsFolderIn (home.folder());
    // A plain file at this path keeps the folders below it from being created.
    writeFile (presets, "a file where the presets folder belongs");

    {
        LogCapture log;
        KestruneAudioProcessor blocked;
        EXPECT_TRUE (log.lines.isEmpty());
        EXPECT_FALSE (markerIn (home.folder()).exists());
    }

    presets.deleteFile();
    LogCapture log;
    KestruneAudioProcessor retried;
    EXPECT_EQ (countJsonFiles (factoryFolderIn (home.folder())), 28);
    EXPECT_EQ (markerIn (home.folder()).loadFileAsString(), "1.17.1");
    EXPECT_EQ (log.lines, juce::StringArray { factoryLogLine });
}

TEST (PresetFactoryFiles, OneFactoryFileThatCannotBeWrittenLeavesNoMarkerAndNoLogLine)
{
    TemporaryHome home;
    // Writing keep.txt turns "Shellac 78.json" into a folder. It must not be empty, because JUCE's
    // deleteFile can remove an empty folder and the obstacle would be gone.
    const auto blocker = factoryFolderIn (home.folder()).getChildFile ("Shellac 78.json");
    writeFile (blocker.getChildFile ("keep.txt"), "a folder in the way of one preset");

    {
        LogCapture log;
        KestruneAudioProcessor blocked;
        EXPECT_TRUE (log.lines.isEmpty());
        EXPECT_FALSE (markerIn (home.folder()).exists());
        // One blocked file does not stop the others: 28 less the blocked one is 27, as the folder
        // in its place is not counted.
        EXPECT_EQ (countJsonFiles (factoryFolderIn (home.folder())), 27);
    }

    blocker.deleteRecursively();
    LogCapture log;
    KestruneAudioProcessor retried;
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (markerIn (home.folder()).loadFileAsString(), "1.17.1");
    EXPECT_EQ (log.lines, juce::StringArray { factoryLogLine });
}

TEST (PresetFactoryFiles, AFactoryFileIsOneLineWithItsParametersInCodePointOrder)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;
    const auto text = factoryFolderIn (home.folder()).getChildFile ("Worn Cassette.json").loadFileAsString();

    EXPECT_TRUE (isOneLine (text));
    EXPECT_TRUE (text.startsWith (R"({"parameters": {"CD_ENABLE": 0.0, "CD_PROB": 0.25, "CD_SEGMENT": )")) << text;
    EXPECT_TRUE (text.endsWith (R"("VINYL_WEAR": 0.0}, "version": "1.17.1", "plugin": "Halvane Kestrune", "factory": true})"))
        << text;

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (parsed), (juce::StringArray { "parameters", "version", "plugin", "factory" }));

    auto expectedKeys = layoutIds (processor);
    // False makes the sort case-sensitive, by character code: CD_ENABLE, CD_PROB, CD_SEGMENT.
    // Factory files use this order, whereas user presets keep the layout's own.
    expectedKeys.sort (false);
    EXPECT_EQ (keysOf (parsed["parameters"]), expectedKeys);
}

//==============================================================================
TEST_F (PresetLibraryTest, AUserPresetSavedFromTheDefaultsHasTheFrameworksExactText)
{
    ASSERT_TRUE (library.saveUserPreset ("Plain"));
    const auto file = userFolder().getChildFile ("Plain.json");

    // Read as raw bytes, since loading the file as text could drop a byte-order mark unnoticed.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_EQ (bytes[0], '{'); // no byte-order mark
    EXPECT_TRUE (isOneLine (text));
    // The long digits are one third held as a float and widened to a double, so 0.333333343267441
    // and not 0.333333333333333.
    EXPECT_TRUE (text.startsWith (R"({"parameters": {"CLOCK_MODE": 0.0, "CLOCK_SYNC_DIV": 0.333333343267441, )"
                                  R"("CLOCK_FREE_RATE": 0.549)")) << text;
    EXPECT_TRUE (text.endsWith (R"("ROT_STICK": 0.25, "ROT_GARBLE": 0.25}, "version": "1.17.1", "plugin": "Halvane Kestrune"})"))
        << text;

    const auto parsed = juce::JSON::parse (text);
    // Unlike a factory file, a user preset carries no "factory" key.
    EXPECT_EQ (keysOf (parsed), (juce::StringArray { "parameters", "version", "plugin" }));
    EXPECT_EQ (keysOf (parsed["parameters"]), layoutIds (host));
}

//==============================================================================
TEST_F (PresetLibraryTest, TheListMergesBothFoldersSortedIgnoringCase)
{
    for (const auto* name : { "Tape", "b", "Zeta" })
        writeFile (factoryFolder().getChildFile (juce::String (name) + ".json"), "{}");

    for (const auto* name : { "Tape", "A", "c", "tape" })
        writeFile (userFolder().getChildFile (juce::String (name) + ".json"), "{}");

    const auto list = library.getPresetList();

    // Seven files give six names, because the Tape of both folders is listed once. A
    // case-sensitive sort would put Zeta before b.
    ASSERT_EQ (list.size(), 6) << list.joinIntoString (", ");
    EXPECT_EQ (list[0], "A");
    EXPECT_EQ (list[1], "b");
    EXPECT_EQ (list[2], "c");
    // Tape and tape compare equal ignoring case: both listed, in no defined order.
    EXPECT_EQ (juce::StringArray (list[3], list[4]).joinIntoString (" ").compareIgnoreCase ("tape tape"), 0);
    EXPECT_NE (list[3], list[4]);
    EXPECT_EQ (list[5], "Zeta");
}

TEST_F (PresetLibraryTest, OnlyJsonFilesDirectlyInsideTheFoldersAreListed)
{
    writeFile (factoryFolder().getChildFile (".factory-version"), "1.17.1");
    writeFile (factoryFolder().getChildFile ("Listed.json"), "{}");
    writeFile (userFolder().getChildFile ("notes.txt"), "");
    writeFile (userFolder().getChildFile ("x.json.bak"), "");
    writeFile (userFolder().getChildFile ("Upper.JSON"), ""); // loading "Upper" would not find it on Linux
    // The folder old.json matches the pattern by name, yet neither it nor the file inside may
    // appear.
    writeFile (userFolder().getChildFile ("old.json").getChildFile ("inner.json"), "");
    writeFile (userFolder().getChildFile ("sub").getChildFile ("deep.json"), "");
    writeFile (userFolder().getChildFile (".hidden.json"), "");
    writeFile (userFolder().getChildFile ("Tape 1.5.json"), "");

    // Just the last ".json" is cut off, so "Tape 1.5" keeps its full stop. The leading full stop
    // of ".hidden" sorts before letters.
    EXPECT_EQ (library.getPresetList(), (juce::StringArray { ".hidden", "Listed", "Tape 1.5" }));
}

TEST_F (PresetLibraryTest, MissingFoldersGiveAnEmptyListAndAreNotCreated)
{
    EXPECT_TRUE (library.getPresetList().isEmpty());
    EXPECT_FALSE (presetsFolderIn (home.folder()).exists());
}

TEST_F (PresetLibraryTest, TheFactoryTestAsksTheFileSystem)
{
    writeFile (factoryFolder().getChildFile ("Tape.json"), "{}");
    // Makes Folder.json a directory: something exists under that name, but it is not a preset
    // file.
    writeFile (factoryFolder().getChildFile ("Folder.json").getChildFile ("inside.txt"), "");
    writeFile (userFolder().getChildFile ("Mine.json"), "{}");

    EXPECT_TRUE (library.isFactoryPreset ("Tape"));
    EXPECT_FALSE (library.isFactoryPreset ("tape")); // Linux file names keep their case
    EXPECT_FALSE (library.isFactoryPreset ("Folder"));
    EXPECT_FALSE (library.isFactoryPreset ("Mine"));
    EXPECT_FALSE (library.isFactoryPreset (""));

    writeFile (factoryFolder().getChildFile (".json"), "{}");
    EXPECT_TRUE (library.isFactoryPreset ("")); // an empty name tests the file ".json"
}

//==============================================================================
TEST_F (PresetLibraryTest, StepsGoRoundTheListFromTheCurrentName)
{
    for (const auto* name : { "A", "B", "C" })
        writeFile (userFolder().getChildFile (juce::String (name) + ".json"), "{}");

    struct StepCase
    {
        const char* current;
        const char* next;
        const char* previous;
    };

    // The ends are the cases that wrap: after C comes A, and before A comes C.
    const StepCase cases[] = {
        { "B", "C", "A" },
        { "C", "A", "B" },
        { "A", "B", "C" },
    };

    for (const auto& step : cases)
    {
        library.setCurrentPresetName (step.current);
        EXPECT_EQ (library.getNextPresetName(), step.next) << step.current;
        EXPECT_EQ (library.getPreviousPresetName(), step.previous) << step.current;
        EXPECT_EQ (library.getCurrentPresetName(), step.current) << "a step loads nothing";
    }
}

TEST_F (PresetLibraryTest, ANameNeverFoundStepsToTheFirstNameBothWays)
{
    // Written out of order, so "A" is the first name of the sorted list and not the first file
    // made.
    for (const auto* name : { "B", "A", "C" })
        writeFile (userFolder().getChildFile (juce::String (name) + ".json"), "{}");

    EXPECT_EQ (library.getNextPresetName(), "A");
    EXPECT_EQ (library.getPreviousPresetName(), "A");
    EXPECT_EQ (library.getCurrentPresetName(), "Default");
}

TEST_F (PresetLibraryTest, ANameThatWentAwayStepsFromWhereItWasLastFound)
{
    for (const auto* name : { "A", "B", "C" })
        writeFile (userFolder().getChildFile (juce::String (name) + ".json"), "{}");

    ASSERT_TRUE (library.loadPresetByName ("B"));
    EXPECT_EQ (library.getNextPresetName(), "C"); // finds B at position 1
    ASSERT_TRUE (library.deleteUserPreset ("B"));
    ASSERT_EQ (library.getCurrentPresetName(), "Default");

    // B was found at position 1 and the list is now A, C. From position 1 the next step wraps to
    // A, and the previous one goes to position 0, which is A again.
    EXPECT_EQ (library.getNextPresetName(), "A");
    EXPECT_EQ (library.getPreviousPresetName(), "A");
}

TEST_F (PresetLibraryTest, APositionBeyondAShrunkListStartsFromItsLastName)
{
    for (const auto* name : { "A", "B", "C", "D", "E" })
        writeFile (userFolder().getChildFile (juce::String (name) + ".json"), "{}");

    library.setCurrentPresetName ("E");
    EXPECT_EQ (library.getNextPresetName(), "A"); // finds E at position 4
    // Deleted directly on disk, so the library still has "E" as its current name; deleteUserPreset
    // would have reset it to "Default".
    userFolder().getChildFile ("E.json").deleteFile();
    userFolder().getChildFile ("D.json").deleteFile();

    // Position 4 is past the end of A, B, C, so the step starts from C at position 2: next wraps
    // to A, previous is B.
    EXPECT_EQ (library.getNextPresetName(), "A");
    EXPECT_EQ (library.getPreviousPresetName(), "B");
}

TEST_F (PresetLibraryTest, AnEmptyListStepsToTheCurrentName)
{
    // With nothing to step to, the answer is the current name and not an empty text.
    EXPECT_EQ (library.getNextPresetName(), "Default");
    EXPECT_EQ (library.getPreviousPresetName(), "Default");

    library.setCurrentPresetName ("Gone");
    EXPECT_EQ (library.getNextPresetName(), "Gone");
}

TEST_F (PresetLibraryTest, StepsCoverFactoryAndUserPresetsTogether)
{
    writeFile (factoryFolder().getChildFile ("Bravo.json"), "{}");
    writeFile (userFolder().getChildFile ("alpha.json"), "{}");
    writeFile (userFolder().getChildFile ("Charlie.json"), "{}");

    // The order is alpha, Bravo, Charlie: case and folder play no part, so a step from a factory
    // preset can land on a user preset.
    library.setCurrentPresetName ("Bravo");
    EXPECT_EQ (library.getNextPresetName(), "Charlie");
    EXPECT_EQ (library.getPreviousPresetName(), "alpha");
}
