/*
 * Checks the built VST3 bundle from the host's side: what a scan reads from its factory, which
 * parameters, buses and latency a loaded instance reports, and what audio comes out of it. The
 * audio tests share one pattern: load an instance, set parameters by their display names, render a
 * known input and compare the result sample by sample with that input 960 samples later, which is
 * the latency at 48 kHz. A callback given to render acts on the plug-in at block boundaries. The
 * last two tests count allocations during processing and run the host program as a separate
 * process.
 */
#include <gtest/gtest.h>

#include <pluginterfaces/vst/vsttypes.h>

#include "AllocationCounter.h"
#include "HostProgram.h"
#include "HostRender.h"
#include "TemporaryHome.h"
#include "VST3Factory.h"

using namespace hosttest;

namespace
{
// Packs four characters into one word, the first in the highest byte, so "Hvln" gives 0x48766C6E.
// The parameter type takes exactly four characters plus the terminator; a literal of another
// length does not compile.
constexpr juce::uint32 code (const char (&c)[5])
{
    // The step through uint8 keeps a negative char from being sign-extended over the bytes above
    // it.
    return ((juce::uint32) (juce::uint8) c[0] << 24) | ((juce::uint32) (juce::uint8) c[1] << 16)
         | ((juce::uint32) (juce::uint8) c[2] << 8) | (juce::uint32) (juce::uint8) c[3];
}

// The order is part of the check: entry i must be the host's parameter i, so MIX at 5 and
// ROT_GARBLE at 44 agree with the names tested below. A parameter added to the plug-in needs its
// entry here at the same position, and the counts 45 and 46 in the test change with it.
const char* const hostOrderIds[] = {
    "CLOCK_MODE", "CLOCK_SYNC_DIV", "CLOCK_FREE_RATE", "SEED", "HARD_EDGES", "MIX", "TAPE_ENABLE", "TAPE_PROB",
    "TAPE_STOP_PROB", "TAPE_RAMP", "CD_ENABLE", "CD_PROB", "CD_SEVERITY", "CD_SEGMENT", "VINYL_ENABLE",
    "VINYL_PROB", "VINYL_RPM", "VINYL_POP", "PACKET_ENABLE", "PACKET_LOSS", "PACKET_BURST", "PACKET_CONCEAL",
    "CODEC_ENABLE", "CODEC_MODE", "CODEC_MIX", "CRUSH_ENABLE", "CRUSH_BITS", "CRUSH_RATE", "CRUSH_JITTER",
    "CRUSH_ENV_AMT", "CRUSH_DITHER", "TAPE_DROP", "TAPE_WOW", "TAPE_HISS", "VINYL_WEAR", "CODEC_NOISE",
    "CODEC_MAINS", "PACKET_COMFORT", "VINYL_WARP", "CODEC_AGC", "ROT_ENABLE", "ROT_PROB", "ROT_DEPTH",
    "ROT_STICK", "ROT_GARBLE",
};
} // namespace

TEST (HostScan, FactoryShowsTheVendorAndBothClasses)
{
    juce::String error;
    const auto factory = readFactory (builtBundle(), error);
    // Stops here on failure, because everything below dereferences the optional.
    ASSERT_TRUE (factory.has_value()) << error;

    EXPECT_EQ (factory->vendor, "Halvane Audio");
    EXPECT_EQ (factory->url, "");
    EXPECT_EQ (factory->email, "");
    EXPECT_EQ (factory->flags, 16);
    EXPECT_TRUE (factory->exportsModuleEntry);
    EXPECT_TRUE (factory->exportsModuleExit);
    ASSERT_EQ (factory->classes.size(), 2u); // no compatibility class: the plug-in declares no compatible classes

    // Classes are compared by position, the audio module first and the controller second. Their
    // IDs share three words and differ only in the second, so that is the one word kept per row.
    struct Expected { const char* category; juce::uint32 secondWord; };
    const Expected expected[] = { { "Audio Module Class", 0x9182FAEB }, { "Component Controller Class", 0x1234ABCD } };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& c = factory->classes[i];
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.category, expected[i].category);
        EXPECT_EQ (c.name, "Kestrune");
        EXPECT_EQ (c.subCategories, "Fx");
        EXPECT_EQ (c.vendor, "Halvane Audio");
        EXPECT_EQ (c.version, "1.17.1");
        EXPECT_EQ (c.sdkVersion, kVstVersionString); // the SDK the framework compiles in
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c.classFlags, 0u);
        const std::array<juce::uint32, 4> words { 0xABCDEF01, expected[i].secondWord, code ("Hvln"), code ("Kesn") };
        EXPECT_EQ (c.idWords, words);
    }
}

// A host's scan reads the factory and asks any compatibility class for its JSON; none of that may
// construct the plug-in, which would write the factory presets into the scanning user's home.
TEST (HostScan, ScanningWritesNothingUnderHome)
{
    // Has to exist before the factory is read, so that the count below starts from this test's own
    // folder and not from the one main made.
    const TemporaryHome home;
    juce::String error;
    const auto factory = readFactory (builtBundle(), error);
    ASSERT_TRUE (factory.has_value()) << error;
    EXPECT_EQ (home.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    for (const auto& c : factory->classes)
        EXPECT_TRUE (c.compatibilityJson.isEmpty()) << c.category;

    // The build's module-info step reads the same factory: its file (JSON5) lists the two classes
    // and no compatibility information.
    const auto moduleInfo = builtBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    // Reads the file line by line instead of parsing it, as JSON5 need not be valid JSON. From
    // "Category": "Audio Module Class", the text after the colon is taken, unquoted drops the
    // leading quote, and the cut at the next quote removes the trailing comma too. A missing file
    // loads as an empty string and fails the comparison of the categories, so the check for
    // "Compatibility" cannot pass on its own.
    juce::StringArray categories;
    for (const auto& line : juce::StringArray::fromLines (moduleInfo))
        if (line.trim().startsWith ("\"Category\":"))
            categories.add (line.fromFirstOccurrenceOf (":", false, false).trim().unquoted().upToFirstOccurrenceOf ("\"", false, false));
    EXPECT_EQ (categories.joinIntoString ("|"), "Audio Module Class|Component Controller Class");
    EXPECT_FALSE (moduleInfo.contains ("Compatibility"));
}

// The 45 plug-in parameters come first and the bypass follows at index 45. The size is asserted
// before the loop because the fixed indices below rely on it.
TEST (HostScan, HostSeesTheParametersThenBypassWithDerivedIds)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Kestrune");
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 46);

    for (int i = 0; i < 45; ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (vst3ParameterIdFor (hostOrderIds[i]))) << hostOrderIds[i];
    }

    // Pins the derivation to a known number, since the loop alone would accept any change made to
    // both sides. It is a hash that multiplies by 31 and adds the next character: S, E, E, D are
    // 83, 69, 69, 68, giving 83, 2642, 81971 and 2541169. Saved host automation refers to these
    // IDs, so they must not move.
    EXPECT_EQ (vst3ParameterIdFor ("SEED"), 2541169u);
    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[45]);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getParameterID(), juce::String (0x62797073));
    EXPECT_EQ (plugin->getBypassParameter(), parameters[45]);
    EXPECT_EQ (parameters[5]->getName (100), "Mix");
    EXPECT_EQ (parameters[44]->getName (100), "Rot Garble Share");
}

TEST (HostScan, BusLayoutsAndSampleFormats)
{
    auto plugin = createInactive();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");

    // A host may always switch a bus off: the framework's client then feeds the processor silence
    // (or drops its output) instead of asking it, so only the channel layouts are checked here;
    // the processor's own answer for disabled buses is tested directly.
    using Set = juce::AudioChannelSet;
    struct Case { Set input; Set output; bool accepted; };
    // Mono may widen to stereo, but stereo may not fold down to mono, and more than two channels
    // are refused on either side. The layouts are only queried here, not applied.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },     { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },   { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::stereo(), false }, { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::mono(), Set::createLCR(), false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (cases[i].input);
        layout.outputBuses.add (cases[i].output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), cases[i].accepted) << "row " << i;
    }
}

TEST (HostAudio, LatencyIsReportedPerSampleRate)
{
    // The latency is 20 ms at each rate: 44100 * 0.02 = 882, 48000 * 0.02 = 960, 96000 * 0.02 =
    // 1920.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 } })
    {
        auto plugin = load (rate, 256);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
    }
}

TEST (HostAudio, AudioPassesThroughDelayedByTheLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    const auto input = noise (48000);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*plugin, input, { 512, 300, 64 }), 960), 0);
}

TEST (HostAudio, MixAtZeroGivesTheDryInputDelayedExactly)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    set (*plugin, "Mix", "0");
    set (*plugin, "Tape Hiss", "100");
    set (*plugin, "Tape Wow/Flutter", "100");
    const auto input = noise (48000);
    // Comparison starts at output sample 3361: 2401 samples, one more than 50 ms at 48 kHz, for
    // the mix to glide down to zero, and 960 for the latency. Hiss and wow are at full, so any wet
    // signal left in the mix would show as mismatches.
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*plugin, input, { 512 }), 960, 2401 + 960), 0);
}

TEST (HostAudio, BypassRoutesBlocksToTheLatencyMatchedPath)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    set (*plugin, "Tape Hiss", "100");
    auto* bypass = plugin->getBypassParameter();

    // The processed path adds hiss to silence; the bypass path passes the silence on.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (render (*plugin, silence (4096), { 512 }).getMagnitude (0, 4096), 0.0f);
    bypass->setValueNotifyingHost (0.0f);
    // Only the second half is measured, well after the switch and the 960 samples of latency. The
    // limit of 0.001 lies below the level of full hiss, about 0.004 RMS, so noise that is present
    // clears it easily.
    EXPECT_GT (render (*plugin, silence (8192), { 512 }).getMagnitude (4096, 4096), 0.001f);
}

TEST (HostAudio, BypassSwitchingIsGaplessAtBlockBoundaries)
{
    struct Case { const char* what; std::vector<int> blocks; int period; };
    const Case cases[] = { { "512-sample blocks", { 512 }, 4 }, { "blocks shorter than the latency", { 100, 33 }, 12 } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        // With no wet signal, the processed path gives the same delayed input as the bypass path,
        // so a gap, repeat or jump at a switch counts as a mismatch.
        set (*plugin, "Mix", "0");
        auto* bypass = plugin->getBypassParameter();
        const auto input = noise (30000);
        // Switches at least the latency apart; the first switch comes after the mixer's glide.
        const auto output = render (*plugin, input, c.blocks, [&] (int block)
        {
            // Bypass stays off for the first three periods and then changes once per period. With
            // a period of 4, blocks 0 to 11 give 0, blocks 12 to 15 give 1 (12 / 4 = 3, odd) and
            // blocks 16 to 19 give 0 again.
            const auto phase = block < 3 * c.period ? 0 : (block / c.period) % 2;
            bypass->setValueNotifyingHost ((float) phase);
        });
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, 960, 2401 + 960), 0) << c.what;
    }
}

TEST (HostAudio, NonFiniteInputBecomesSilence)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto input = noise (4000);
    input.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 200, std::numeric_limits<float>::infinity());
    const auto output = render (*plugin, input, { 512 });
    // The expected signal is made after rendering by zeroing the same two samples. Each bad value
    // may silence only its own sample in its own channel; damage to a neighbour or to the other
    // side counts as a mismatch.
    input.setSample (0, 100, 0.0f);
    input.setSample (1, 200, 0.0f);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, 960), 0);
}

TEST (HostAudio, MonoInputFeedsBothOutputs)
{
    // Starts from an inactive instance because the bus layout has to be set before prepareToPlay.
    auto plugin = createInactive();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (48000.0, 512);

    auto input = noise (5000);
    // The buffer keeps two channels although the input bus is mono. With the second one cleared, a
    // right output taken from it would be silent and fail below.
    input.clear (1, 0, 5000);
    const auto output = render (*plugin, input, { 512 });
    for (int i = 960; i < 5000; ++i)
    {
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - 960)) << i;
        ASSERT_EQ (output.getSample (1, i), input.getSample (0, i - 960)) << i;
    }
}

TEST (HostAudio, SameSeedSameOutputAndASeedChangeActsAtTheNextBlock)
{
    const auto configure = [] (juce::AudioPluginInstance& plugin)
    {
        set (plugin, "Clock Mode", "Free");
        set (plugin, "Tape Hiss", "100");
        set (plugin, "Tape Wow/Flutter", "100");
        set (plugin, "Seed", "1234");
    };
    const auto input = noise (48000);

    auto first = load();
    auto second = load();
    ASSERT_TRUE (first != nullptr && second != nullptr);
    configure (*first);
    configure (*second);
    const auto reference = render (*first, input, { 512 });
    // The second instance gets the same audio in other block sizes. Bit-identical output means the
    // random draws follow the sample position and not the block boundaries.
    EXPECT_TRUE (identical (reference, render (*second, input, { 64, 512, 13, 256 })));

    auto changed = load();
    ASSERT_NE (changed, nullptr);
    configure (*changed);
    const auto output = render (*changed, input, { 512 }, [&] (int block)
    {
        if (block == 20)
            set (*changed, "Seed", "99");
    });
    // Block 20 starts at input sample 10240 and its audio leaves 960 samples later, so the first
    // difference must be at exactly 11200. An earlier one would mean the new seed altered audio
    // from before the change, a later one that it was applied late.
    EXPECT_EQ (firstDifference (reference, output), 20 * 512 + 960);
}

TEST (HostAudio, AnEmptyBlockChangesNothing)
{
    auto a = load();
    auto b = load();
    ASSERT_TRUE (a != nullptr && b != nullptr);
    for (auto* plugin : { a.get(), b.get() })
        set (*plugin, "Tape Hiss", "100");

    const auto input = noise (10000);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    const auto reference = render (*a, input, { 512 });
    // An empty block goes in ahead of blocks 1, 4, 7 and so on. The hiss makes this sensitive: if
    // a call with zero samples advanced the noise or any other state, all later output would
    // differ from the reference.
    const auto output = render (*b, input, { 512 }, [&] (int block)
    {
        if (block % 3 == 1)
            b->processBlock (empty, midi);
    });
    EXPECT_TRUE (identical (reference, output));
}

TEST (HostRealtime, HostedProcessingDoesNotAllocateInThePlugIn)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    set (*plugin, "Tape Hiss", "50");
    set (*plugin, "Tape Wow/Flutter", "50");
    // Events of every family, many per second.
    set (*plugin, "Clock Mode", "Free");
    set (*plugin, "Clock Rate", "20");
    set (*plugin, "Rot Enable", "1");
    for (auto* name : { "Tape Probability", "CD Probability", "Vinyl Probability", "Rot Probability" })
        set (*plugin, name, "100");
    auto* bypass = plugin->getBypassParameter();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (9);

    // Warm up: the host side builds its own process structures on the first calls.
    for (int i = 0; i < 4; ++i)
        plugin->processBlock (buffer, midi);

    // Clears the count after the warm-up, so that only the 400 blocks below are judged.
    AllocationCounter::clear();
    for (int block = 0; block < 400; ++block)
    {
        // Bypass toggles at blocks 20, 60, 100 and so on, and the seed changes at 10, 60, 110 and
        // so on, so at blocks 60 and 260 both reach the plug-in together. These calls stay outside
        // the guard because the host side may allocate in them.
        if (block % 40 == 20)
            bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
        if (block % 50 == 10)
            set (*plugin, "Seed", juce::String (block));

        // Gives 1 to 512 samples: never an empty block, and never more than the buffer holds.
        const auto size = 1 + random.nextInt (512);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, size);
        // Declared last before the call, so its scope holds processBlock alone and ends before the
        // view is destroyed.
        AllocationCounter::Guard audioThread;
        plugin->processBlock (view, midi);
    }
    EXPECT_EQ (AllocationCounter::counted().allocations, 0u);
}

// Without a display the editor command says so and stops before it opens anything, as its other
// refusals do: the framework's window code would crash instead.
TEST (HostCommandLine, EditorWithoutAUsableDisplayRefusesWithOneLine)
{
    // One way the display can be unusable, and the text the refusal must contain. Unset and empty
    // are different states of the environment but must give the same message.
    struct Case
    {
        const char* label;
        const char* display; // nullptr: unset
        const char* message;
    };

    const Case cases[] = {
        { "unset", nullptr, "DISPLAY is not set" },
        { "empty", "", "DISPLAY is not set" },
        { "nobody serves it", ":987654", "cannot open the display \":987654\"" },
    };

    const auto* inherited = std::getenv ("DISPLAY");
    // Copied into a String because setenv and unsetenv may invalidate the pointer from getenv.
    // After the loop that pointer is only tested for null, to tell an unset variable from an empty
    // one.
    const juce::String restore = inherited != nullptr ? juce::String (inherited) : juce::String();
    // createTempFile only picks an unused name, so the directory still has to be created.
    const auto folder = juce::File::createTempFile ("kestrune-editor");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        if (c.display == nullptr)
            unsetenv ("DISPLAY");
        else
            setenv ("DISPLAY", c.display, 1);

        ProgramLimits limits;
        limits.seconds = 60.0;
        // The child process inherits DISPLAY as set just above. The checks after this are EXPECTs,
        // so a failing case still reaches the code that restores the variable.
        const auto run = runHostProgram ({ "editor" }, folder, limits);
        EXPECT_EQ (run.exitCode, 2);
        // trimEnd drops the final newline, so any newline still found means a second line.
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host editor: ")) << run.standardError;
        EXPECT_TRUE (run.standardError.contains (c.message)) << run.standardError;
        EXPECT_TRUE (run.standardOutput.isEmpty()) << run.standardOutput;
    }

    // The variable belongs to the whole test process, so later tests would otherwise see the last
    // case's value.
    if (inherited != nullptr)
        setenv ("DISPLAY", restore.toRawUTF8(), 1);
    else
        unsetenv ("DISPLAY");

    // The folder handed to the runs must still be empty, which shows that the refusals left no
    // files there.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}
