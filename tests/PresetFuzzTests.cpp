/*
 * Feeds mutated bytes and odd names to the processor's state restore and the preset library, and
 * compares what can be observed before and after a call. damage() turns one valid block into one
 * mutant; the state and preset file tests set a baseline, record it, hand over the mutant and, on
 * refusal, require the recorded values back. For state blocks a separate check in this code
 * decides what counts as acceptable, while for preset files the library's own return value picks
 * the branch. The three random loops start from the same seed, so a case number in a failure
 * message names the same input on a rerun, as long as the order of random draws is unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PluginProcessor.h"
#include "PresetMigration.h"
#include "PresetTestSupport.h"

// Damaged state blocks, preset files and preset names from a fixed seed: nothing may crash,
// nothing may be written outside the preset folders, a refused input changes nothing and no
// parameter ever holds a value that is not a finite number in its range.
namespace
{
using juce::MemoryBlock;
using juce::String;

constexpr juce::int64 fuzzSeed = 0x4b657374;
// Compared with the first four bytes of a block read as little-endian, so in memory they run 0x56,
// 0x43, 0x32, 0x21.
constexpr juce::uint32 stateMagic = 0x21324356;

const char* const jsonTokens[] = {
    "nan", "\"nan\"", "\"inf\"", "1e999", "-1e999", "null", "true", "{", "}", "[", "]", ",", ":", "\"", "\\",
    "\\u0000", "\\ud800", "\"VINYL_RPM\": \"inf\", ", "\"MIX\": [1, {}], ", "\"version\": \"0.1\", ", "-", "0.5",
};

// Several tokens close the root early, add a second MIX entry or open a comment or CDATA section
// that nothing ends.
const char* const xmlTokens[] = {
    "<", ">", "/>", "</Parameters>", "<PARAM id=\"MIX\" value=\"nan\"/>", "\"", "=", "&", "&amp;", "&#0;", "<!--",
    "<![CDATA[", "value=\"1e999\"", "nan", " ", "\xc3", "\xff",
};

// Taking the table by reference lets the compiler deduce numTokens, so the draws cover a table of
// any length. The original stays untouched; the result may be empty, or equal to the original when
// a cut has length zero or a byte is replaced by itself.
template <size_t numTokens>
MemoryBlock damage (const MemoryBlock& original, juce::Random& random, const char* const (&tokens)[numTokens])
{
    MemoryBlock block (original);
    // Read afresh at each use, because the cases below change the block's length between draws.
    const auto size = [&] { return (int) block.getSize(); };

    switch (random.nextInt (6))
    {
        case 0: // truncated
            // The new length is 0 to size - 1, so a non-empty block loses at least one byte.
            // nextInt needs a positive bound, hence the jmax for an empty block.
            block.setSize ((size_t) random.nextInt (juce::jmax (1, size())));
            break;

        case 1: // random bytes anywhere
            for (auto count = 1 + random.nextInt (8); --count >= 0 && size() > 0;)
                block[(size_t) random.nextInt (size())] = (char) random.nextInt (256);
            break;

        case 2: // a token inserted
        {
            const String token (tokens[random.nextInt ((int) numTokens)]);
            // The + 1 allows the position just past the last byte, so a token can also be
            // appended.
            block.insert (token.toRawUTF8(), token.getNumBytesAsUTF8(), (size_t) random.nextInt (size() + 1));
            break;
        }

        case 3: // a range cut out
        {
            const auto start = random.nextInt (juce::jmax (1, size()));
            // With 100 bytes and a start of 90, 0 to 9 bytes go, so the last byte survives this
            // cut.
            block.removeSection ((size_t) start, (size_t) random.nextInt (juce::jmax (1, size() - start)));
            break;
        }

        case 4: // the start of the data damaged, where the state block keeps its header
            // One to three writes within the first 12 bytes: in a state block the four-byte magic,
            // the four-byte length and the first four bytes of XML.
            for (auto count = 1 + random.nextInt (3); --count >= 0 && size() > 0;)
                block[(size_t) random.nextInt (juce::jmin (12, size()))] = (char) random.nextInt (256);
            break;

        default: // a token written over the data
        {
            const String token (tokens[random.nextInt ((int) numTokens)]);
            const auto at = random.nextInt (juce::jmax (1, size()));
            // Near the end fewer bytes are removed than the token puts back: a 5-byte token at 98
            // of 100 cuts the block to 98, then grows it to 103.
            block.removeSection ((size_t) at, token.getNumBytesAsUTF8());
            block.insert (token.toRawUTF8(), token.getNumBytesAsUTF8(), (size_t) juce::jmin (at, size()));
            break;
        }
    }

    return block;
}

// A failed ASSERT in here returns from this helper only; the calling test's loop goes on to its
// next case.
void expectEveryParameterFiniteAndInRange (juce::AudioProcessor& processor, int iteration)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto value = ranged->getValue();
        const auto plain = ranged->convertFrom0to1 (value);
        const auto& range = ranged->getNormalisableRange();

        ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << ranged->paramID << " = " << value << " at case " << iteration;
        // The plain value goes through the parameter's own mapping, so it is checked apart from
        // the normalised one.
        ASSERT_TRUE (std::isfinite (plain) && plain >= range.start && plain <= range.end)
            << ranged->paramID << " = " << plain << " at case " << iteration;
    }
}

// Steps 1 to 5 of the restore: which blocks must leave everything as it was.
bool isAcceptableStateBlock (const MemoryBlock& block)
{
    // Four bytes of magic and four of length must be followed by at least one byte of text.
    if (block.getSize() <= 8)
        return false;

    const auto* data = static_cast<const char*> (block.getData());

    if (juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return false;

    // The cast turns a stored length of 0x80000000 or more negative, so the next check refuses it.
    const auto length = (int) juce::ByteOrder::littleEndianInt (data + 4);

    if (length <= 0)
        return false;

    // A stated length beyond the block is cut to what is there: 500 in a 108-byte block reads 100
    // bytes. A shorter one leaves the rest unread.
    const auto xml = juce::parseXML (String::fromUTF8 (data + 8, juce::jmin ((int) block.getSize() - 8, length)));
    // Only the root tag counts. A block whose PARAM entries hold "nan" is still acceptable, and
    // the range checks judge its result.
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters");
}

struct ObservedState
{
    String tree;
    bool tooltips;
    int language;
    String presetName;

    bool operator== (const ObservedState& other) const
    {
        return tree == other.tree && tooltips == other.tooltips && language == other.language
               && presetName == other.presetName;
    }
};

ObservedState observe (KestruneAudioProcessor& processor)
{
    // The values must follow the declaration order of the fields. copyState() first flushes the
    // current parameter values into the tree, so the text reflects them.
    return { processor.apvts.copyState().toXmlString(), processor.showTooltips.load(), processor.languageIndex.load(),
             processor.presetLibrary.getCurrentPresetName() };
}

// The step is added before the first use, so start itself is not set: 0.1 with step 0.37 gives
// 0.47, 0.84, then 1.21 wrapped to 0.21. Different steps give the source and the baseline
// different values, so a partial restore shows.
void setEveryParameter (juce::AudioProcessor& processor, float start, float step)
{
    auto value = start;

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (value = std::fmod (value + step, 1.0f));
}

MemoryBlock stateOf (KestruneAudioProcessor& processor)
{
    MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The search is recursive and a directory fails by itself, even an empty one. A folder with no
// entries passes.
bool folderHoldsOnlyDirectJsonFiles (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        if (entry.isDirectory() || entry.getFile().getParentDirectory() != folder
            || ! entry.getFile().getFileName().endsWith (".json"))
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (PresetFuzz, DamagedStateBlocksAreRestoredOrRefusedWhole)
{
    // Declared before both processors, so it is in place when their constructors look for the
    // factory marker and is destroyed after them.
    TemporaryHome home;
    const TemporaryWorkingDirectory workingDirectory;
    const LogCapture quiet;

    KestruneAudioProcessor source;
    setEveryParameter (source, 0.1f, 0.37f);
    source.showTooltips = true;
    // The highest index that the range check in the loop accepts.
    source.languageIndex = 2;
    source.presetLibrary.setCurrentPresetName ("Source");
    const auto valid = stateOf (source);

    KestruneAudioProcessor processor;
    setEveryParameter (processor, 0.0f, 0.29f);
    processor.presetLibrary.setCurrentPresetName ("Baseline");
    const auto baseline = stateOf (processor);
    // Taken after both processors exist, since construction puts the factory presets in place.
    const auto filesBefore = snapshotFolder (home.folder());

    juce::Random random (fuzzSeed);
    auto refused = 0, accepted = 0;

    for (auto iteration = 0; iteration < 3000; ++iteration)
    {
        // Undoes whatever the previous case restored, so no case depends on an earlier one.
        processor.setStateInformation (baseline.getData(), (int) baseline.getSize());
        const auto before = observe (processor);
        const auto damaged = damage (valid, random, xmlTokens);

        processor.setStateInformation (damaged.getData(), (int) damaged.getSize());

        if (isAcceptableStateBlock (damaged))
        {
            ++accepted;
        }
        else
        {
            ++refused;
            // Compared on its own first so that a failure prints both trees; the next line adds
            // the tooltips, language and preset name.
            ASSERT_EQ (observe (processor).tree, before.tree) << "case " << iteration;
            ASSERT_TRUE (observe (processor) == before) << "case " << iteration;
        }

        expectEveryParameterFiniteAndInRange (processor, iteration);
        ASSERT_TRUE (juce::isPositiveAndBelow (processor.languageIndex.load(), 3));
    }

    // Of 3000 cases, both branches must be taken often. Without these floors a change to damage()
    // that made nearly every block fail alike would go unnoticed.
    EXPECT_GT (refused, 500);
    EXPECT_GT (accepted, 300);
    EXPECT_EQ (snapshotFolder (home.folder()), filesBefore);
    EXPECT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PresetFuzz, DamagedPresetFilesAreAppliedOrRefusedWhole)
{
    TemporaryHome home;
    const TemporaryWorkingDirectory workingDirectory;
    const LogCapture quiet;
    ParameterHost host;
    HalvanePresetManager library (host.apvts, "Halvane Kestrune");
    library.setMigrationCallback (migrateLegacyPreset);

    setEveryParameter (host, 0.1f, 0.37f);
    ASSERT_TRUE (library.saveUserPreset ("Source"));
    const auto userFolder = userFolderIn (home.folder());
    const auto current = userFolder.getChildFile ("Source.json").loadFileAsString();
    // The second source differs only in its version text, so about half the cases claim an older
    // version. The text to replace must match the version that saving writes; if it is not found,
    // both sources are the same.
    const String sources[] = { current, current.replace ("\"1.17.1\"", "\"1.6\"") };

    const auto target = userFolder.getChildFile ("Fuzz.json");
    writeFile (target, current);
    // The user folder is left out because the loop rewrites Fuzz.json in it.
    const auto outsideBefore = snapshotFolder (home.folder(), { userFolder });

    juce::Random random (fuzzSeed);
    auto refused = 0, applied = 0;

    for (auto iteration = 0; iteration < 2000; ++iteration)
    {
        const auto& source = sources[random.nextInt (2)];
        const auto damaged = damage (MemoryBlock (source.toRawUTF8(), source.getNumBytesAsUTF8()), random, jsonTokens);
        target.replaceWithData (damaged.getData(), damaged.getSize()); // no bytes: no file

        // The baseline differs from the values saved in the source, so a preset applied in part
        // before a refusal shows up in the comparison below.
        setEveryParameter (host, 0.0f, 0.29f);
        library.setCurrentPresetName ("Baseline");
        const auto before = allNormalisedValues (host.apvts);

        // Even cases go by name and odd ones by file, so both ways in meet damaged data.
        const auto wasApplied = iteration % 2 == 0 ? library.loadPresetByName ("Fuzz") : library.loadPresetFile (target);

        if (wasApplied)
        {
            ++applied;
            ASSERT_EQ (library.getCurrentPresetName(), "Fuzz");
        }
        else
        {
            ++refused;
            ASSERT_EQ (library.getCurrentPresetName(), "Baseline") << "case " << iteration;
            ASSERT_TRUE (allNormalisedValues (host.apvts) == before) << "case " << iteration;
        }

        expectEveryParameterFiniteAndInRange (host, iteration);
    }

    EXPECT_GT (refused, 300);
    EXPECT_GT (applied, 300);
    EXPECT_TRUE (folderHoldsOnlyDirectJsonFiles (userFolder));
    EXPECT_EQ (snapshotFolder (home.folder(), { userFolder }), outsideBefore);
    EXPECT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// On Linux File::getChildFile reads "~x.json" as a path relative to the working directory, so the
// working directory holds a decoy for every short name that starts with "~": a name operation
// that escaped its folder would load, delete or overwrite one of them.
TEST (PresetFuzz, RandomNamesNeverReachOutsideTheirFolders)
{
    TemporaryHome home;
    const TemporaryWorkingDirectory workingDirectory;
    const LogCapture quiet;
    ParameterHost host;
    HalvanePresetManager library (host.apvts, "Halvane Kestrune");

    // "Factory" is also the name of the factory preset written below, so some random names hit it.
    const String pieces[] = { "~", "/", "\\", ":", ".", "..", "a", "B", " ", "\t", "\n", String::charToString (1),
                              String::charToString (0x7f), "\xc3\xa9", "*", "?", "$HOME", "Factory" };
    // 0.125 marks a decoy: MIX is set to 0.5 before each operation, so user presets are saved with
    // 0.5 and the factory file holds no MIX.
    const auto decoy = presetText (R"({"MIX": 0.125})");

    // Decoys go through the library's own sanitising to get the file names it would use, and "./"
    // keeps a leading "~" inside the folder. Different pieces may give the same file name, which
    // is then simply rewritten.
    for (const auto& first : pieces)
        for (const auto& second : pieces)
            for (const auto& decoyName : { "~" + first, "~" + first + second })
                workingDirectory.folder().getChildFile ("./" + HalvanePresetManager::sanitisePresetName (decoyName))
                    .replaceWithText (decoy);

    // The loops above append at least one piece, so the bare "~" needs its own decoy.
    workingDirectory.folder().getChildFile ("./~.json").replaceWithText (decoy);

    const auto userFolder = userFolderIn (home.folder());
    const auto factoryFolder = factoryFolderIn (home.folder());
    writeFile (factoryFolder.getChildFile ("Factory.json"), presetText ("{}"));
    const auto outsideBefore = snapshotFolder (home.folder(), { userFolder });
    const auto workingDirectoryBefore = snapshotFolder (workingDirectory.folder());
    // Counted from disk rather than computed, because several names can share one decoy.
    const auto numDecoys = workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    juce::Random random (fuzzSeed);

    for (auto iteration = 0; iteration < 1500; ++iteration)
    {
        // A third of the names start with "~", and with no pieces drawn a name can be empty.
        String name (random.nextInt (3) == 0 ? "~" : "");

        for (auto count = random.nextInt (4); --count >= 0;)
            name << pieces[random.nextInt ((int) std::size (pieces))];

        // With 200 to 299 extra characters, these names fall on both sides of the 255-byte file
        // name limit common on Linux.
        if (random.nextInt (30) == 0)
            name << String::repeatedString ("n", 200 + random.nextInt (100));

        const auto fileName = "./" + HalvanePresetManager::sanitisePresetName (name);
        // The expected answers are read from disk before the call, since saving and deleting
        // change the user folder and its files carry over to later cases.
        const auto isFactoryFile = factoryFolder.getChildFile (fileName).existsAsFile();
        const auto isUserFile = userFolder.getChildFile (fileName).existsAsFile();
        host.apvts.getParameter ("MIX")->setValueNotifyingHost (0.5f);

        switch (random.nextInt (4))
        {
            case 0:
                // The result is not checked, as a name may be refused; the folder checks after the
                // switch judge what was written.
                library.saveUserPreset (name);
                break;

            case 1:
                ASSERT_EQ (library.loadPresetByName (name), isFactoryFile || isUserFile) << iteration << ": " << name;
                ASSERT_NE (host.apvts.getParameter ("MIX")->getValue(), 0.125f) << iteration << ": " << name;
                break;

            case 2:
                // A factory preset of the same name blocks deletion even when a user file exists.
                ASSERT_EQ (library.deleteUserPreset (name), isUserFile && ! isFactoryFile) << iteration << ": " << name;
                break;

            default:
                ASSERT_EQ (library.isFactoryPreset (name), isFactoryFile) << iteration << ": " << name;
                break;
        }

        ASSERT_TRUE (folderHoldsOnlyDirectJsonFiles (userFolder)) << iteration << ": " << name;
        ASSERT_EQ (snapshotFolder (home.folder(), { userFolder }), outsideBefore) << iteration << ": " << name;
        ASSERT_EQ (workingDirectory.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), numDecoys)
            << iteration << ": " << name;
    }

    // The count in the loop finds added or removed files; this comparison also finds a decoy whose
    // contents were overwritten.
    EXPECT_EQ (snapshotFolder (workingDirectory.folder()), workingDirectoryBefore);
}

// Exponents far beyond a double's range must read as infinity or zero however many digits they
// have; an exponent that wrapped around would read as an ordinary number (1e4294967301 as 1e5).
TEST (PresetFuzz, HugeExponentsReadAsInfinityOrZero)
{
    struct Case { const char* text; double expected; };
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // 4294967301 is 2^32 + 5, so 32-bit arithmetic would leave 5. The exponent with many leading
    // zeros must still be 1, giving 25, and 1e308 must stay finite, just below the largest double.
    const Case cases[] = {
        { "1e4294967301", inf },   { "-1e4294967301", -inf },     { "1e-4294967301", 0.0 },
        { "1e99999999999", inf },  { "0.5e-99999999999999", 0.0 }, { "1e400", inf },
        { "1e-400", 0.0 },         { "2.5e+0000000000000000000001", 25.0 }, { "1e308", 1e308 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((double) juce::JSON::parse (String ("[") + c.text + "]")[0], c.expected) << c.text;

    // Through the preset library: a value that reads as infinity keeps the parameter's default.
    TemporaryHome home;
    const LogCapture quiet;
    ParameterHost host;
    HalvanePresetManager library (host.apvts, "Halvane Kestrune");
    const auto file = userFolderIn (home.folder()).getChildFile ("Huge.json");
    writeFile (file, presetText ("{\"TAPE_PROB\": 1e4294967301, \"CD_PROB\": -1e4294967301}"));
    // 0.6 is neither the default 0.25 nor an end of the range, so the checks below tell a default
    // from an untouched or a clamped value.
    setNormalisedValue (host.apvts, "TAPE_PROB", 0.6f);
    setNormalisedValue (host.apvts, "CD_PROB", 0.6f);
    ASSERT_TRUE (library.loadPresetByName ("Huge"));
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "TAPE_PROB"), 0.25f);
    EXPECT_FLOAT_EQ (normalisedValue (host.apvts, "CD_PROB"), 0.25f);
}
