/*
 * Exercises the functions that answer the editor page's preset requests, each taking the library
 * and giving its result as a juce::var. The fixture constructs a real processor on a fresh home,
 * so the calls work on real files and parameters. The two dialog functions answer later: they pass
 * a request and a callback to a launcher, here ScriptedDialog, which stores both until the test
 * closes the dialog, and the result then arrives in Answers. Between opening and closing, a test
 * can destroy the editor or the processor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>

#include "PluginProcessor.h"
#include "PresetFunctions.h"
#include "PresetShapes.h"
#include "PresetTestSupport.h"
#include "TimeLimit.h"

namespace
{
namespace pf = presetfunctions;
using pf::Arguments;

// Pass an array only, since the pointer from getArray() is used directly. The type check matters
// because toString() would turn a number into text without notice.
juce::StringArray namesOf (const juce::var& array)
{
    juce::StringArray names;

    for (const auto& name : *array.getArray())
    {
        EXPECT_TRUE (name.isString());
        names.add (name.toString());
    }

    return names;
}

// A dialog that stays open until the test closes it with the files a user would have chosen.
struct ScriptedDialog
{
    // The returned function stores the callback and comes back at once, as a non-blocking file
    // chooser does. It captures this, so the ScriptedDialog has to outlive each call made through
    // it.
    pf::ChooserLauncher launcher()
    {
        return [this] (const pf::ChooserRequest& r, std::function<void (const pf::ChosenFiles&)> onClose)
        {
            ++launches;
            request = r;
            close = std::move (onClose);
        };
    }

    int launches = 0;
    pf::ChooserRequest request;
    // Empty until the launcher has run; calling it before that throws std::bad_function_call. An
    // empty list of files stands for a cancelled dialog.
    std::function<void (const pf::ChosenFiles&)> close;
};

// Counts the page's answers: a function answers at most once.
struct Answers
{
    // Keeps each answer instead of the latest, so a second one shows up in the size of the vector.
    pf::Completion completion()
    {
        return [this] (juce::var value) { values.push_back (value); };
    }

    std::vector<juce::var> values;
};

// A fresh HOME with the factory presets the processor writes when it is constructed.
class PresetFunctions : public ::testing::Test
{
protected:
    juce::File presetsFolder() const { return presetsFolderIn (home.folder()); }
    juce::File factoryFolder() const { return factoryFolderIn (home.folder()); }
    juce::File userFolder() const { return userFolderIn (home.folder()); }
    // Goes through the processor, so it must not be called once a test has reset it. The folder
    // functions above use the home alone and stay usable.
    HalvanePresetManager& library() { return processor->presetLibrary; }

    juce::var grouped() { return pf::getPresetListGrouped (library(), processor->presetCategories); }

    // Declared before the processor because members are built in this order and the processor's
    // constructor writes its factory files into the home. Destruction runs the other way, so the
    // home goes after the processor.
    TemporaryHome home;
    // Held by pointer so that a test can destroy the processor while a dialog is still open.
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();
    juce::Component editorStandIn;
};

// The order and the types of the two properties are checked along with their values: a success of
// 1 instead of true would pass the cast to bool but not isBool(). An ASSERT here leaves this
// helper, not the calling test.
void expectDialogResult (const juce::var& result, bool success, const juce::String& name)
{
    auto* object = result.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "success");
    EXPECT_EQ (properties.getName (1).toString(), "name");
    EXPECT_TRUE (properties.getValueAt (0).isBool());
    EXPECT_EQ ((bool) properties.getValueAt (0), success);
    EXPECT_TRUE (properties.getValueAt (1).isString());
    EXPECT_EQ (properties.getValueAt (1).toString(), name);
}
} // namespace

TEST_F (PresetFunctions, NameFunctionsAnswerFalseWithoutAnArgumentAndTouchNothing)
{
    const auto before = snapshotFolder (presetsFolder());
    LogCapture log;

    // The empty braces are an argument list without entries, which differs from the next test,
    // where one argument is present but converts to empty text.
    EXPECT_EQ (pf::savePreset (library(), {}), juce::var (false));
    EXPECT_EQ (pf::loadPreset (library(), {}), juce::var (false));
    EXPECT_EQ (pf::deletePreset (library(), {}), juce::var (false));
    EXPECT_EQ (pf::isFactoryPreset (library(), {}), juce::var (false));

    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (snapshotFolder (presetsFolder()), before);
}

TEST_F (PresetFunctions, NamesThatConvertToEmptyTextReachTheLibraryAndAreRefused)
{
    // A void var, a literal and an empty juce::String are three ways for a page's value to end up
    // as the same empty name.
    for (const auto& empty : { juce::var(), juce::var (""), juce::var (juce::String()) })
    {
        EXPECT_EQ (pf::loadPreset (library(), { empty }), juce::var (false));
        EXPECT_EQ (pf::savePreset (library(), { empty }), juce::var (false));
        EXPECT_EQ (pf::deletePreset (library(), { empty }), juce::var (false));
        EXPECT_EQ (pf::isFactoryPreset (library(), { empty }), juce::var (false));
    }

    EXPECT_EQ (pf::getCurrentPreset (library()), juce::var ("Default"));
}

TEST_F (PresetFunctions, SavingOverAFactoryPresetIsRefusedWithTheLibrarysLogLine)
{
    // Taken from the processor's own list, so the test does not depend on a particular preset
    // name.
    const auto factoryName = processor->presetCategories.front().first;
    LogCapture log;

    EXPECT_EQ (pf::savePreset (library(), { factoryName }), juce::var (false));
    // Looks for the line among those captured and does not require it to be the only one.
    EXPECT_TRUE (log.lines.contains ("[PresetManager] Cannot overwrite factory preset: " + factoryName))
        << log.lines.joinIntoString ("\n");
    EXPECT_FALSE (userFolder().getChildFile (factoryName + ".json").exists());
}

TEST_F (PresetFunctions, SaveListLoadDeleteRoundTripThroughTheFunctions)
{
    setNormalisedValue (processor->apvts, "MIX", 0.3f);
    // The first argument is the name; the second has no effect.
    EXPECT_EQ (pf::savePreset (library(), { "My Mix", "ignored" }), juce::var (true));
    EXPECT_TRUE (userFolder().getChildFile ("My Mix.json").existsAsFile());
    EXPECT_EQ (pf::getCurrentPreset (library()), juce::var ("My Mix"));

    const auto list = namesOf (pf::getPresetList (library()));
    EXPECT_EQ (list, library().getPresetList());
    EXPECT_EQ (list.size(), numFactoryPresets + 1);
    // Sorting a copy ignoring case and comparing it with the list shows that the list arrived
    // already sorted.
    auto sorted = list;
    sorted.sort (true);
    EXPECT_EQ (list, sorted);

    const auto groups = grouped();
    const auto& last = groups.getArray()->getLast();
    EXPECT_EQ (last.getProperty ("category", {}), juce::var ("User"));
    EXPECT_EQ (namesOf (last.getProperty ("presets", {})), juce::StringArray { "My Mix" });

    // Moves the parameter away from the saved 0.3, so that finding 0.3 afterwards can come from
    // the load alone. The tolerance allows for the way through text and back.
    setNormalisedValue (processor->apvts, "MIX", 0.9f);
    EXPECT_EQ (pf::loadPreset (library(), { "My Mix" }), juce::var (true));
    EXPECT_NEAR (normalisedValue (processor->apvts, "MIX"), 0.3f, 1.0e-6f);

    EXPECT_EQ (pf::isFactoryPreset (library(), { "My Mix" }), juce::var (false));
    EXPECT_EQ (pf::isFactoryPreset (library(), { processor->presetCategories.front().first }), juce::var (true));

    EXPECT_EQ (pf::deletePreset (library(), { "My Mix" }), juce::var (true));
    EXPECT_FALSE (userFolder().getChildFile ("My Mix.json").exists());
    // The second delete finds no file and so answers false.
    EXPECT_EQ (pf::deletePreset (library(), { "My Mix" }), juce::var (false));
}

TEST_F (PresetFunctions, GroupedListFollowsTheFactoryCategoriesWithoutAUserGroup)
{
    const auto groups = grouped();
    ASSERT_TRUE (groups.isArray());

    // The sizes add up to the whole factory list: 9 + 4 + 3 + 2 + 3 + 3 + 4 = 28.
    const std::vector<std::pair<const char*, int>> expected {
        { "Showcases", 9 }, { "Tape", 4 }, { "Vinyl", 3 }, { "CD", 2 }, { "Phone & Network", 3 }, { "Rot", 3 },
        { "Disintegration", 4 },
    };
    ASSERT_EQ ((size_t) groups.size(), expected.size());

    // Runs on across the groups and is not reset, so the groups laid end to end have to repeat
    // presetCategories entry by entry.
    size_t entry = 0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& group = groups[(int) i];
        const auto& properties = group.getDynamicObject()->getProperties();
        ASSERT_EQ (properties.size(), 2);
        EXPECT_EQ (properties.getName (0).toString(), "category");
        EXPECT_EQ (properties.getName (1).toString(), "presets");
        EXPECT_EQ (group["category"], juce::var (expected[i].first));

        // Inside a group the factory list's order holds, not the alphabetical one.
        const auto names = namesOf (group["presets"]);
        // Stops the test on a wrong size, because the loop below would otherwise run out of step
        // with the factory list or past its end.
        ASSERT_EQ (names.size(), expected[i].second) << expected[i].first;

        for (const auto& name : names)
        {
            EXPECT_EQ (name, processor->presetCategories[entry].first);
            EXPECT_EQ (juce::String (expected[i].first), processor->presetCategories[entry].second);
            ++entry;
        }
    }
}

TEST_F (PresetFunctions, GroupedListLeavesOutMissingFilesAndListsStrayNamesUnderUser)
{
    ASSERT_TRUE (factoryFolder().getChildFile ("Stuck Disc.json").deleteFile());
    // This name lies in the factory folder but not in the category list, so it belongs to no
    // category and falls under User.
    writeFile (factoryFolder().getChildFile ("Old Factory Name.json"), presetText ("{}"));
    writeFile (userFolder().getChildFile ("zeta.json"), presetText ("{}"));
    writeFile (userFolder().getChildFile ("Alpha.json"), presetText ("{}"));

    const auto groups = grouped();
    // Seven factory categories and User. CD keeps its place with one preset left, since a single
    // file is enough to hold a group.
    ASSERT_EQ (groups.size(), 8);
    EXPECT_EQ (groups[3]["category"], juce::var ("CD"));
    EXPECT_EQ (namesOf (groups[3]["presets"]), juce::StringArray { "Scratched CD-R" });
    EXPECT_EQ (groups[7]["category"], juce::var ("User"));
    EXPECT_EQ (namesOf (groups[7]["presets"]), (juce::StringArray { "Alpha", "Old Factory Name", "zeta" }));

    // A category none of whose presets has a file is left out altogether.
    for (const auto& name : { "Scratched CD-R" })
        ASSERT_TRUE (factoryFolder().getChildFile (juce::String (name) + ".json").deleteFile());

    const auto withoutCd = grouped();
    // Without any CD file the eight groups become seven; no empty CD group is left behind.
    ASSERT_EQ (withoutCd.size(), 7);
    for (const auto& group : *withoutCd.getArray())
        EXPECT_NE (group["category"], juce::var ("CD"));
}

TEST_F (PresetFunctions, SelectingTheNextOrPreviousPresetLoadsNothing)
{
    setNormalisedValue (processor->apvts, "MIX", 0.42f);
    // Compares the parameters as a whole, because loading a preset by mistake might leave MIX
    // alone and change another one.
    const auto values = allNormalisedValues (processor->apvts);

    const auto next = pf::selectNextPreset (library());
    const auto previous = pf::selectPreviousPreset (library());
    EXPECT_TRUE (next.isString());
    EXPECT_TRUE (previous.isString());
    EXPECT_TRUE (library().getPresetList().contains (next.toString()));
    EXPECT_EQ (pf::getCurrentPreset (library()), juce::var ("Default"));
    EXPECT_EQ (allNormalisedValues (processor->apvts), values);
}

// The editor's lists and its next and previous buttons over a user folder of 2,000 presets and of
// 20,000: each answers in time in proportion to the number of presets, with every one of them in
// place. Ten times the presets may take at most 40 times as long: linear with a margin of four
// (sorting adds a little), far below the square (100) that comparing each file with every name
// listed before it took (the editor took 10 s to open at 20,000). Each time is the fastest of three
// runs; below a quarter of a second the larger list is fast whatever its ratio.
TEST_F (PresetFunctions, ManyUserPresetsListInTimeInProportionToTheirNumber)
{
   #if defined(__SANITIZE_ADDRESS__)
    constexpr int fewer = 500, more = 5000; // the same ratio, at a tenth of the sanitizers' cost
   #else
    constexpr int fewer = 2000, more = 20000;
   #endif
    constexpr double growthLimit = 40.0;
    constexpr double fastEnough = 0.25;
    const TimeLimit limit ("many user presets", 600);
    // Constructing the processor does not create the user folder, so it is made before the files
    // go in.
    ASSERT_TRUE (userFolder().createDirectory());

    // The shortest of the runs is the one least disturbed by other work on the machine. The steady
    // clock is used because it does not jump when the system time is set.
    const auto fastest = [] (const std::function<void()>& work)
    {
        auto best = std::numeric_limits<double>::max();

        for (int run = 0; run < 3; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            work();
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        return best;
    };

    struct Function
    {
        const char* name;
        std::function<void()> call;
    };

    const Function functions[] = {
        { "getPresetList", [this] { pf::getPresetList (library()); } },
        { "getPresetListGrouped", [this] { grouped(); } },
        { "selectNextPreset", [this] { pf::selectNextPreset (library()); } },
        { "selectPreviousPreset", [this] { pf::selectPreviousPreset (library()); } },
    };

    // Keyed by function name. A name missing here would read as 0 in the second pass and leave
    // just the fixed limit in force.
    std::map<juce::String, double> fewerSeconds;
    // The numbers after the folder are the first index and the count, so the later call adds
    // 18,000 presets from index 2,000 on to reach 20,000. The smaller list has to be timed before
    // that call.
    ASSERT_TRUE (presetshapes::writeManyPresets (userFolder().getFullPathName().toStdString(), 0, fewer));

    for (const auto& function : functions)
        fewerSeconds[function.name] = fastest (function.call);

    ASSERT_TRUE (presetshapes::writeManyPresets (userFolder().getFullPathName().toStdString(), fewer, more - fewer));

    for (const auto& function : functions)
    {
        const auto seconds = fastest (function.call);
        // The larger limit applies: 0.01 s for the smaller list allows 0.4 s, while 0.001 s would
        // allow 0.04 s and so gets 0.25 s instead.
        EXPECT_LE (seconds, std::max (growthLimit * fewerSeconds[function.name], fastEnough))
            << function.name << ": " << fewer << " presets " << fewerSeconds[function.name] << " s, " << more << " presets " << seconds << " s";
    }

    // Every name in its place: the factory groups, then every user preset in sorted order.
    juce::StringArray userNames;

    // Names are added by index without sorting, so the comparison below holds only while
    // manyPresetName gives names that sort in index order.
    for (int i = 0; i < more; ++i)
        userNames.add (presetshapes::manyPresetName (i));

    const auto groups = grouped();
    ASSERT_EQ (groups.size(), 8);
    EXPECT_EQ (groups[7]["category"], juce::var ("User"));
    EXPECT_EQ (namesOf (groups[7]["presets"]), userNames);
    EXPECT_EQ (pf::getPresetList (library()).size(), numFactoryPresets + more);

    // Next and previous step through the whole list: from its last name round to its first.
    const auto list = library().getPresetList();
    // Loading makes the last name the current one, which the steps start from. Selecting does not
    // move it, so both steps below begin at the same place.
    ASSERT_EQ (pf::loadPreset (library(), { list[list.size() - 1] }), juce::var (true));
    EXPECT_EQ (pf::selectNextPreset (library()).toString(), list[0]);
    EXPECT_EQ (pf::selectPreviousPreset (library()).toString(), list[list.size() - 2]);
}

TEST_F (PresetFunctions, SelectingOnAnEmptyListAnswersTheCurrentName)
{
    // The processor wrote its presets when the fixture was built, so they have to be removed. The
    // library reads the folders when asked and finds nothing.
    ASSERT_TRUE (presetsFolder().deleteRecursively());
    EXPECT_EQ (pf::selectNextPreset (library()), juce::var ("Default"));
    EXPECT_EQ (pf::selectPreviousPreset (library()), juce::var ("Default"));
    EXPECT_EQ (pf::getPresetList (library()).size(), 0);
    EXPECT_EQ (grouped().size(), 0);
}

TEST_F (PresetFunctions, SaveDialogAsksForAJsonFileInTheUserFolder)
{
    // Starts without the user folder, so the check below shows that opening the save dialog
    // creates it.
    ASSERT_TRUE (userFolder().deleteRecursively());
    ScriptedDialog dialog;
    Answers answers;

    pf::savePresetWithDialog (editorStandIn, library(), dialog.launcher(), answers.completion());

    EXPECT_EQ (dialog.launches, 1);
    EXPECT_EQ (dialog.request.title, "Save Preset");
    EXPECT_EQ (dialog.request.initialLocation, userFolder());
    EXPECT_EQ (dialog.request.filePattern, "*.json");
    EXPECT_EQ (dialog.request.flags, 6);
    EXPECT_TRUE (userFolder().isDirectory());
    EXPECT_TRUE (answers.values.empty());
}

TEST_F (PresetFunctions, LoadDialogStartsInThePresetsFolderAndCreatesNothing)
{
    ASSERT_TRUE (userFolder().deleteRecursively());
    ScriptedDialog dialog;
    Answers answers;

    pf::loadPresetFromFile (editorStandIn, library(), dialog.launcher(), answers.completion());

    EXPECT_EQ (dialog.request.title, "Load Preset");
    // Loading starts in the presets folder itself, where saving starts in the user folder.
    EXPECT_EQ (dialog.request.initialLocation, presetsFolder());
    EXPECT_EQ (dialog.request.filePattern, "*.json");
    EXPECT_EQ (dialog.request.flags, 5);
    EXPECT_FALSE (userFolder().exists());
    EXPECT_TRUE (answers.values.empty());
}

TEST_F (PresetFunctions, DialogsAnswerOnceWhenTheyClose)
{
    const auto elsewhere = home.folder().getChildFile ("elsewhere");
    // The text breaks off after the key, so it cannot be parsed.
    writeFile (elsewhere.getChildFile ("Broken.json"), "{\"parameters\": ");
    writeFile (elsewhere.getChildFile ("Good.json"), presetText ("{\"MIX\": 0.25}"));

    struct Case
    {
        const char* label;
        bool save;
        pf::ChosenFiles chosen;
        bool success;
        const char* name;
        const char* currentName;
    };

    // A cancelled dialog answers with an empty name, but a failed save or load still names the
    // file: "Nope", "Broken". The current name changes on success alone. The last case passes two
    // files, and the first one counts: Good is loaded and Broken has no effect.
    const Case cases[] = {
        { "save cancelled", true, {}, false, "", "Default" },
        { "save Warm.txt", true, { userFolder().getChildFile ("Warm.txt") }, true, "Warm", "Warm" },
        { "save into an unwritable place", true, { juce::File ("/proc/kestrune/Nope.json") }, false, "Nope", "Default" },
        { "load cancelled", false, {}, false, "", "Default" },
        { "load not JSON", false, { elsewhere.getChildFile ("Broken.json") }, false, "Broken", "Default" },
        { "load a preset", false, { elsewhere.getChildFile ("Good.json"), elsewhere.getChildFile ("Broken.json") },
          true, "Good", "Good" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what the case before left behind: after Warm has been saved, the failing save
        // that follows could not show that the name stays "Default".
        library().setCurrentPresetName ("Default");
        ScriptedDialog dialog;
        Answers answers;

        if (c.save)
            pf::savePresetWithDialog (editorStandIn, library(), dialog.launcher(), answers.completion());
        else
            pf::loadPresetFromFile (editorStandIn, library(), dialog.launcher(), answers.completion());

        // Opening must not answer by itself; the single answer has to come from closing.
        ASSERT_TRUE (answers.values.empty());
        dialog.close (c.chosen);
        ASSERT_EQ (answers.values.size(), 1u);
        expectDialogResult (answers.values.front(), c.success, c.name);
        EXPECT_EQ (library().getCurrentPresetName(), c.currentName);
    }

    // The chosen ending .txt is replaced by .json, and no file with the original ending is left.
    EXPECT_TRUE (userFolder().getChildFile ("Warm.json").existsAsFile());
    EXPECT_FALSE (userFolder().getChildFile ("Warm.txt").exists());
    EXPECT_NEAR (normalisedValue (processor->apvts, "MIX"), 0.25f, 1.0e-6f);
}

TEST_F (PresetFunctions, DialogClosingAfterTheEditorIsGoneDoesNothing)
{
    const auto source = home.folder().getChildFile ("Good.json");
    writeFile (source, presetText ("{\"MIX\": 0.25}"));
    // Differs from the 0.25 in the file, so a load that went ahead after all would be noticed.
    setNormalisedValue (processor->apvts, "MIX", 0.8f);

    ScriptedDialog saveDialog, loadDialog;
    Answers answers;

    {
        // Destroyed at the end of this block while both dialogs are still open, so their callbacks
        // run without an editor.
        juce::Component editor;
        pf::savePresetWithDialog (editor, library(), saveDialog.launcher(), answers.completion());
        pf::loadPresetFromFile (editor, library(), loadDialog.launcher(), answers.completion());
    }

    // Taken after the dialogs have opened, because opening the save dialog may create the user
    // folder, and that is not what this test looks for.
    const auto before = snapshotFolder (presetsFolder());
    saveDialog.close ({ userFolder().getChildFile ("Late.json") });
    loadDialog.close ({ source });

    EXPECT_TRUE (answers.values.empty());
    EXPECT_EQ (snapshotFolder (presetsFolder()), before);
    EXPECT_NEAR (normalisedValue (processor->apvts, "MIX"), 0.8f, 1.0e-6f);
    EXPECT_EQ (library().getCurrentPresetName(), "Default");
}

TEST_F (PresetFunctions, DialogClosingAfterTheProcessorIsGoneTouchesNothing)
{
    ScriptedDialog dialog;
    Answers answers;

    {
        // Held by pointer so that the editor goes first and the processor second, both before the
        // dialog closes.
        auto editor = std::make_unique<juce::Component>();
        pf::savePresetWithDialog (*editor, library(), dialog.launcher(), answers.completion());
        editor.reset();
        processor.reset(); // a host closes the view, then removes the plug-in, while the dialog is open
    }

    // The library was part of the processor and no longer exists, so the callback has to notice
    // the missing editor before it uses the library. The checks below rely on the answers and the
    // home alone.
    dialog.close ({ userFolder().getChildFile ("Late.json") });
    EXPECT_TRUE (answers.values.empty());
    EXPECT_FALSE (userFolder().getChildFile ("Late.json").exists());
}
