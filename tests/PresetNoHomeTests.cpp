#include <gtest/gtest.h>

#include <cstdlib>

#include "PluginProcessor.h"
#include "PresetFunctions.h"
#include "PresetTestSupport.h"

namespace
{
// Sets HOME to the given text for its lifetime.
class ScopedHome
{
public:
    explicit ScopedHome (const char* value)
    {
        if (const char* existing = std::getenv ("HOME"))
            previous = existing;
        setenv ("HOME", value, 1);
    }

    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};

// Where the library would have written with an empty home folder: the filesystem root.
const juce::File rootLibraryFolder ("/Library/Halvane Kestrune");

class NoUsableHome : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// An empty or relative HOME names no home folder: the library must neither fall back to the
// filesystem root nor to the working directory, and must say that it could not do its work.
TEST_P (NoUsableHome, ThePresetLibraryWritesNothingListsNothingAndFails)
{
    ASSERT_FALSE (rootLibraryFolder.exists()) << "left over from elsewhere: " << rootLibraryFolder.getFullPathName();
    TemporaryWorkingDirectory workingDirectory;
    const ScopedHome home (GetParam());

    auto processor = makePreparedProcessor (48000.0, 512);
    auto& library = processor->presetLibrary;

    EXPECT_EQ (library.getPresetsDirectory(), juce::File());
    EXPECT_TRUE (library.getPresetList().isEmpty());
    EXPECT_FALSE (library.isFactoryPreset ("Default"));
    EXPECT_FALSE (library.saveUserPreset ("Mine"));
    EXPECT_FALSE (library.loadPresetByName ("Mine"));
    EXPECT_FALSE (library.loadPresetByName ("Default"));
    EXPECT_FALSE (library.deleteUserPreset ("Mine"));
    EXPECT_EQ (library.getNextPresetName(), "Default");
    EXPECT_EQ (library.getCurrentPresetName(), "Default");

    EXPECT_TRUE (snapshotFolder (workingDirectory.folder()).empty());
    EXPECT_FALSE (rootLibraryFolder.exists());
    EXPECT_FALSE (juce::File ("/Library").getChildFile ("Halvane Kestrune").exists());

    // The rest of the plug-in carries on: it processes audio and keeps its state.
    setPlainValue (processor->apvts, "SEED", 321.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    auto restored = std::make_unique<KestruneAudioProcessor>();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored->apvts.getParameter ("SEED")->getCurrentValueAsText(), "321");
    EXPECT_TRUE (snapshotFolder (workingDirectory.folder()).empty());
}

// The page's "Save as..." dialog would start in the library's "User" folder, which it creates
// first: without a home folder there is none, so the dialog does not open, the page hears of the
// failure at once and no folder is made (an empty path's child is a folder at the root).
TEST_P (NoUsableHome, TheSaveDialogDoesNotOpenAndCreatesNothing)
{
    const juce::File rootUserFolder ("/User");
    ASSERT_FALSE (rootUserFolder.exists()) << "left over from elsewhere: " << rootUserFolder.getFullPathName();
    TemporaryWorkingDirectory workingDirectory;
    const ScopedHome home (GetParam());

    auto processor = std::make_unique<KestruneAudioProcessor>();
    juce::Component editorStandIn;
    auto launches = 0;
    std::vector<juce::var> answers;

    presetfunctions::savePresetWithDialog (
        editorStandIn, processor->presetLibrary,
        [&launches] (const presetfunctions::ChooserRequest&, std::function<void (const presetfunctions::ChosenFiles&)>) { ++launches; },
        [&answers] (juce::var answer) { answers.push_back (answer); });

    EXPECT_EQ (launches, 0);
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE ((bool) answers[0]["success"]);
    EXPECT_EQ (answers[0]["name"].toString(), "");
    EXPECT_FALSE (rootUserFolder.exists());
    EXPECT_FALSE (juce::File ("/Library").getChildFile ("Halvane Kestrune").exists());
    EXPECT_TRUE (snapshotFolder (workingDirectory.folder()).empty());
}

INSTANTIATE_TEST_SUITE_P (PresetLibrary, NoUsableHome, ::testing::Values ("", "relative/home", "~", "Library"));

// A usable home folder still gets the factory presets.
TEST (PresetLibraryHome, AnAbsoluteHomeGetsTheFactoryPresets)
{
    TemporaryHome home;
    auto processor = makePreparedProcessor (48000.0, 512);
    EXPECT_EQ (processor->presetLibrary.getPresetsDirectory(), presetsFolderIn (home.folder()));
    EXPECT_EQ (processor->presetLibrary.getPresetList().size(), 28);
}
