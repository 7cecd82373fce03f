/*
 * Runs the preset library's save, load and delete operations on real files in a temporary home,
 * and judges them by what a caller can see: the result, the log lines, the current preset name,
 * the parameter values and the files left on disk. Tables of cases drive the parameterised tests,
 * where each row gets a fresh fixture; the other tests cover sequences and the callbacks. MIX
 * serves as the probe: it is set to a known value before an operation, and its value afterwards
 * tells whether a preset was applied, refused or reset to defaults. Log capture starts after the
 * preparation, so only the operations under test are recorded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PresetTestSupport.h"

namespace
{
using juce::String;
using juce::StringArray;

constexpr auto mix = "MIX";
// Differs from every MIX value in the preset files below and from the parameter's default of 1.0,
// so an untouched parameter can be told from a loaded or a reset one.
constexpr float startingMix = 0.55f;

String mixPreset (float value) { return presetText ("{\"MIX\": " + String (value) + "}"); }

//==============================================================================
enum class Operation
{
    save,
    load,
    remove
};

struct NameCase
{
    const char* label;
    Operation operation;
    String name;
    bool result;
    String logLine; // empty: nothing logged
    String currentName;
    float mixAfter;        // normalised MIX after the call
    const char* userFile;  // a file that must exist in User afterwards, or nullptr
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the type. With it a failing row is shown by its label.
void PrintTo (const NameCase& nameCase, std::ostream* out) { *out << nameCase.label; }

// Factory: Tape (MIX 0.2) and X (0.3). User: X (0.7), Mine (0.4), a file that is not JSON and one
// that holds an array. MIX starts at 0.55 and the current name at "Default".
class NameOperations : public PresetLibraryTest, public ::testing::WithParamInterface<NameCase>
{
protected:
    void SetUp() override
    {
        writeFile (factoryFolder().getChildFile ("Tape.json"), mixPreset (0.2f));
        // X exists in both folders with different values, so MIX tells which file was read: 0.3
        // from the factory folder, 0.7 from the user folder.
        writeFile (factoryFolder().getChildFile ("X.json"), mixPreset (0.3f));
        writeFile (userFolder().getChildFile ("X.json"), mixPreset (0.7f));
        writeFile (userFolder().getChildFile ("Mine.json"), mixPreset (0.4f));
        // Both this cut-off object and the array below contain a MIX of 0.1, which must not reach
        // the parameter when the load is refused.
        writeFile (userFolder().getChildFile ("Broken.json"), "{\"parameters\": {\"MIX\": 0.1");
        writeFile (userFolder().getChildFile ("List.json"), "[{\"parameters\": {\"MIX\": 0.1}}]");
        setNormalisedValue (host.apvts, mix, startingMix);
    }

    bool run (Operation operation, const String& name)
    {
        switch (operation)
        {
            case Operation::save:   return library.saveUserPreset (name);
            case Operation::load:   return library.loadPresetByName (name);
            case Operation::remove: return library.deleteUserPreset (name);
        }

        // Reached only by a value outside the enumerators. Without a default label the compiler
        // can warn when a new operation is not handled above.
        return false;
    }
};

// Defined before the table because the rows are built from it: objects with dynamic initialisation
// in one source file are initialised in order of definition.
const String prefix { "[PresetManager] " };

// The factory check is case-sensitive, so "tape" may be saved beside the factory's "Tape". It also
// comes before any look at the user folder: deleting X is refused although a user X exists, and
// that file stays. Messages name the preset after replacement, as "x:y" shows with x_y. A missing
// name is logged by a load but not by a delete, and a file that exists but holds no preset object
// fails without a log line.
const NameCase nameCases[] = {
    { "save a factory name", Operation::save, "Tape", false, prefix + "Cannot overwrite factory preset: Tape", "Default", startingMix, nullptr },
    { "save the factory name in other case", Operation::save, "tape", true, prefix + "Preset saved: tape", "tape", startingMix, "tape.json" },
    { "save with the three replaced characters", Operation::save, "a/b:c\\d", true, prefix + "Preset saved: a_b_c_d", "a_b_c_d", startingMix, "a_b_c_d.json" },
    { "save over a user preset", Operation::save, "Mine", true, prefix + "Preset saved: Mine", "Mine", startingMix, "Mine.json" },
    { "save a name with a dot", Operation::save, "Tape 1.5", true, prefix + "Preset saved: Tape 1.5", "Tape 1.5", startingMix, "Tape 1.5.json" },
    { "save an empty name", Operation::save, "", false, {}, "Default", startingMix, nullptr },
    { "load: factory wins over user", Operation::load, "X", true, prefix + "Preset loaded: X", "X", 0.3f, nullptr },
    { "load a user preset", Operation::load, "Mine", true, prefix + "Preset loaded: Mine", "Mine", 0.4f, nullptr },
    { "load a missing name", Operation::load, "Missing", false, prefix + "Preset not found: Missing", "Default", startingMix, nullptr },
    { "load logs the file-safe name", Operation::load, "x:y", false, prefix + "Preset not found: x_y", "Default", startingMix, nullptr },
    { "load text that is not JSON", Operation::load, "Broken", false, {}, "Default", startingMix, nullptr },
    { "load JSON that is not an object", Operation::load, "List", false, {}, "Default", startingMix, nullptr },
    { "load an empty name", Operation::load, "", false, {}, "Default", startingMix, nullptr },
    { "delete a factory name", Operation::remove, "Tape", false, prefix + "Cannot delete factory preset: Tape", "Default", startingMix, nullptr },
    { "delete a user file shadowed by a factory one", Operation::remove, "X", false, prefix + "Cannot delete factory preset: X", "Default", startingMix, "X.json" },
    { "delete a user preset", Operation::remove, "Mine", true, {}, "Default", startingMix, nullptr },
    { "delete a missing name", Operation::remove, "Missing", false, {}, "Default", startingMix, nullptr },
    { "delete an empty name", Operation::remove, "", false, {}, "Default", startingMix, nullptr },
};
} // namespace

TEST_P (NameOperations, ResultLogLineCurrentNameAndParameters)
{
    const auto& expected = GetParam();
    LogCapture log;

    EXPECT_EQ (run (expected.operation, expected.name), expected.result);
    // An empty logLine has to become an array without elements; StringArray ("") would instead
    // expect one empty line.
    EXPECT_EQ (log.lines, expected.logLine.isEmpty() ? StringArray() : StringArray (expected.logLine));
    EXPECT_EQ (library.getCurrentPresetName(), expected.currentName);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), expected.mixAfter);

    if (expected.userFile != nullptr)
    {
        EXPECT_TRUE (userFolder().getChildFile (expected.userFile).existsAsFile());
    }

    // The row's name is used as a file name without replacement, so a row that expects a
    // successful delete needs a name free of replaced characters.
    if (expected.operation == Operation::remove && expected.result)
    {
        EXPECT_FALSE (userFolder().getChildFile (expected.name + ".json").exists());
    }

    // Holds for every row: no operation, refused or not, may remove the factory file.
    EXPECT_TRUE (factoryFolder().getChildFile ("Tape.json").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (PresetByName, NameOperations, ::testing::ValuesIn (nameCases));

TEST_F (PresetLibraryTest, DeletingTheCurrentUserPresetNamesItDefaultAndKeepsTheValues)
{
    setNormalisedValue (host.apvts, mix, 0.3f);
    ASSERT_TRUE (library.saveUserPreset ("a/b"));
    ASSERT_EQ (library.getCurrentPresetName(), "a_b");

    LogCapture log;
    // The name is given as typed, yet the file a_b.json and the current name "a_b" must both be
    // matched, so the delete has to apply the same replacement as the save.
    EXPECT_TRUE (library.deleteUserPreset ("a/b"));
    EXPECT_EQ (library.getCurrentPresetName(), "Default");
    EXPECT_FALSE (userFolder().getChildFile ("a_b.json").exists());
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), 0.3f);

    // The file is gone by now, so the second delete fails, and it does so as quietly as the first
    // one succeeded.
    EXPECT_FALSE (library.deleteUserPreset ("a/b"));
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (PresetLibraryTest, ASaveThenLoadRestoresEveryParameter)
{
    auto value = 0.0f;

    // Steps through 0.37, 0.74, 0.11, 0.48 and so on, so neighbouring parameters get different
    // values and a mix-up between them would show.
    for (auto* parameter : host.getParameters())
        parameter->setValueNotifyingHost (value = std::fmod (value + 0.37f, 1.0f));

    // Read back rather than computed, so that any rounding a stepped parameter applies is already
    // part of the expected values.
    const auto saved = allNormalisedValues (host.apvts);
    ASSERT_TRUE (library.saveUserPreset ("Everything"));

    // Wipes out the saved values, so that the comparison below rests on what the load brings back.
    for (auto* parameter : host.getParameters())
        parameter->setValueNotifyingHost (0.0f);

    ASSERT_TRUE (library.loadPresetByName ("Everything"));
    // Compared without a tolerance: the values must survive being written as text and read again.
    EXPECT_EQ (allNormalisedValues (host.apvts), saved);
}

//==============================================================================
namespace
{
struct FileLoadCase
{
    const char* label;
    const char* fileName; // inside a folder outside the preset folders; nullptr: an empty path
    const char* content;  // nullptr: no file; "<folder>": a folder
    bool result;
    const char* logText;
    const char* currentName;
    float mixAfter;
};

void PrintTo (const FileLoadCase& fileCase, std::ostream* out) { *out << fileCase.label; }

// The file must parse to an object; valid JSON such as true or [1, 2] is refused like prose. The
// extension does not matter, and only its last part is dropped for the name: "Warm Pad.v2.json"
// gives "Warm Pad.v2". An object whose parameters are missing or no object still loads and renames
// the current preset, but MIX keeps 0.55 instead of going to its default.
const FileLoadCase fileLoadCases[] = {
    { "missing file", "Missing.json", nullptr, false, "File not found: ", "Default", startingMix },
    { "a folder", "Folder.json", "<folder>", false, "File not found: ", "Default", startingMix },
    { "an empty path", nullptr, nullptr, false, "File not found: ", "Default", startingMix },
    { "an array", "Array.json", "[1, 2]", false, "Failed to parse preset file: ", "Default", startingMix },
    { "the text true", "True.json", "true", false, "Failed to parse preset file: ", "Default", startingMix },
    { "not JSON", "Prose.json", "just words", false, "Failed to parse preset file: ", "Default", startingMix },
    { "a preset", "Warm Pad.v2.json", R"({"parameters": {"MIX": 0.25}})", true, "Preset loaded from file: ", "Warm Pad.v2", 0.25f },
    { "another extension", "Warm.txt", R"({"parameters": {"MIX": 0.25}})", true, "Preset loaded from file: ", "Warm", 0.25f },
    { "no parameters member", "Bare.json", R"({"version": "1.17.1"})", true, "Preset loaded from file: ", "Bare", startingMix },
    { "parameters not an object", "Odd.json", R"({"parameters": [0.1, 0.2]})", true, "Preset loaded from file: ", "Odd", startingMix },
};

class FileLoads : public PresetLibraryTest, public ::testing::WithParamInterface<FileLoadCase>
{
};
} // namespace

TEST_P (FileLoads, ResultLogLineAndCurrentName)
{
    const auto& expected = GetParam();
    const auto elsewhere = home.folder().getChildFile ("Elsewhere");
    // The default File has an empty full path, so the expected log line for that row ends right
    // after "File not found: ".
    const auto file = expected.fileName != nullptr ? elsewhere.getChildFile (expected.fileName) : juce::File();

    // Wrapped in a String because == on two char pointers would compare addresses, not text.
    if (expected.content != nullptr && String (expected.content) == "<folder>")
        file.createDirectory();
    else if (expected.content != nullptr)
        writeFile (file, expected.content);

    setNormalisedValue (host.apvts, mix, startingMix);
    LogCapture log;

    EXPECT_EQ (library.loadPresetFile (file), expected.result);
    EXPECT_EQ (log.lines, StringArray (prefix + expected.logText + file.getFullPathName()));
    EXPECT_EQ (library.getCurrentPresetName(), expected.currentName);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), expected.mixAfter);
}

INSTANTIATE_TEST_SUITE_P (PresetFromFile, FileLoads, ::testing::ValuesIn (fileLoadCases));

TEST_F (PresetLibraryTest, SavingToAChosenFileGivesItTheJsonExtension)
{
    struct SaveCase
    {
        const char* chosen;
        const char* written;
    };

    // Only the last extension is replaced, so a.b.c becomes a.b.json. One that already reads json
    // in any case is kept, as Warm.JSON shows, and a name without an extension gets one added.
    const SaveCase cases[] = {
        { "Warm.old", "Warm.json" }, { "Warm", "Warm.json" },       { "Warm.txt", "Warm.json" },
        { "Warm.JSON", "Warm.JSON" }, { "a.b.c", "a.b.json" },      { "~x", "~x.json" },
    };

    const TemporaryWorkingDirectory workingDirectory;
    // Neither level exists when the first case runs, so the save has to create the folders itself.
    const auto folder = home.folder().getChildFile ("Chosen").getChildFile ("Not yet there");

    for (const auto& saveCase : cases)
    {
        SCOPED_TRACE (saveCase.chosen);
        const auto written = folder.getChildFile ("./" + String (saveCase.written));
        LogCapture log;

        // "./" keeps the test's own path inside the folder: getChildFile ("~x") would not.
        EXPECT_TRUE (library.savePresetFile (folder.getChildFile ("./" + String (saveCase.chosen))));
        EXPECT_TRUE (written.existsAsFile());
        // The name follows the file that was written, not the one chosen: a.b.c is remembered as
        // "a.b".
        EXPECT_EQ (library.getCurrentPresetName(), written.getFileNameWithoutExtension());
        EXPECT_EQ (log.lines, StringArray (prefix + "Preset saved to file: " + written.getFullPathName()));
        // Three cases write Warm.json; without this, a later one could pass on the file an earlier
        // one left.
        written.deleteFile();
    }

    // Counts anything left behind, such as a file under the chosen name or a temporary one.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PresetLibraryTest, AChosenFileThatCannotBeWrittenChangesNothing)
{
    const auto busy = home.folder().getChildFile ("Busy.json");
    // Writing a file below it turns Busy.json into a folder that is not empty, so no preset file
    // can take its place.
    writeFile (busy.getChildFile ("inside.txt"), "a folder in the way");
    LogCapture log;

    EXPECT_FALSE (library.savePresetFile (busy));
    EXPECT_FALSE (library.savePresetFile (juce::File()));
    // A failed save to a file is reported by its result alone, unlike a failed load from a file,
    // which logs a line.
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (library.getCurrentPresetName(), "Default");
    EXPECT_TRUE (busy.isDirectory());
}

//==============================================================================
// The Linux trap: File::getChildFile treats a name starting with "~" as an absolute path, so a
// plain join would put "~x.json" into the working directory or another user's home.
namespace
{
struct UnsafeName
{
    const char* label;
    String name;
    String fileName; // empty: the platform refuses the name
};

void PrintTo (const UnsafeName& unsafe, std::ostream* out) { *out << unsafe.label; }

// Slashes become underscores, but dots, tildes and control characters are kept: ".." plus ".json"
// is the ordinary file name "...json". The long name comes to 305 characters with its extension,
// past the 255 bytes that common Linux file systems allow for one name.
const UnsafeName unsafeNames[] = {
    { "tilde name", "~x", "~x.json" },
    { "tilde alone", "~", "~.json" },
    { "tilde slash", "~/x", "~_x.json" },
    { "slash", "a/b", "a_b.json" },
    { "parent", "..", "...json" },
    { "parent slash", "../x", ".._x.json" },
    { "dot", ".", "..json" },
    { "control character", String ("a") + String::charToString (1) + "b", String ("a") + String::charToString (1) + "b.json" },
    { "tab and newline", "a\tb\nc", "a\tb\nc.json" },
    { "300 characters", String::repeatedString ("n", 300), {} },
};

class UnsafeNames : public PresetLibraryTest, public ::testing::WithParamInterface<UnsafeName>
{
};
} // namespace

TEST_P (UnsafeNames, EveryNameOperationStaysInsideItsFolder)
{
    const auto& unsafe = GetParam();
    const TemporaryWorkingDirectory workingDirectory;
    writeFile (factoryFolder().getChildFile ("Factory Only.json"), mixPreset (0.2f));
    // Covers the whole home except the user folder, so that a file written, changed or removed
    // anywhere else in it shows up in the comparison at the end.
    const auto everythingElse = snapshotFolder (home.folder(), { userFolder() });
    // sanitisePresetName returns a file name; cutting the five characters of ".json" leaves the
    // name the library lists and logs, so "~/x" gives "~_x".
    const auto safeName = HalvanePresetManager::sanitisePresetName (unsafe.name).dropLastCharacters (5);
    const auto canBeStored = unsafe.fileName.isNotEmpty();

    setNormalisedValue (host.apvts, mix, 0.35f);
    LogCapture log;

    EXPECT_EQ (library.saveUserPreset (unsafe.name), canBeStored);
    EXPECT_FALSE (library.isFactoryPreset (unsafe.name));

    // Searches subfolders and counts folders too, so a name like "a/b" that created a folder would
    // be noticed.
    const auto userFiles = userFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    ASSERT_EQ (userFiles.size(), canBeStored ? 1 : 0);

    if (canBeStored)
    {
        EXPECT_EQ (userFiles[0], userFolder().getChildFile ("./" + unsafe.fileName));
        EXPECT_EQ (userFiles[0].getFileName(), unsafe.fileName);
        EXPECT_TRUE (library.getPresetList().contains (safeName));
        EXPECT_EQ (library.getCurrentPresetName(), safeName);
    }
    else
    {
        EXPECT_EQ (library.getCurrentPresetName(), "Default");
    }

    // Moved away from the saved 0.35, so the value afterwards tells a real load from a refused
    // one, which must leave 0.9.
    setNormalisedValue (host.apvts, mix, 0.9f);
    EXPECT_EQ (library.loadPresetByName (unsafe.name), canBeStored);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), canBeStored ? 0.35f : 0.9f);
    EXPECT_EQ (library.deleteUserPreset (unsafe.name), canBeStored);

    // The delete logs nothing in either case. A name the platform refuses fails silently on
    // saving, and only the load reports it, as not found.
    const StringArray expectedLog = canBeStored
        ? StringArray (prefix + "Preset saved: " + safeName, prefix + "Preset loaded: " + safeName)
        : StringArray (prefix + "Preset not found: " + safeName);
    EXPECT_EQ (log.lines, expectedLog);

    // Empty in both cases: the stored file has been deleted, and a refused save must not leave a
    // partial one.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (snapshotFolder (home.folder(), { userFolder() }), everythingElse);
    EXPECT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P (PresetNames, UnsafeNames, ::testing::ValuesIn (unsafeNames));

TEST_F (PresetLibraryTest, AFactoryPresetNamedWithATildeIsFoundInTheFactoryFolder)
{
    const TemporaryWorkingDirectory workingDirectory;
    // "./" again makes this a file in the factory folder, so the library's own lookup has to find
    // "~x" there instead of taking it for a home directory.
    writeFile (factoryFolder().getChildFile ("./~x.json"), mixPreset (0.2f));
    LogCapture log;

    EXPECT_TRUE (library.isFactoryPreset ("~x"));
    EXPECT_FALSE (library.saveUserPreset ("~x"));
    EXPECT_FALSE (library.deleteUserPreset ("~x"));
    EXPECT_TRUE (library.loadPresetByName ("~x"));
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), 0.2f);
    EXPECT_EQ (log.lines, StringArray (prefix + "Cannot overwrite factory preset: ~x",
                                       prefix + "Cannot delete factory preset: ~x",
                                       prefix + "Preset loaded: ~x"));
    EXPECT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
TEST_F (PresetLibraryTest, AParameterThePresetDoesNotNameReturnsToItsDefault)
{
    // Both start away from their defaults of 1.0 and 0.25, so ending there proves the reset. The
    // unknown name in the preset is skipped and does not make the load fail.
    setNormalisedValue (host.apvts, mix, 0.1f);
    setNormalisedValue (host.apvts, "CD_PROB", 0.9f);

    EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (presetText (R"({"NOT_A_PARAMETER": 0.5, "TAPE_PROB": 0.6})"))));
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), 1.0f);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "CD_PROB"), 0.25f);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "TAPE_PROB"), 0.6f);
}

TEST_F (PresetLibraryTest, OnlyAnObjectIsApplied)
{
    setNormalisedValue (host.apvts, mix, 0.1f);

    for (const auto& data : { juce::var(), juce::var (5), juce::var ("text"), juce::JSON::parse ("[1]") })
        EXPECT_FALSE (library.applyPresetData (data));

    // Still 0.1 and not the default 1.0: the refusal has to come before any parameter is reset.
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), 0.1f);
}

// Values that are no finite number must not reach a parameter: they keep the default that the
// load has just applied. Everything else is clamped to 0 .. 1.
TEST_F (PresetLibraryTest, EveryStoredValueIsAFiniteNumberInRange)
{
    struct ValueCase
    {
        const char* json;
        float expected;
    };

    // Text is read as a number: "abc" gives 0, which is finite and therefore applied, while "nan"
    // and the infinities leave the default of 1.0. So do null, an object and an array, even one
    // that holds a usable number.
    const ValueCase cases[] = {
        { "0.3", 0.3f },       { "1", 1.0f },          { "\"0.25\"", 0.25f }, { "true", 1.0f },
        { "false", 0.0f },     { "-3", 0.0f },         { "7", 1.0f },         { "1e300", 1.0f },
        { "\"abc\"", 0.0f },   { "\"nan\"", 1.0f },    { "\"inf\"", 1.0f },   { "\"-inf\"", 1.0f },
        { "null", 1.0f },      { "{}", 1.0f },         { "[0.2]", 1.0f },
    };

    for (const auto& valueCase : cases)
    {
        SCOPED_TRACE (valueCase.json);
        // No case expects 0.5, so a value left over from before the load cannot pass.
        setNormalisedValue (host.apvts, mix, 0.5f);
        const auto preset = presetText (String (R"({"CD_PROB": 0.4, "MIX": )") + valueCase.json + "}");

        EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (preset)));
        EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), valueCase.expected);
        // An unusable MIX must not keep the preset's other parameters from being applied.
        EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "CD_PROB"), 0.4f);
    }
}

TEST_F (PresetLibraryTest, TheMigrationCallbackSeesTheVersionAndDecidesWhatIsApplied)
{
    StringArray versions;
    library.setMigrationCallback ([&] (juce::DynamicObject& parameters, const String& version)
                                  {
                                      versions.add (version);
                                      // The file says 0.5, so finding 0.125 in the parameter shows
                                      // that the callback runs before the values are applied, and
                                      // on the very object they are taken from.
                                      parameters.setProperty (mix, 0.125);
                                  });

    EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (presetText (R"({"MIX": 0.5})", "1.6"))));
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, mix), 0.125f);

    // A preset without a version still reaches the callback, with an empty text; migration code
    // must be ready for that.
    EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (R"({"parameters": {}})")));
    EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (R"({"version": "1.0"})"))); // no parameters: not called
    EXPECT_EQ (versions, StringArray ("1.6", ""));
}

TEST_F (PresetLibraryTest, CustomStateIsWrittenAndHandedBackWhenItsCallbacksAreSet)
{
    StringArray received;
    library.getCustomState = [] { return juce::var ("extra"); };
    // A void var turns into an empty text, so it is recorded under a name of its own to tell it
    // from a state that is an empty string.
    library.setCustomState = [&] (const juce::var& state) { received.add (state.isVoid() ? "<void>" : state.toString()); };

    ASSERT_TRUE (library.saveUserPreset ("Custom"));
    const auto text = userFolder().getChildFile ("Custom.json").loadFileAsString();
    // Fixes the place of the custom state in the written text too: after the parameters and before
    // the version.
    EXPECT_TRUE (text.contains (R"(}, "customState": "extra", "version": "1.17.1", "plugin")")) << text;

    EXPECT_TRUE (library.loadPresetByName ("Custom"));
    // Without a customState member the callback is still called, with a void var, so its receiver
    // has to cope with a preset that carries no state.
    EXPECT_TRUE (library.applyPresetData (juce::JSON::parse (R"({"version": "1.17.1"})")));
    EXPECT_EQ (received, StringArray ("extra", "<void>"));
}
