#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <string>

#include "AudioCompare.h"
#include "AudioFixtures.h"
#include "HostFiles.h"
#include "HostProgram.h"
#include "HostRender.h"
#include "MessageText.h"
#include "PresetShapes.h"

// kestrune-host render, run as a user runs it: a separate process on files in a folder.
namespace
{
using namespace hostfiles;
using namespace audiotest;

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
};

AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    AudioFile result { juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples), reader->sampleRate,
                       (int) reader->bitsPerSample, reader->usesFloatingPointData };
    reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
    return result;
}

// Decoded as the render command decodes its input.
juce::AudioBuffer<float> decodedSamples (const juce::File& file)
{
    SF_INFO info {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sound == nullptr)
        return {};

    std::vector<float> interleaved ((size_t) (info.frames * info.channels));
    const auto frames = (int) sf_readf_float (sound, interleaved.data(), info.frames);
    sf_close (sound);
    juce::AudioBuffer<float> samples (info.channels, frames);

    for (int channel = 0; channel < info.channels; ++channel)
        for (int i = 0; i < frames; ++i)
            samples.setSample (channel, i, interleaved[(size_t) (i * info.channels + channel)]);

    return samples;
}

void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = samples.getNumChannels();
    info.format = SF_FORMAT_FLAC | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sound, nullptr);
    std::vector<float> interleaved ((size_t) (samples.getNumSamples() * samples.getNumChannels()));

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            interleaved[(size_t) (i * samples.getNumChannels() + channel)] = samples.getSample (channel, i);

    EXPECT_EQ (sf_writef_float (sound, interleaved.data(), samples.getNumSamples()), samples.getNumSamples());
    EXPECT_EQ (sf_close (sound), 0);
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    file.deleteFile();

    if (file.hasFileExtension ("flac"))
        return writeFlac (file, samples, sampleRate, bits);

    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                              (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

juce::AudioBuffer<float> testSignal (int channels, int length)
{
    auto signal = noise (length, 3);
    signal.setSize (channels, length, true);
    signal.applyGain (0.5f);
    return signal;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

class RenderCommand : public ::testing::Test
{
protected:
    // The first plug-in in a fresh home writes the factory presets: that happens here, so that
    // every run below finds them.
    RenderCommand() { folder.createDirectory(); hosttest::load(); }
    ~RenderCommand() override { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    ProgramRun render (juce::StringArray args, const ProgramLimits& limits = {}) const
    {
        args.insert (0, "render");
        return runHostProgram (args, folder, limits);
    }

    juce::File folder = juce::File::createTempFile ("kestrune-render");
};
} // namespace

TEST_F (RenderCommand, AtMixZeroTheOutputIsTheInputBitForBit)
{
    struct Case { const char* input; int channels; double sampleRate; int bits; const char* block; };
    const Case cases[] = {
        { "stereo.wav", 2, 48000.0, 32, "512" },
        { "mono.wav", 1, 44100.0, 16, "100" },
        { "stereo.aiff", 2, 96000.0, 24, "4096" },
        { "stereo.flac", 2, 44100.0, 16, "333" },
        { "mono.flac", 1, 8000.0, 24, "64" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        writeAudio (file (c.input), testSignal (c.channels, (int) (c.sampleRate * 0.4) + 7), c.sampleRate, c.bits);
        const auto input = decodedSamples (file (c.input));
        ASSERT_EQ (input.getNumSamples(), (int) (c.sampleRate * 0.4) + 7);
        const auto run = render ({ c.input, "out.wav", "--set", "Mix=0", "--set", "Tape Hiss=100", "--block", c.block });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto output = readAudio (file ("out.wav"));
        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_EQ (output.bits, 32);
        EXPECT_TRUE (output.floatingPoint);
        EXPECT_TRUE (sameSamples (output.samples, input));
        EXPECT_EQ (juce::StringArray::fromLines (run.standardOutput.trim()).size(), 1) << run.standardOutput;
        EXPECT_TRUE (run.standardOutput.contains ("x real time; peak")) << run.standardOutput;
    }
}

TEST_F (RenderCommand, KeepLatencyWritesTheRawStream)
{
    const auto input = testSignal (2, 20000);
    writeAudio (file ("in.wav"), input, 48000.0, 32);
    const auto run = render ({ "in.wav", "raw.wav", "--set", "Mix=0", "--keep-latency" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readAudio (file ("raw.wav"));
    ASSERT_EQ (output.samples.getNumSamples(), 20000 + 960);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, output.samples, 960), 0);
}

// Options apply in order: a preset sets every parameter, and what follows it changes the result.
TEST_F (RenderCommand, APresetAndAnOverrideApplyInOrder)
{
    const auto input = testSignal (2, 24000);
    writeAudio (file ("in.wav"), input, 48000.0, 32);

    // The host program inherits this process's temporary HOME.
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (home.isDirectory());
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.createDirectory());
    ASSERT_TRUE (userPresets.getChildFile ("Dry Hiss.json")
                     .replaceWithText ("{\"parameters\": {\"MIX\": 0.0, \"TAPE_HISS\": 1.0}, \"version\": \"1.17.1\"}"));

    struct Case { const char* what; juce::StringArray options; bool equalsInput; };
    const Case cases[] = {
        { "a factory preset", { "--preset", "Worn Cassette" }, false },
        { "a factory preset, then Mix at 0", { "--preset", "Worn Cassette", "--set", "Mix=0" }, true },
        { "Mix at 0, then a factory preset", { "--set", "Mix=0", "--preset", "Worn Cassette" }, false },
        { "a user preset at Mix 0", { "--preset", "Dry Hiss" }, true },
        { "a user preset, then Mix at 100", { "--preset", "Dry Hiss", "--set", "Mix=100" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.options;
        args.insert (0, "out.wav");
        args.insert (0, "in.wav");
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (sameSamples (readAudio (file ("out.wav")).samples, input), c.equalsInput);
    }

    // The same preset and seed give the same output; another seed another one.
    const auto renderWith = [&] (const char* seed)
    {
        EXPECT_EQ (render ({ "in.wav", "out.wav", "--preset", "Worn Cassette", "--seed", seed }).exitCode, 0);
        return readAudio (file ("out.wav")).samples;
    };
    const auto first = renderWith ("7");
    EXPECT_TRUE (sameSamples (renderWith ("7"), first));
    EXPECT_FALSE (sameSamples (renderWith ("8"), first));
}

// A name the help lists is one --preset loads, and the reverse: a file that no name leads back to
// (".json" has no name, "a:b" is stored as "a_b.json") is not listed.
// Every file in the user folder whose name ends in .json is accounted for in the help: listed by
// the name --preset loads it by, or in the "Not listed" lines with the reason none loads it (no
// name leads to it, the factory preset of that name comes first, it is no regular file, its
// extension is in capitals). Each name listed loads, and no other.
TEST_F (RenderCommand, EveryPresetTheHelpListsLoadsAndNoOtherName)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.deleteRecursively() && userPresets.createDirectory());
    const juce::String preset = "{\"parameters\": {\"MIX\": 0.0}, \"version\": \"1.17.1\"}";
    const auto user = [&userPresets] (const char* name) { return userPresets.getFullPathName().toStdString() + "/" + name; };

    for (const auto* name : { ".json", "a:b.json", "back\\slash.json", "Mine.json", "Gentle Rot.json", "upper.JSON", "\xff.json" })
        ASSERT_TRUE (juce::File (juce::String::fromUTF8 (user (name).c_str())).replaceWithText (preset)) << name;

    ASSERT_EQ (mkfifo (user ("fifo.json").c_str(), 0600), 0);
    ASSERT_EQ (mkdir (user ("folder.json").c_str(), 0700), 0);
    ASSERT_EQ (symlink ("loop.json", user ("loop.json").c_str()), 0);
    ASSERT_EQ (symlink ("missing.json", user ("dangling.json").c_str()), 0);
    ASSERT_EQ (symlink ("Mine.json", user ("link.json").c_str()), 0);

    const auto help = render ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    const auto helpLines = juce::StringArray::fromLines (help.standardOutput.trimEnd());
    const auto userHeading = helpLines.indexOf ("  User (one a line, quoted as a shell reads it back):");
    ASSERT_GE (userHeading, 0) << help.standardOutput;
    const auto noName = "no name loads it: a name is not empty, is UTF-8, and is stored with / \\ and : as _";
    const juce::StringArray expected {
        "    \"link\"",
        "    \"Mine\"",
        "  Not listed, as --preset loads none of them (one a line):",
        "    \".json\": " + juce::String (noName),
        "    \"Gentle Rot.json\": the factory preset of that name is loaded in its place",
        "    \"a:b.json\": " + juce::String (noName),
        "    \"dangling.json\": it cannot be reached (No such file or directory)",
        "    \"fifo.json\": it is not a regular file but a named pipe (FIFO)",
        "    \"folder.json\": it is not a regular file but a folder",
        "    \"loop.json\": it cannot be reached (Too many levels of symbolic links)",
        "    \"upper.JSON\": a preset's file name ends in .json in lower case",
        "    $'\\xff.json': " + juce::String (noName),
        "    'back\\slash.json': " + juce::String (noName),
    };
    juce::StringArray shown;
    shown.addArray (helpLines, userHeading + 1);
    EXPECT_EQ (shown, expected) << help.standardOutput;

    ASSERT_EQ (render ({ "--signal", "impulse", "dry.wav", "--set", "Mix=0" }).exitCode, 0);
    const auto drySignal = readAudio (file ("dry.wav")).samples;

    struct Case { const char* name; int exitCode; bool isDry = true; };
    const Case cases[] = { { "Mine", 0 }, { "mine", 0 }, { "link", 0 }, { "Gentle Rot", 0, false }, { ".json", 2 }, { "", 2 }, { "a:b", 2 },
                           { "a_b", 2 }, { "back\\slash", 2 }, { "fifo", 2 }, { "folder", 2 }, { "loop", 2 }, { "dangling", 2 }, { "upper", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = render ({ "--signal", "impulse", "out.wav", "--preset", c.name });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: unknown preset " + kestrune::host::shownName (c.name)))
                << run.standardError;
        }
        else
        {
            EXPECT_EQ (sameSamples (readAudio (file ("out.wav")).samples, drySignal), c.isDry);
        }
    }
}

TEST_F (RenderCommand, AGeneratedSignalStandsInForTheInput)
{
    const auto run = render ({ "--signal", "sine:1000", "tone.wav", "--bits", "16" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto output = readAudio (file ("tone.wav"));
    EXPECT_EQ (output.samples.getNumSamples(), 5 * 48000);
    EXPECT_EQ (output.samples.getNumChannels(), 2);
    EXPECT_EQ (output.bits, 16);
    EXPECT_GT (output.samples.getMagnitude (0, 48000, 48000), 0.1f);
}

// Bad input: one line on standard error, exit status 2, and the existing output file untouched
// with nothing else left in its folder.
TEST_F (RenderCommand, BadInputIsRefusedWithOneLineAndNothingIsLost)
{
    writeAudio (file ("in.wav"), testSignal (2, 4800), 48000.0, 32);
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    juce::AudioBuffer<float> threeChannels (3, 100);
    threeChannels.clear();
    writeAudio (file ("many.wav"), threeChannels, 48000.0, 16);
    // More channels than the decoder takes (1024): still called what they are.
    ASSERT_TRUE (audiofixtures::write (file ("wide.wav"), audiofixtures::plainWav (10, 1025, 48000)));
    ASSERT_TRUE (audiofixtures::write (file ("widest.wav"), audiofixtures::plainWav (2, 65535, 48000)));
    ASSERT_TRUE (audiofixtures::write (file ("wide.aiff"), audiofixtures::aiff ({}, 10, 1025, 48000.0)));
    ASSERT_TRUE (audiofixtures::write (file ("none.wav"), audiofixtures::plainWav (10, 0, 48000)));
    ASSERT_TRUE (audiofixtures::write (file ("wide.caf"), audiofixtures::caf (10, 1025, 48000.0)));
    ASSERT_TRUE (audiofixtures::write (file ("wide.w64"), audiofixtures::wave64 (10, 1025, 48000)));
    ASSERT_TRUE (audiofixtures::write (file ("stereo.caf"), audiofixtures::caf (10, 2, 48000.0)));
    ASSERT_TRUE (audiofixtures::write (file ("stereo.w64"), audiofixtures::wave64 (10, 2, 48000)));

    struct Case { juce::StringArray args; juce::String message; };
    const Case cases[] = {
        { { "missing.wav", "out.wav" }, "missing.wav\": no such file" },
        { { "text.wav", "out.wav" }, "text.wav\": not a WAV (also RF64 and Wave64), AIFF, CAF, FLAC or Ogg (Vorbis, Opus) file" },
        { { "many.wav", "out.wav" }, "many.wav\" has 3 channels; only mono and stereo files can be rendered" },
        { { "wide.wav", "out.wav" }, "wide.wav\" has 1025 channels; only mono and stereo files can be rendered" },
        { { "widest.wav", "out.wav" }, "widest.wav\" has 65535 channels; only mono and stereo files can be rendered" },
        { { "wide.aiff", "out.wav" }, "wide.aiff\" has 1025 channels; only mono and stereo files can be rendered" },
        { { "none.wav", "out.wav" }, "none.wav\" has 0 channels; only mono and stereo files can be rendered" },
        // A message names a file by the path given, not by its name alone.
        { { "sub/./three.wav", "out.wav" }, "kestrune-host render: \"" + realPath (folder) + "/sub/./three.wav\" has 3 channels; only mono and stereo files can be rendered\n" },
        { { "wide.caf", "out.wav" }, "wide.caf\" has 1025 channels; only mono and stereo files can be rendered" },
        { { "wide.w64", "out.wav" }, "wide.w64\" has 1025 channels; only mono and stereo files can be rendered" },
        // The same builders' stereo files are read: only the channel count is wrong above.
        { { "stereo.caf", "out.wav", "--set", "Mix=150" }, "Mix = 150 is out of range" },
        { { "stereo.w64", "out.wav", "--set", "Mix=150" }, "Mix = 150 is out of range" },
        { { "in.wav", "out.wav", "--set", "Wobble=3" }, "unknown parameter \"Wobble\"; did you mean \"" },
        { { "in.wav", "out.wav", "--set", "Mix=150" }, "Mix = 150 is out of range (0 to 100 %)" },
        { { "in.wav", "out.wav", "--set", "Mix=-0.5" }, "out of range" },
        { { "in.wav", "out.wav", "--set", "Mix=loud" }, "Mix takes a number" },
        { { "in.wav", "out.wav", "--set", "Vinyl RPM=50" }, "Vinyl RPM is one of 33 1/3, 45, 78" },
        { { "in.wav", "out.wav", "--set", "Tape Enable=maybe" }, "Tape Enable is on or off" },
        { { "in.wav", "out.wav", "--seed", "10000" }, "Seed = 10000 is out of range" },
        { { "in.wav", "out.wav", "--seed", "1.5" }, "Seed takes a whole number" },
        { { "in.wav", "out.wav", "--preset", "No Such Preset" }, "unknown preset \"No Such Preset\"; did you mean \"" },
        // Both names are shown, each as it was given.
        { { "in.wav", "in.wav" }, "cannot write \"" + realPath (folder) + "/in.wav\": it is the input file \"" + realPath (folder)
                                      + "/in.wav\"; choose another output name" },
        { { "in.wav", "./sub/../in.wav" }, "cannot write \"" + realPath (folder) + "/./sub/../in.wav\": it is the input file \""
                                               + realPath (folder) + "/in.wav\"; choose another output name" },
        { { "in.wav", "out.wav", "--bits", "12" }, "--bits takes 16, 24 or 32" },
        { { "in.wav", "out.wav", "--block", "0" }, "--block takes a whole number" },
        { { "in.wav", "out.wav", "--frobnicate" }, "unknown option --frobnicate" },
        { { "in.wav", "out.wav", "--set" }, "--set needs a value" },
        { { "in.wav" }, "render takes an input file and an output file" },
        { { "in.wav", "no-folder/out.wav" }, "its folder does not exist" },
        { { "--signal", "square:1", "out.wav" }, "--signal takes sine:HZ" },
    };

    ASSERT_TRUE (file ("sub").createDirectory());
    writeAudio (file ("sub/three.wav"), threeChannels, 48000.0, 16);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an older render"));
    const auto inputBefore = file ("in.wav").loadFileAsString();
    const auto filesBefore = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: ")) << run.standardError;
        EXPECT_TRUE (run.standardError.contains (c.message)) << run.standardError;
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "an older render");
        EXPECT_EQ (file ("in.wav").loadFileAsString(), inputBefore);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), filesBefore);
    }
}

//==============================================================================
// Files and command lines a user may hand the render command, damaged or odd: each ends within
// its time limit with the status and message given, leaves no temporary file, never changes the
// input, and changes an existing OUT only when it succeeds.

TEST_F (RenderCommand, EveryDamagedOrOddFileEndsCleanly)
{
    for (const auto& [name, bytes] : audiofixtures::damagedFiles())
        ASSERT_TRUE (audiofixtures::write (file (name.c_str()), bytes));

    writeAudio (file ("in.wav"), testSignal (2, 4800), 48000.0, 16);
    auto loud = testSignal (2, 100);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 30; ++i)
            loud.setSample (channel, i * 3, i % 2 == 0 ? 1.5f : -2.0f);
    writeAudio (file ("loud.wav"), loud, 48000.0, 32);
    ASSERT_EQ (mkfifo (file ("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), 48000u * 60u * 20u, 2, 48000)); // 20 minutes

    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.createDirectory());
    ASSERT_TRUE (userPresets.getChildFile (juce::String::fromUTF8 ("\xc3\x89" "cho.json"))
                     .replaceWithText ("{\"parameters\": {\"MIX\": 0.0}, \"version\": \"1.17.1\"}"));

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* message; // on standard error; "" for none
        int outputFrames = -1; // when it succeeds
        const char* output = "out.wav";
        std::function<juce::String()> prepare = nullptr; // returns why the case is skipped, if it is
        int signal = 0; // sent once the temporary output exists
    };

    std::unique_ptr<TmpfsMount> mount;
    const auto mountAt = [&] (const char* where, const char* options, bool readOnly) -> std::function<juce::String()>
    {
        return [&, where, options, readOnly]() -> juce::String
        {
            if (! runningAsRoot())
                return "needs root to mount a tmpfs";

            mount = std::make_unique<TmpfsMount> (file (where), options);

            if (! mount->isMounted())
                return "cannot mount a tmpfs here";

            if (! file (where).getChildFile ("out.wav").replaceWithText ("an older render"))
                return "cannot write into the tmpfs";

            return readOnly && ! mount->remountReadOnly() ? juce::String ("cannot make the tmpfs read-only") : juce::String();
        };
    };

    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    const Case cases[] = {
        { "a LIST/adtl chunk running past the end", { "list-adtl-overrun.wav", "out.wav" }, 0, "", 40 },
        { "a smpl chunk of 0xFFFFFFFF bytes", { "huge-smpl.wav", "out.wav" }, 0, "", 40 },
        { "a cue chunk of 0xFFFFFFFF bytes", { "huge-cue.wav", "out.wav" }, 0, "", 40 },
        { "a bext chunk of 0xFFFFFFFF bytes", { "huge-bext.wav", "out.wav" }, 0, "", 40 },
        { "a smpl chunk of 0xFFFFFFFF bytes before the audio", { "huge-smpl-first.wav", "out.wav" }, 2,
          "huge-smpl-first.wav\": the WAV file is cut short or damaged: its 'smpl' chunk runs past the end of the file (168 bytes), before its audio" },
        { "an AIFF INST chunk of 0xFFFFFFFF bytes", { "huge-inst.aiff", "out.wav" }, 2,
          "huge-inst.aiff\": the AIFF file is cut short or damaged: its 'INST' chunk runs past the end of the file (162 bytes), before its audio" },
        { "an RF64 ds64 data size of 2^63-1", { "rf64-huge-ds64.wav", "out.wav" }, 0, "rf64-huge-ds64.wav\" holds ", 40 },
        { "a data chunk claiming three minutes in 1,244 bytes", { "data-claims-minutes.wav", "out.wav" }, 0,
          "data-claims-minutes.wav\" holds 300 frames, 0.01 s; its header claims 8640000 frames, 180.00 s", 300 },
        { "a WAV cut in half", { "truncated.wav", "out.wav" }, 0, "truncated.wav\" holds 1994 frames, 0.25 s; its header claims 4000 frames, 0.50 s", 1994 },
        { "no frames at all", { "no-frames.wav", "out.wav" }, 2, "no-frames.wav\": no usable audio in it" },
        { "50 MHz", { "rate-50mhz.wav", "out.wav" }, 2, "is at 50000000 Hz; render supports 8000 to 768000 Hz" },
        { "300 MHz", { "rate-300mhz.wav", "out.wav" }, 2, "is at 300000000 Hz; render supports 8000 to 768000 Hz" },
        { "a full disk", { "--signal", "noise", "full/out.wav" }, 1, "No space left on device", -1, "full/out.wav",
          mountAt ("full", "size=256k", false) },
        { "a FIFO", { "fifo.wav", "out.wav" }, 2, "fifo.wav\": it is a named pipe (FIFO)" },
        { "a device", { "/dev/zero", "out.wav" }, 2, "\"/dev/zero\": it is a device" },
        { "a folder", { "folder.wav", "out.wav" }, 2, "folder.wav\": it is a folder" },
        { "a read-only file system", { "in.wav", "readonly/out.wav" }, 2, "Read-only file system", -1, "readonly/out.wav",
          mountAt ("readonly", "size=64k", true) },
        { "a folder without write permission", { "in.wav", "locked/out.wav" }, 2, "Permission denied", -1, "locked/out.wav",
          [&]() -> juce::String
          {
              if (runningAsRoot())
                  return "root writes anywhere";
              file ("locked").createDirectory();
              file ("locked/out.wav").replaceWithText ("an older render");
              return chmod (file ("locked").getFullPathName().toRawUTF8(), 0555) == 0 ? juce::String() : juce::String ("chmod failed");
          } },
        { "a preset named beyond ASCII", { "in.wav", "out.wav", "--preset", utf8 ("\xc3\x89" "cho") }, 0, "", 4800 },
        { "the same preset in another case", { "in.wav", "out.wav", "--preset", utf8 ("\xc3\xa9" "CHO") }, 0, "", 4800 },
        { "a number with letters after it", { "in.wav", "out.wav", "--set", "Mix=5abc" }, 2, "Mix takes a number from 0 to 100 % (the unit may follow it: 50 %), not \"5abc\"" },
        { "a hexadecimal number", { "in.wav", "out.wav", "--set", "Mix=0x10" }, 2, "Mix takes a number from 0 to 100 %" },
        { "two equals signs", { "in.wav", "out.wav", "--set", "Mix=5=6" }, 2, "not \"5=6\"" },
        { "a number with the readout's unit", { "in.wav", "out.wav", "--set", "Mix=50%" }, 0, "", 4800 },
        { "a name in another case", { "in.wav", "out.wav", "--set", "tape hiss=10 %" }, 0, "", 4800 },
        { "a hexadecimal seed", { "in.wav", "out.wav", "--seed", "0x10" }, 2, "Seed takes a whole number from 0 to 9999, not \"0x10\"" },
        { "a seed with an exponent", { "in.wav", "out.wav", "--seed", "1e3" }, 2, "Seed takes a whole number" },
        { "a misspelt parameter", { "in.wav", "out.wav", "--set", "Tape His=3" }, 2, "unknown parameter \"Tape His\"; did you mean \"Tape Hiss\"" },
        { "a misspelt preset", { "in.wav", "out.wav", "--preset", "Worn Casette" }, 2, "unknown preset \"Worn Casette\"; did you mean \"Worn Cassette\"" },
        { "an MP3 output", { "in.wav", "out.mp3" }, 2, "out.mp3\": render writes .wav (the default), .wave, .flac, .aif or .aiff, not MP3 files", -1, "out.mp3" },
        { "an Ogg output", { "in.wav", "out.ogg" }, 2, "not OGG files", -1, "out.ogg" },
        { "32-bit FLAC", { "in.wav", "out.flac", "--bits", "32" }, 2, "FLAC holds 16 or 24-bit samples", -1, "out.flac" },
        { "a FIFO as OUT", { "in.wav", "fifo.wav" }, 2, "fifo.wav\": it exists and is not a regular file", -1, "fifo.wav" },
        { "a device as OUT", { "in.wav", "/dev/null" }, 2, "cannot write \"/dev/null\": it exists and is not a regular file", -1, "/dev/null" },
        { "16-bit FLAC", { "in.wav", "out.flac", "--bits", "16" }, 0, "", 4800, "out.flac" },
        { "AIFF", { "in.wav", "out.aiff" }, 0, "", 4800, "out.aiff" },
        // WAV is written for .wav, .wave or no extension at all, in any case.
        { ".wave", { "in.wav", "out.wave" }, 0, "", 4800, "out.wave" },
        { "capitals", { "in.wav", "OUT.WAV" }, 0, "", 4800, "OUT.WAV" },
        { "no extension", { "in.wav", "out" }, 0, "", 4800, "out" },
        { "samples beyond full scale in 16-bit PCM", { "loud.wav", "out.wav", "--set", "Mix=0", "--bits", "16" }, 0,
          "warning: 60 samples beyond full scale were clipped in the 16-bit output", 100 },
        { "SIGINT during a render", { "long.wav", "out.wav", "--bits", "16" }, 128 + SIGINT, "stopped by SIGINT; ", -1, "out.wav", nullptr, SIGINT },
        { "SIGTERM during a render", { "long.wav", "out.wav", "--bits", "16" }, 128 + SIGTERM, "stopped by SIGTERM; ", -1, "out.wav", nullptr, SIGTERM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mount.reset();

        if (c.prepare != nullptr)
            if (const auto skip = c.prepare(); skip.isNotEmpty())
            {
                std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << std::endl;
                continue;
            }

        const auto output = folder.getChildFile (c.output);
        const auto outputIsFile = ! output.exists() || isRegularFile (output);

        if (! output.exists())
        {
            ASSERT_TRUE (output.replaceWithText ("an older render"));
        }

        const auto input = c.args[0].startsWith ("-") ? juce::File() : folder.getChildFile (c.args[0]);
        const auto inputBefore = isRegularFile (input) && input.getSize() < 1000000 ? input.loadFileAsString() : juce::String();

        ProgramLimits limits;
        limits.seconds = 120.0;

        if (c.signal != 0)
            limits.whileRunning = [&, signal = c.signal] (int child)
            {
                // Sent once the render is writing its output; the input is long enough that it is
                // still running then.
                waitUntilWriting (child, output.getParentDirectory());
                kill (child, signal);
            };

        const auto run = render (c.args, limits);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (*c.message != 0)
        {
            EXPECT_TRUE (run.standardError.contains (utf8 (c.message))) << run.standardError;
        }
        else if (c.exitCode == 0)
        {
            EXPECT_EQ (run.standardError, "") << run.standardError;
        }

        EXPECT_TRUE (leftovers (output.getParentDirectory()).isEmpty()) << leftovers (output.getParentDirectory()).joinIntoString (", ");

        if (isRegularFile (input) && input.getSize() < 1000000)
        {
            EXPECT_EQ (input.loadFileAsString(), inputBefore);
        }

        if (c.exitCode == 0)
        {
            if (c.outputFrames >= 0)
            {
                EXPECT_EQ (framesIn (output), c.outputFrames);
            }
        }
        else if (outputIsFile)
        {
            EXPECT_EQ (output.loadFileAsString(), "an older render");
        }

        if (outputIsFile)
            output.deleteFile();
    }

    mount.reset();
    chmod (file ("locked").getFullPathName().toRawUTF8(), 0755);
}

// However a render ends, OUT's folder afterwards holds nothing but OUT: the new one when the
// render completes, and otherwise (a write past the file-size limit, a signal, a kill) the older
// one byte for byte, with what ended it said in one line. A new OUT's name is held by an empty
// placeholder from the start, which only a kill leaves behind. Where the file system has no
// unnamed files, a named temporary file takes their place; a kill cannot be cleaned up after
// there, so that has no row.
TEST_F (RenderCommand, HoweverARenderEndsOutsFolderHoldsOnlyOut)
{
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), 48000u * 60u * 20u, 2, 48000)); // 20 minutes
    ASSERT_TRUE (writeSparseWav (file ("second.wav"), 48000u, 2, 48000));
    const auto outFolder = file ("out");
    const auto out = outFolder.getChildFile ("out.wav");
    const auto outPath = "\"" + realPath (folder) + "/out/out.wav\""; // as messages show it

    juce::MemoryBlock olderRender (3001);
    juce::Random (5).fillBitsRandomly (olderRender.getData(), olderRender.getSize());

    constexpr std::uint64_t fileSizeLimitBytes = 1 << 20;
    const auto fileTooLarge = "cannot write " + outPath + ": File too large (the file-size limit, ulimit -f, is 1048576 bytes)";
    const auto stoppedBy = [&] (const char* name, bool outExisted)
    {
        return "stopped by " + juce::String (name) + "; " + outPath + (outExisted ? " was left as it was" : " was not written");
    };
    const auto firstRealtime = SIGRTMIN;

    enum class Ending { completes, fileSizeLimit, signal };

    struct Case
    {
        const char* what;
        Ending ending;
        int signal; // for Ending::signal
        juce::String message; // the one line on standard error, after "kestrune-host render: "; "" for none
        bool outExisted = true;
        bool withoutUnnamedFiles = false;
    };

    const Case cases[] = {
        { "complete", Ending::completes, 0, "" },
        { "complete with no older OUT", Ending::completes, 0, "", false },
        { "the file-size limit", Ending::fileSizeLimit, 0, fileTooLarge },
        { "SIGQUIT", Ending::signal, SIGQUIT, stoppedBy ("SIGQUIT", true) },
        { "SIGKILL", Ending::signal, SIGKILL, "" },
        { "SIGTERM", Ending::signal, SIGTERM, stoppedBy ("SIGTERM", true) },
        { "SIGUSR1", Ending::signal, SIGUSR1, stoppedBy ("SIGUSR1", true) },
        { "SIGALRM", Ending::signal, SIGALRM, stoppedBy ("SIGALRM", true) },
        { "SIGHUP", Ending::signal, SIGHUP, stoppedBy ("SIGHUP", true) },
        { "a real-time signal", Ending::signal, firstRealtime + 1, stoppedBy ("SIGRTMIN+1", true) },
        { "SIGTERM with no older OUT", Ending::signal, SIGTERM, stoppedBy ("SIGTERM", false), false },
        { "SIGKILL with no older OUT", Ending::signal, SIGKILL, "", false },
        { "complete, named temporary file", Ending::completes, 0, "", true, true },
        { "complete with no older OUT, named temporary file", Ending::completes, 0, "", false, true },
        { "the file-size limit, named temporary file", Ending::fileSizeLimit, 0, fileTooLarge, true, true },
        { "SIGQUIT, named temporary file", Ending::signal, SIGQUIT, stoppedBy ("SIGQUIT", true), true, true },
        { "SIGUSR2, named temporary file", Ending::signal, SIGUSR2, stoppedBy ("SIGUSR2", true), true, true },
        { "SIGTERM with no older OUT, named temporary file", Ending::signal, SIGTERM, stoppedBy ("SIGTERM", false), false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (skippedForWantOfUnnamedFileRefusal (c.what, c.withoutUnnamedFiles))
            continue;

        ASSERT_TRUE (outFolder.deleteRecursively() && outFolder.createDirectory());

        if (c.outExisted)
        {
            ASSERT_TRUE (out.replaceWithData (olderRender.getData(), olderRender.getSize()));
        }

        std::set<std::string> namesWhileWriting;
        ProgramLimits limits;
        limits.withoutUnnamedFiles = c.withoutUnnamedFiles;

        if (c.ending == Ending::fileSizeLimit)
            limits.fileSizeBytes = fileSizeLimitBytes;

        if (c.ending == Ending::signal)
            limits.whileRunning = [&, signal = c.signal] (int child)
            {
                waitUntilWriting (child, outFolder);
                namesWhileWriting = namesIn (outFolder);
                kill (child, signal);
            };

        const auto completes = c.ending == Ending::completes;
        const auto run = render ({ completes ? "second.wav" : "long.wav", "out/out.wav", "--bits", "16" }, limits);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, completes ? 0 : c.ending == Ending::fileSizeLimit ? 1 : 128 + c.signal) << run.output;
        EXPECT_EQ (run.standardError, c.message.isEmpty() ? juce::String() : "kestrune-host render: " + c.message + "\n");
        EXPECT_EQ (run.standardOutput.isNotEmpty(), completes) << run.standardOutput;
        const auto killed = c.ending == Ending::signal && c.signal == SIGKILL;
        EXPECT_EQ (namesIn (outFolder), completes || c.outExisted || killed ? std::set<std::string> { "out.wav" } : std::set<std::string>());

        // OUT's name is held all along (by the older OUT, or the placeholder); the output being
        // written has a name only where the file system has no unnamed files.
        if (c.ending == Ending::signal)
        {
            EXPECT_EQ (namesWhileWriting.size(), 1u + (c.withoutUnnamedFiles ? 1u : 0u));
        }

        if (completes)
        {
            EXPECT_EQ (framesIn (out), 48000);
        }
        else if (killed && ! c.outExisted)
        {
            EXPECT_EQ (out.getSize(), 0);
        }
        else if (c.outExisted)
        {
            juce::MemoryBlock after;
            EXPECT_TRUE (out.loadFileAsData (after));
            EXPECT_TRUE (after == olderRender);
        }
    }
}

// The small cases of the command line. What OUT's name and folder allow is decided before any
// audio is rendered (an over-long name used to be refused only by the final rename, after all the
// work): a refusal is one line and exit status 2, and leaves the folder as it was. The forms
// --signal accepts are exactly those the help gives. What is accepted renders.
TEST_F (RenderCommand, CommandLineCasesAreDecidedBeforeAnyRendering)
{
    writeAudio (file ("in.wav"), testSignal (2, 4800), 48000.0, 16);
    // Its header claims 12000 frames; the last three are cut off.
    writeAudio (file ("short.wav"), testSignal (2, 12000), 48000.0, 16);
    ASSERT_EQ (truncate (file ("short.wav").getFullPathName().toRawUTF8(), (off_t) file ("short.wav").getSize() - 3 * 4), 0);
    ASSERT_TRUE (file ("locked").createDirectory());
    ASSERT_TRUE (file ("locked/out.wav").replaceWithText ("an older render"));
    ASSERT_EQ (chmod (file ("locked").getFullPathName().toRawUTF8(), 0555), 0);

    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (juce::String::fromUTF8 (text), times); };
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto nameOf300Bytes = repeated ("n", 296) + ".wav";
    const auto nameOf264BytesIn134Letters = repeated ("\xc3\xa9", 130) + ".wav";
    const auto nameOf255Bytes = repeated ("n", 251) + ".wav";
    const auto pathBeyondTheSystemsLimit = repeated ("deep/", 820) + "out.wav";
    const juce::String signalForms = "--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, "
                                     "sweep, impulse or silence, not ";
    constexpr int generatedFrames = 5 * 48000;

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String message; // on standard error; "" for none
        juce::String output = "out.wav";
        int outputFrames = generatedFrames; // when it succeeds
        bool rootWritesAnyway = false;
    };

    const Case cases[] = {
        { "three parts to a number", { "--signal", "sine:1.2.3", "out.wav" }, 2, signalForms + "\"sine:1.2.3\"" },
        { "noise with a number", { "--signal", "noise:5", "out.wav" }, 2, signalForms + "\"noise:5\"" },
        { "sweep with a word", { "--signal", "sweep:x", "out.wav" }, 2, signalForms + "\"sweep:x\"" },
        { "impulse with a number", { "--signal", "impulse:0", "out.wav" }, 2, signalForms + "\"impulse:0\"" },
        { "silence with a number", { "--signal", "silence:3", "out.wav" }, 2, signalForms + "\"silence:3\"" },
        { "sine without a frequency", { "--signal", "sine:", "out.wav" }, 2, signalForms + "\"sine:\"" },
        { "sine without a colon", { "--signal", "sine", "out.wav" }, 2, signalForms + "\"sine\"" },
        { "a frequency of 0", { "--signal", "sine:0", "out.wav" }, 2, signalForms + "\"sine:0\"" },
        { "a frequency of 24000", { "--signal", "sine:24000", "out.wav" }, 2, signalForms + "\"sine:24000\"" },
        { "a negative frequency", { "--signal", "sine:-440", "out.wav" }, 2, signalForms + "\"sine:-440\"" },
        { "a frequency with an exponent", { "--signal", "sine:1e3", "out.wav" }, 2, signalForms + "\"sine:1e3\"" },
        { "a frequency with its unit", { "--signal", "sine:440Hz", "out.wav" }, 2, signalForms + "\"sine:440Hz\"" },
        { "a frequency after a space", { "--signal", "sine: 440", "out.wav" }, 2, signalForms + "\"sine: 440\"" },
        { "a whole frequency", { "--signal", "sine:440", "out.wav" }, 0, "" },
        { "a frequency with decimals", { "--signal", "sine:27.5", "out.wav" }, 0, "" },
        { "a frequency just below the limit", { "--signal", "sine:23999.9", "out.wav" }, 0, "" },
        { "noise", { "--signal", "noise", "out.wav" }, 0, "" },
        { "sweep", { "--signal", "sweep", "out.wav" }, 0, "" },
        { "impulse", { "--signal", "impulse", "out.wav" }, 0, "" },
        { "silence", { "--signal", "silence", "out.wav" }, 0, "" },
        // A name's length is the file system's to judge, in its own words (the temporary folder's
        // counts bytes; exFAT's characters, which HostPaths.NamesAreTheFileSystemsOwn shows).
        { "a name of 300 bytes", { "in.wav", nameOf300Bytes }, 2,
          "nnn.wav\": the file system there does not take this name (File name too long)", nameOf300Bytes },
        { "a name of 134 letters in 264 bytes", { "in.wav", nameOf264BytesIn134Letters }, 2,
          utf8 ("\xc3\xa9.wav\": the file system there does not take this name (File name too long)"), nameOf264BytesIn134Letters },
        { "OUT's name is checked before IN is opened", { "missing.wav", nameOf300Bytes }, 2, "(File name too long)", nameOf300Bytes },
        { "a name of 255 bytes", { "in.wav", nameOf255Bytes }, 0, "", nameOf255Bytes, 4800 },
        { "a path beyond the system's limit", { "in.wav", pathBeyondTheSystemsLimit }, 2,
          "bytes long; the system takes paths of at most 4095 bytes", pathBeyondTheSystemsLimit },
        { "a missing folder", { "in.wav", "missing/out.wav" }, 2, "cannot write \"" + realPath (folder) + "/missing/out.wav\": its folder does not exist",
          "missing/out.wav" },
        { "a file for a folder", { "in.wav", "in.wav/out.wav" }, 2, "\"" + realPath (folder) + "/in.wav\" is not a folder", "in.wav/out.wav" },
        // Root may write into any folder whatever its permissions; a read-only file system stops
        // it, which EveryDamagedOrOddFileEndsCleanly checks.
        { "a folder without write permission", { "in.wav", "locked/out.wav" }, 2, "its folder is not writable (Permission denied)",
          "locked/out.wav", 0, true },
        // A text that looks like one the program knows, but is written with other characters.
        { "a choice with a Cyrillic letter", { "--signal", "impulse", "out.wav", "--set", utf8 ("Codec Mode=GS\xd0\x9c") }, 2,
          utf8 ("Codec Mode is one of Mu-law, GSM, not \"GS\xd0\x9c\"; did you mean \"GSM\"? (you typed U+041C for \"M\" at character 3)") },
        { "on with a Cyrillic o", { "--signal", "impulse", "out.wav", "--set", utf8 ("Hard Edges=\xd0\xben") }, 2,
          utf8 ("Hard Edges is on or off, not \"\xd0\xben\"; did you mean \"on\"? (you typed U+043E for \"o\" at character 1)") },
        { "a division with a Cyrillic T", { "--signal", "impulse", "out.wav", "--set", utf8 ("Clock Division=1/8\xd0\xa2") }, 2,
          utf8 ("; did you mean \"1/8T\"? (you typed U+0422 for \"T\" at character 4)") },
        { "full-width digits", { "--signal", "impulse", "out.wav", "--set", utf8 ("Mix=\xef\xbc\x95\xef\xbc\x90") }, 2,
          utf8 ("Mix takes a number from 0 to 100 % (the unit may follow it: 50 %), not \"\xef\xbc\x95\xef\xbc\x90\" (you typed U+FF15 at "
                "character 1, which is not ASCII)") },
        { "an extension with a Cyrillic a", { "--signal", "impulse", utf8 ("out.w\xd0\xb0v") }, 2,
          utf8 ("not \".w\xd0\xb0v\" files; did you mean \".wav\"? (you typed U+0430 for \"a\" at character 3)"), utf8 ("out.w\xd0\xb0v") },
        { "an extension with a zero-width space", { "--signal", "impulse", utf8 ("out.wav\xe2\x80\x8b") }, 2,
          "out.wav\\u200b': render writes .wav (the default), .wave, .flac, .aif or .aiff, not $'.wav\\u200b' files; did you mean \".wav\"? "
          "(you typed an extra U+200B at character 5)", utf8 ("out.wav\xe2\x80\x8b") },
        { "a file a few frames shorter than its header claims", { "short.wav", "out.wav" }, 0,
          "warning: \"" + realPath (folder) + "/short.wav\" holds 11997 frames, 0.25 s; its header claims 12000 frames, 0.25 s", "out.wav", 11997 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.rootWritesAnyway && runningAsRoot())
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": root writes into any folder" << std::endl;
            continue;
        }

        const auto output = folder.getChildFile (c.output);
        const auto outputFolderExists = output.getParentDirectory().isDirectory();

        if (c.exitCode != 0 && outputFolderExists && ! output.exists() && c.output.getNumBytesAsUTF8() < 255)
        {
            ASSERT_TRUE (output.replaceWithText ("an older render"));
        }

        const auto namesBefore = namesIn (folder);
        const auto run = render (c.args);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: ")) << run.standardError;
            EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
            EXPECT_TRUE (run.standardError.contains (c.message)) << run.standardError;
            EXPECT_EQ (run.standardOutput, "");
            EXPECT_EQ (namesIn (folder), namesBefore);

            if (output.existsAsFile())
            {
                EXPECT_EQ (output.loadFileAsString(), "an older render");
            }
        }
        else
        {
            EXPECT_EQ (run.standardError.trimEnd(), c.message.isEmpty() ? juce::String() : "kestrune-host render: " + c.message
                                                                                            + " (the file is cut short or damaged; rendered what it holds)");
            EXPECT_EQ (framesIn (output), c.outputFrames);
        }

        if (outputFolderExists && c.output.getNumBytesAsUTF8() <= 255)
            output.deleteFile();
    }

    chmod (file ("locked").getFullPathName().toRawUTF8(), 0755);
}

// An Ogg Vorbis file cut inside its header packets fails to open inside libvorbis (which then
// keeps a block that the system's libsndfile never frees; the sanitizer suite's suppressions name
// that library). The render refuses it in one line, and no sanitizer report follows.
namespace
{
bool writeOggVorbis (const juce::File& file)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

    if (sound == nullptr)
        return false;

    const auto signal = testSignal (2, 4800);
    std::vector<float> interleaved (2 * 4800);

    for (int i = 0; i < 4800; ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved[(size_t) (2 * i + channel)] = signal.getSample (channel, i);

    const auto written = sf_writef_float (sound, interleaved.data(), 4800);
    return sf_close (sound) == 0 && written == 4800;
}

} // namespace

TEST_F (RenderCommand, AnOggVorbisFileCutInItsHeadersIsRefusedInOneLine)
{
    ASSERT_TRUE (writeOggVorbis (file ("whole.ogg")));
    juce::MemoryBlock whole;
    ASSERT_TRUE (file ("whole.ogg").loadFileAsData (whole));
    const auto* wholeBytes = static_cast<const std::uint8_t*> (whole.getData());
    const audiofixtures::Bytes pages (wholeBytes, wholeBytes + whole.getSize());
    // The first page holds the identification header; the comment and setup headers follow it.
    const auto firstPage = audiofixtures::oggPageSize (pages, 0);
    const auto secondPage = audiofixtures::oggPageSize (pages, firstPage);
    ASSERT_GT (firstPage, 0u);
    ASSERT_GT (secondPage, 100u);

    struct Case { const char* what; size_t keptBytes; };
    const Case cases[] = {
        { "only the identification header", firstPage },
        { "cut inside the setup header", firstPage + secondPage - 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file ("cut.ogg").replaceWithData (whole.getData(), c.keptBytes));
        const auto run = render ({ "cut.ogg", "out.wav" });
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: cannot read \"" + realPath (folder) + "/cut.ogg\": "))
            << run.standardError;
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
        EXPECT_EQ (run.standardOutput, "");
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Whole, the same file renders.
    const auto run = render ({ "whole.ogg", "out.wav" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (framesIn (file ("out.wav")), 4800);
}

// Files whose header and length disagree, through the program: each is rendered to the end of its
// audio, or as far as it holds whole frames (or Ogg pages) with a warning that gives both lengths
// exactly, or says how much it left unread, or is refused in one line that names its format and
// says it is cut short or damaged. Rendered at Mix 0, the output is the audio the file holds,
// sample for sample.
TEST_F (RenderCommand, EveryFileIsRenderedToTheEndOfItsAudioOrSaysWhatItDoesNotHold)
{
    using namespace audiofixtures;
    constexpr int frames = 9600; // 0.20 s of 16-bit stereo at 48 kHz
    const auto audio = pcm16 (frames, 2);
    const auto format = fmtBody (2, 48000);
    const auto wav = [&] (std::vector<Chunk> before, std::int64_t dataSize, std::int64_t riffSize = -1)
    {
        before.insert (before.begin(), { "fmt ", format });
        before.push_back ({ "data", audio, dataSize });
        return riff (before, "RIFF", riffSize);
    };
    const auto cut = [] (Bytes bytes, size_t size) { bytes.resize (size); return bytes; };
    const auto lastPageMiddle = [] (const Bytes& bytes) { const auto last = oggPageStarts (bytes).back(); return last + oggPageSize (bytes, last) / 2; };
    const auto firstAudioPage = [] (const Bytes& bytes, size_t headerPages) { return oggPageStarts (bytes)[headerPages] + 100; };

    const auto whole64 = encoded (SF_FORMAT_W64 | SF_FORMAT_PCM_16, frames, 2, 48000);
    const auto wholeCaf = encoded (SF_FORMAT_CAF | SF_FORMAT_PCM_16, frames, 2, 48000);
    const auto opus = encoded (SF_FORMAT_OGG | SF_FORMAT_OPUS, 96000, 2, 48000);
    const auto vorbis = encoded (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 96000, 2, 48000);
    const auto flac = encoded (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, frames, 2, 48000);
    const auto caf64 = [&] { auto bytes = wholeCaf; setNumber (bytes, audioStartOf (bytes, SF_FORMAT_CAF) - 12, ~0ull, 8, true); return bytes; }();
    const auto aiffOpen = [&]
    {
        auto bytes = aiff ({}, frames, 2, 48000.0);
        setNumber (bytes, 4, 0xFFFFFFFFu, 4, true);
        setNumber (bytes, audioStartOf (bytes, SF_FORMAT_AIFF) - 12, 0xFFFFFFFFu, 4, true);
        return bytes;
    }();
    const auto aiffHalfCounted = [&] { auto bytes = aiff ({}, frames, 2, 48000.0); setNumber (bytes, 22, frames / 2, 4, true); return bytes; }();
    const auto rf64Open = [&]
    {
        Bytes sizes;
        putLittle (sizes, ~0ull, 8); // the file's size, the audio's and the frame count: all left open
        putLittle (sizes, ~0ull, 8);
        putLittle (sizes, ~0ull, 8);
        putLittle (sizes, 0, 4);
        return riff ({ { "ds64", sizes }, { "fmt ", format }, { "data", audio, 0xFFFFFFFF } }, "RF64", 0xFFFFFFFF);
    }();
    const auto w64Understated = [&] { auto bytes = whole64; setNumber (bytes, audioStartOf (bytes, SF_FORMAT_W64) - 8, 24 + frames * 2, 8, false); return bytes; }();
    const auto lengthOf = [] (int count) { return juce::String (count) + " frames, " + juce::String (count / 48000.0, 2) + " s"; };
    const auto cutShort = juce::String (" (the file is cut short or damaged; rendered what it holds)");

    struct Case
    {
        const char* what;
        const char* name;
        Bytes bytes;
        int exitCode;
        juce::String message; // after the path on standard error, or "" for none; HELD stands for what the output holds
        int outputFrames = -1;
        Bytes whole = {}; // the file whole, whose audio the output begins with; none for the WAV of `audio`
    };

    const Case cases[] = {
        { "a Wave64 file cut in half", "cut.w64", cut (whole64, whole64.size() - frames * 2), 0,
          " holds 4800 frames, 0.10 s; its header claims 9600 frames, 0.20 s" + cutShort, 4800, whole64 },
        { "a CAF file cut inside a frame", "cut.caf", cut (wholeCaf, audioStartOf (wholeCaf, SF_FORMAT_CAF) + 4801 * 4 + 3), 0,
          " holds 4801 frames, 0.10 s; its header claims 9600 frames, 0.20 s" + cutShort, 4801, wholeCaf },
        { "a WAV cut inside a frame", "cut.wav", cut (wav ({}, -1), 44 + 100 * 4 + 1), 0,
          " holds 100 frames, 0.00 s; its header claims 9600 frames, 0.20 s" + cutShort, 100 },
        { "an Ogg Opus file cut inside its last page", "cut.opus", cut (opus, lastPageMiddle (opus)), 0,
          " holds HELD; its last Ogg page is cut off part way" + cutShort, -1, opus },
        { "an Ogg Opus file cut inside its first page of audio", "first.opus", cut (opus, firstAudioPage (opus, 2)), 2,
          ": the Ogg Opus file is cut short or damaged: it ends after " + juce::String ((int) firstAudioPage (opus, 2)) + " bytes, before its first whole page of audio" },
        { "an Ogg Vorbis file cut inside its last page", "cut.ogg", cut (vorbis, lastPageMiddle (vorbis)), 0,
          " holds HELD; its last Ogg page is cut off part way" + cutShort, -1, vorbis },
        { "an Ogg Vorbis file cut inside its first page of audio", "first.ogg", cut (vorbis, firstAudioPage (vorbis, 2)), 2,
          ": the Ogg Vorbis file is cut short or damaged: it ends after " + juce::String ((int) firstAudioPage (vorbis, 2)) + " bytes, before its first whole page of audio" },
        { "an Ogg Vorbis file cut at a page's end", "page.ogg", cut (vorbis, oggPageStarts (vorbis).back()), 0,
          " holds HELD; its Ogg stream ends without its end-of-stream mark" + cutShort, -1, vorbis },
        { "a FLAC file cut inside its header", "header.flac", cut (flac, 30), 2,
          ": the FLAC file is cut short or damaged: it ends after 30 bytes, inside its header, before its audio" },
        { "a WAV whose sizes say 0xFFFFFFFF", "open.wav", wav ({}, 0xFFFFFFFF, 0xFFFFFFFF), 0, "", frames },
        { "a WAV whose sizes say 0, never set", "unset.wav", wav ({}, 0, 0), 0, "", frames },
        { "an AIFF whose sizes say 0xFFFFFFFF", "open.aiff", aiffOpen, 0, "", frames, aiff ({}, frames, 2, 48000.0) },
        { "a CAF whose audio's size is left open", "open.caf", caf64, 0, "", frames, wholeCaf },
        { "a WAV whose data size says half its audio", "half.wav", wav ({}, frames * 2), 0,
          ": its header gives its audio as 4800 frames, 0.10 s; 19200 bytes follow it that are not a chunk (4800 frames, 0.10 s, "
          "if they are audio): rendered what the header gives and left them unread", 4800 },
        { "a Wave64 whose data size says half its audio", "half.w64", w64Understated, 0,
          ": its header gives its audio as 4800 frames, 0.10 s; 19200 bytes follow it that are not a chunk (4800 frames, 0.10 s, "
          "if they are audio): rendered what the header gives and left them unread", 4800, whole64 },
        { "an AIFF whose frame count says half its audio", "half.aiff", aiffHalfCounted, 0,
          ": its header's frame count gives its audio as 4800 frames, 0.10 s; its audio chunk holds 4800 frames, 0.10 s (19200 bytes) more: "
          "rendered what the frame count gives and left them unread", 4800, aiff ({}, frames, 2, 48000.0) },
        { "an RF64 whose sizes are all left open", "open.rf64", rf64Open, 0, "", frames },
        { "5,457 LIST chunks before the audio", "lists.wav", wav (std::vector<Chunk> (5457, Chunk { "LIST", { 'I', 'N', 'F', 'O' } }), -1), 0, "", frames },
        { "8,185 empty junk chunks before the audio", "junk.wav", wav (std::vector<Chunk> (8185, Chunk { "junk", {} }), -1), 0, "", frames },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (write (file (c.name), c.bytes));
        const auto run = render ({ c.name, "out.wav", "--set", "Mix=0" });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        const auto path = "\"" + realPath (folder) + "/" + c.name + "\"";

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.standardError, "kestrune-host render: cannot read " + path + c.message + "\n");
            EXPECT_FALSE (file ("out.wav").exists());
            continue;
        }

        const auto output = decodedSamples (file ("out.wav"));
        const auto message = c.message.replace ("HELD", lengthOf (output.getNumSamples()));
        EXPECT_EQ (run.standardError, message.isEmpty() ? juce::String() : "kestrune-host render: warning: " + path + message + "\n");

        if (c.outputFrames >= 0)
        {
            EXPECT_EQ (output.getNumSamples(), c.outputFrames);
        }

        // The audio the whole file holds, as far as the output goes.
        ASSERT_TRUE (write (file ("whole"), c.whole.empty() ? wav ({}, -1) : c.whole));
        auto expected = decodedSamples (file ("whole"));
        ASSERT_GE (expected.getNumSamples(), output.getNumSamples());
        expected.setSize (2, output.getNumSamples(), true);
        EXPECT_TRUE (sameSamples (output, expected));

        file ("out.wav").deleteFile();
    }
}

// A WAV past 4 GiB whose sizes say 0xFFFFFFFF (as recorders leave them once a take passes 4 GiB)
// or count only what lies past the last 4 GiB, and an AIFF whose sizes say 0xFFFFFFFF: each is as
// long as the file holds. Written as sparse files and rendered into AIFF, which cannot hold them:
// the refusal, before any audio is read, gives the length the program found.
namespace
{
constexpr std::uint64_t audioPast4GiB = ((std::uint64_t) 1 << 32) + 19200; // 1,073,746,624 frames of 16-bit stereo

bool writeSparse (const juce::File& file, const audiofixtures::Bytes& header)
{
    return audiofixtures::write (file, header) && truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.size() + audioPast4GiB)) == 0;
}

audiofixtures::Bytes openSizedWavHeader()
{
    return audiofixtures::riff ({ { "fmt ", audiofixtures::fmtBody (2, 48000) }, { "data", {}, 0xFFFFFFFF } }, "RIFF", 0xFFFFFFFF);
}
} // namespace

TEST_F (RenderCommand, AFilePast4GiBIsAsLongAsItsAudioWhateverItsSizesSay)
{
    using namespace audiofixtures;
    ASSERT_TRUE (writeSparse (file ("open.wav"), openSizedWavHeader()));
    ASSERT_TRUE (writeSparse (file ("wrapped.wav"), riff ({ { "fmt ", fmtBody (2, 48000) }, { "data", {}, 19200 } }, "RIFF", 36 + 19200)));
    auto aiffHeader = aiff ({}, 0, 2, 48000.0);
    setNumber (aiffHeader, 4, 0xFFFFFFFFu, 4, true);
    setNumber (aiffHeader, 22, audioPast4GiB / 4, 4, true); // the frame count in 'COMM'
    setNumber (aiffHeader, aiffHeader.size() - 12, 0xFFFFFFFFu, 4, true);
    ASSERT_TRUE (writeSparse (file ("open.aiff"), aiffHeader));

    for (const auto* name : { "open.wav", "wrapped.wav", "open.aiff" })
    {
        SCOPED_TRACE (name);
        const auto run = render ({ name, "out.aiff" });
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_EQ (run.standardError, "kestrune-host render: cannot write \"" + realPath (folder) + "/out.aiff\": a 24-bit AIFF file holds at most "
                                      "715827711 frames of stereo (4 h 8 min 33 s at 48000 Hz); the render is 1073746624 frames long\n");
    }
}

// The same WAV rendered whole: every frame past 4 GiB reaches the output. It takes minutes and
// 4 GB of disk, so it runs only on request.
TEST_F (RenderCommand, AWavPast4GiBWhoseSizesSay0xFFFFFFFFRendersWhole)
{
    if (juce::SystemStats::getEnvironmentVariable ("KESTRUNE_LARGE_INPUT", {}) != "1")
        GTEST_SKIP() << "renders 4 GiB of audio: runs only with KESTRUNE_LARGE_INPUT=1";

    ASSERT_TRUE (writeSparse (file ("open.wav"), openSizedWavHeader()));
    ProgramLimits limits;
    limits.seconds = 1800.0;
    const auto run = render ({ "open.wav", "out.wav", "--bits", "16" }, limits);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.standardError, "");
    EXPECT_EQ (framesIn (file ("out.wav")), (int) (audioPast4GiB / 4));
}

TEST_F (RenderCommand, HelpListsEveryParameterAndThePresetsByCategory)
{
    const auto run = render ({ "--help" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.standardOutput);
    const auto lineStarting = [&] (const juce::String& start)
    {
        for (const auto& line : lines)
            if (line.startsWith (start))
                return line;
        return juce::String();
    };

    auto plugin = hosttest::load();
    ASSERT_NE (plugin, nullptr);

    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (256);
        SCOPED_TRACE (name);

        const auto line = lineStarting ("  " + name + " ");
        EXPECT_TRUE (line.contains (" default ")) << run.standardOutput;
        EXPECT_TRUE (line.contains (" to ") || line.contains ("on or off") || line.contains ("one of ")) << line;
    }

    // Each default as the page and a host show it: on the parameter's grid of steps (the float
    // round trip through 0..1 once made Packet Burstiness 30.000002 %), without trailing zeros.
    struct Default { const char* name; const char* text; };
    const Default defaults[] = {
        { "Packet Burstiness", "30 %" }, { "Clock Rate", "2 Hz" }, { "Crush Rate", "20000 Hz" }, { "CD Severity", "0.5" },
        { "Crush Env Amount", "0 %" }, { "Tape Ramp", "150 ms" }, { "Crush Bits", "16 bits" }, { "Seed", "0" },
    };

    for (const auto& d : defaults)
        EXPECT_TRUE (lineStarting ("  " + juce::String (d.name) + " ").endsWith (" default " + juce::String (d.text)))
            << lineStarting ("  " + juce::String (d.name) + " ");

    for (auto* parameter : plugin->getParameters())
    {
        const auto line = lineStarting ("  " + parameter->getName (256) + " ");

        if (! line.contains (" to "))
            continue;

        SCOPED_TRACE (line);
        const auto shown = line.fromLastOccurrenceOf (" default ", false, false);
        const auto number = shown.upToFirstOccurrenceOf (" ", false, false);
        EXPECT_FALSE (number.endsWithChar ('0') && number.containsChar ('.'));
        EXPECT_LE (number.fromFirstOccurrenceOf (".", false, false).length(), 2);
        // The host's readout of the default ("30.0") is the same number.
        const auto readout = parameter->getText (parameter->getDefaultValue(), 256).upToFirstOccurrenceOf (" ", false, false);
        EXPECT_EQ (number.getDoubleValue(), readout.getDoubleValue()) << readout;
    }

    EXPECT_TRUE (lineStarting ("  Mix ").contains ("0 to 100 %")) << run.standardOutput;
    EXPECT_TRUE (lineStarting ("  Bypass ").contains (" on or off ")) << run.standardOutput;
    EXPECT_TRUE (lineStarting ("  Bypass ").endsWith (" default off")) << run.standardOutput;
    EXPECT_TRUE (lineStarting ("  Seed ").contains ("0 to 9999 (whole numbers)")) << run.standardOutput;
    EXPECT_TRUE (lineStarting ("  Showcases: Worn Cassette, ").isNotEmpty()) << run.standardOutput;
    EXPECT_TRUE (lineStarting ("  Disintegration: Disintegration Loop I, ").isNotEmpty()) << run.standardOutput;
    EXPECT_TRUE (run.standardOutput.contains ("--set \"Name=value\"")) << run.standardOutput;
}

// An hour of stereo would not fit in memory whole; read, processed and written block by block,
// a long render needs no more memory than a short one.
TEST_F (RenderCommand, MemoryStaysFlatWhateverTheInputsLength)
{
    constexpr std::uint32_t shortFrames = 48000, longFrames = 48000 * 150; // 1 s and 2.5 minutes of stereo
    ASSERT_TRUE (writeSparseWav (file ("short.wav"), shortFrames, 2, 48000));
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), longFrames, 2, 48000));

    const auto peakOf = [&] (const char* input)
    {
        const auto run = render ({ input, "out.wav", "--bits", "16" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.peakKilobytes;
    };

    const auto shortPeak = peakOf ("short.wav");
    EXPECT_EQ (framesIn (file ("out.wav")), (int) shortFrames);
    const auto longPeak = peakOf ("long.wav");
    EXPECT_EQ (framesIn (file ("out.wav")), (int) longFrames);

    // Holding the input and the output whole would take more than 100 MB more.
    std::cout << "peak resident memory: " << shortPeak / 1024 << " MB for 1 s, " << longPeak / 1024 << " MB for 150 s" << std::endl;
    EXPECT_LT (longPeak - shortPeak, 32 * 1024);
}

//==============================================================================
// The other commands that take options check them as render does, before any work: the bench
// never allocates from an unchecked length, and the editor check needs no display to refuse.
TEST (HostCommandLine, BenchAndEditorRefuseBadOptionsBeforeAnyWork)
{
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    const Case cases[] = {
        { { "bench", "--seconds", "1e9" }, "--seconds takes a number from 0.1 to 600, not \"1e9\"" },
        { { "bench", "--seconds", "100000" }, "--seconds takes a number" },
        { { "bench", "--seconds", "-1" }, "--seconds takes a number" },
        { { "bench", "--seconds", "abc" }, "--seconds takes a number" },
        { { "bench", "--seconds", "1.2.3" }, "--seconds takes a number" },
        { { "bench", "--seconds", "0" }, "--seconds takes a number" },
        { { "bench", "--seconds" }, "--seconds needs a value" },
        { { "bench", "--set" }, "--set needs a value" },
        { { "bench", "--frobnicate" }, "unknown option --frobnicate (bench --help lists the options)" },
        // --set is read as render and the editor read it, before anything is measured.
        { { "bench", "--set", "Mix" }, "--set takes \"Name=text\", not \"Mix\"" },
        { { "bench", "--set", "Mix=banana" }, "Mix takes a number from 0 to 100 % (the unit may follow it: 50 %), not \"banana\"" },
        { { "bench", "--set", "Mix=5000" }, "Mix = 5000 is out of range (0 to 100 %)" },
        { { "bench", "--set", "Tape Enable=maybe" }, "Tape Enable is on or off, not \"maybe\"" },
        { { "bench", "--set", "Wobble=1" }, "unknown parameter \"Wobble\"; " },
        { { "bench", "--set", "Tape His=1" }, "unknown parameter \"Tape His\"; did you mean \"Tape Hiss\"? (params lists them all)" },
        { { "bench", "stray" }, "unexpected argument \"stray\" (bench takes only options)" },
        { { "editor", "--cycles", "0" }, "--cycles takes a whole number from 1 to 1000, not \"0\"" },
        { { "editor", "--cycles", "2.5" }, "--cycles takes a whole number" },
        { { "editor", "--show-ms", "99999999999" }, "--show-ms takes a whole number from 0 to 60000" },
        { { "editor", "--screenshot" }, "--screenshot needs a value" },
        { { "editor", "--set" }, "--set needs a value" },
        { { "editor", "--set", "Codec Enable" }, "--set takes \"Name=text\", not \"Codec Enable\"" },
        { { "editor", "some.vst3", "--frobnicate" }, "unknown option --frobnicate (editor --help lists the options)" },
    };

    const auto folder = juce::File::createTempFile ("kestrune-options");
    ASSERT_TRUE (folder.createDirectory());
    ProgramLimits limits;
    limits.seconds = 30.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runHostProgram (c.args, folder, limits);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host " + c.args[0] + ": ")) << run.standardError;
        EXPECT_TRUE (run.standardError.contains (c.message)) << run.standardError;
        EXPECT_TRUE (run.standardOutput.isEmpty()) << run.standardOutput;
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

// bench --set reads a name and a text exactly as render does: in any case, with the unit, in the
// quoted form the messages show; it says what each parameter became before the figures.
TEST (HostCommandLine, BenchReadsItsSettingsAsRenderDoes)
{
    const auto folder = juce::File::createTempFile ("kestrune-bench");
    ASSERT_TRUE (folder.createDirectory());
    ProgramLimits limits;
    limits.seconds = 120.0;
    const auto run = runHostProgram ({ "bench", "--seconds", "0.1", "--set", "mix=50 %", "--set", "\"Tape Hiss\"=10", "--set", "CODEC ENABLE=on" },
                                     folder, limits);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.standardError, "");
    const auto lines = juce::StringArray::fromLines (run.standardOutput);
    ASSERT_GE (lines.size(), 5);
    EXPECT_TRUE (lines[0].endsWith (", with:")) << run.standardOutput;
    EXPECT_TRUE (lines[1].startsWith ("  Mix = 50")) << run.standardOutput;
    EXPECT_TRUE (lines[2].startsWith ("  Tape Hiss = 10")) << run.standardOutput;
    EXPECT_EQ (lines[3], "  Codec Enable = On") << run.standardOutput;
    folder.deleteRecursively();
}

//==============================================================================
// Every message is one line, whatever the names in it hold: a line break, a tab, an escape or a
// backslash in IN, OUT, a preset's or a parameter's name is shown escaped, on standard error and
// in the line that describes a finished render on standard output, and so is OUT's path in the
// line a signal leaves.
TEST_F (RenderCommand, EveryMessageIsOneLineWhateverTheNamesHold)
{
    writeAudio (file ("in.wav"), testSignal (2, 4800), 48000.0, 16);
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), 48000u * 60u * 20u, 2, 48000)); // 20 minutes
    const juce::String odd = juce::String::fromUTF8 ("a\nb\tc\x1b[31md\\e");
    const juce::String shown = "a\\nb\\tc\\x1b[31md\\\\e";
    const auto here = realPath (folder) + "/";
    ASSERT_TRUE (file ("older").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("older/" + odd + ".wav").replaceWithText ("an older render"));

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String line; // the one line, on standard error or, when the render succeeds, on standard output
        int signal = 0;
    };

    const Case cases[] = {
        { "IN", { odd + ".wav", "out.wav" }, 2, "kestrune-host render: cannot read $'" + here + shown + ".wav': no such file" },
        { "OUT's folder", { "in.wav", odd + "/out.wav" }, 2, "kestrune-host render: cannot write $'" + here + shown + "/out.wav': its folder does not exist" },
        { "a preset", { "in.wav", "out.wav", "--preset", odd }, 2, "kestrune-host render: unknown preset $'" + shown + "'; " },
        { "a parameter", { "in.wav", "out.wav", "--set", odd + "=1" }, 2, "kestrune-host render: unknown parameter $'" + shown + "'; " },
        { "a value", { "in.wav", "out.wav", "--set", "Mix=5" + odd }, 2,
          "kestrune-host render: Mix takes a number from 0 to 100 % (the unit may follow it: 50 %), not $'5" + shown + "'\n" },
        { "a choice", { "in.wav", "out.wav", "--set", "Vinyl RPM=" + odd }, 2, "kestrune-host render: Vinyl RPM is one of 33 1/3, 45, 78, not $'" + shown + "'\n" },
        { "an option", { "in.wav", "out.wav", "--" + odd }, 2, "kestrune-host render: unknown option $'--" + shown + "'" },
        { "a written OUT", { "in.wav", odd + ".wav" }, 0, "$'" + here + shown + ".wav': 0.10 s, 48000 Hz, stereo, 32-bit float; rendered at " },
        { "a signal", { "long.wav", "older/" + odd + ".wav", "--bits", "16" }, 128 + SIGTERM,
          "kestrune-host render: stopped by SIGTERM; $'" + here + "older/" + shown + ".wav' was left as it was\n", SIGTERM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProgramLimits limits;

        if (c.signal != 0)
            limits.whileRunning = [&, signal = c.signal] (int child)
            {
                waitUntilWriting (child, file ("older"));
                kill (child, signal);
            };

        const auto run = render (c.args, limits);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        const auto& text = c.exitCode == 0 ? run.standardOutput : run.standardError;
        EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << text;
        EXPECT_TRUE (text.startsWith (c.line)) << text;
        EXPECT_EQ ((c.exitCode == 0 ? run.standardError : run.standardOutput), "");
    }

    EXPECT_EQ (folder.getChildFile ("older/" + odd + ".wav").loadFileAsString(), "an older render");
    EXPECT_EQ (framesIn (folder.getChildFile (odd + ".wav")), 4800);
}

// What each output format holds is known once IN's header is read: a render OUT's format cannot
// hold (FLAC above 655350 Hz, AIFF beyond 4 GB) is refused then, in one line of the program's own
// that names the limit, with status 2, before any audio is read: the 3 GB input below would
// take minutes to render. What the format holds renders.
TEST_F (RenderCommand, ARenderTheOutputFormatCannotHoldIsRefusedBeforeItStarts)
{
    writeAudio (file ("768k.wav"), testSignal (2, 7680), 768000.0, 16);
    writeAudio (file ("655350.wav"), testSignal (1, 6554), 655350.0, 16);
    ASSERT_TRUE (writeSparseWav (file ("3gb.wav"), 750000000u, 2, 48000)); // 3 GB of 16-bit stereo
    const auto cannotWrite = [&] (const char* name) { return "kestrune-host render: cannot write \"" + realPath (folder) + "/" + name + "\": "; };

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String message; // the one line on standard error; "" when the render succeeds
        int outputFrames = 0;
    };

    const Case cases[] = {
        { "FLAC at 768 kHz", { "768k.wav", "out.flac" }, 2,
          cannotWrite ("out.flac") + "FLAC holds sample rates of at most 655350 Hz; the render is at 768000 Hz" },
        { "16-bit FLAC at 768 kHz", { "768k.wav", "out.flac", "--bits", "16" }, 2,
          cannotWrite ("out.flac") + "FLAC holds sample rates of at most 655350 Hz; the render is at 768000 Hz" },
        { "3 GB of 16-bit stereo as 24-bit AIFF", { "3gb.wav", "out.aiff" }, 2,
          cannotWrite ("out.aiff") + "a 24-bit AIFF file holds at most 715827711 frames of stereo (4 h 8 min 33 s at 48000 Hz); "
                                     "the render is 750000000 frames long" },
        { "3 GB of 16-bit stereo as float AIFF", { "3gb.wav", "out.aif", "--bits", "32" }, 2,
          cannotWrite ("out.aif") + "a 32-bit float AIFF file holds at most 536870783 frames of stereo (3 h 6 min 24 s at 48000 Hz); "
                                    "the render is 750000000 frames long" },
        { "FLAC at 655350 Hz", { "655350.wav", "out.flac" }, 0, "", 6554 },
        { "WAV at 768 kHz", { "768k.wav", "out.wav" }, 0, "", 7680 },
        { "AIFF at 768 kHz", { "768k.wav", "out.aiff" }, 0, "", 7680 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = folder.getChildFile (c.args[1]);
        ASSERT_TRUE (output.replaceWithText ("an older render"));
        const auto namesBefore = namesIn (folder);
        ProgramLimits limits;
        limits.seconds = 60.0;
        const auto run = render (c.args, limits);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.standardError, c.message + "\n");
            EXPECT_EQ (run.standardOutput, "");
            EXPECT_EQ (output.loadFileAsString(), "an older render");
            EXPECT_EQ (namesIn (folder), namesBefore);
        }
        else
        {
            EXPECT_EQ (run.standardError, "");
            EXPECT_EQ (framesIn (output), c.outputFrames);
        }

        output.deleteFile();
    }
}


// OUT's folder renamed while the render writes into it: the render works relative to the folder it
// opened, so whatever ends it leaves nothing in the folder under its new name but OUT, and a
// render that completes puts OUT there. The render is held still while the folder is renamed.
TEST_F (RenderCommand, OutsFolderRenamedDuringARenderHoldsOnlyOutAfterwards)
{
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), 48000u * 60u * 20u, 2, 48000)); // 20 minutes
    ASSERT_TRUE (writeSparseWav (file ("minute.wav"), 48000u * 60u, 2, 48000));
    const auto outFolder = file ("out");
    const auto movedFolder = file ("moved");
    const auto outPath = "\"" + realPath (folder) + "/out/out.wav\""; // as messages show it

    juce::MemoryBlock olderRender (3001);
    juce::Random (7).fillBitsRandomly (olderRender.getData(), olderRender.getSize());

    struct Case
    {
        const char* what;
        bool completes;
        bool withoutUnnamedFiles;
    };

    const Case cases[] = {
        { "stopped by SIGTERM", false, false },
        { "complete", true, false },
        { "stopped by SIGTERM, named temporary file", false, true },
        { "complete, named temporary file", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (skippedForWantOfUnnamedFileRefusal (c.what, c.withoutUnnamedFiles))
            continue;

        movedFolder.deleteRecursively();
        outFolder.deleteRecursively();
        ASSERT_TRUE (outFolder.createDirectory());
        ASSERT_TRUE (outFolder.getChildFile ("out.wav").replaceWithData (olderRender.getData(), olderRender.getSize()));

        ProgramLimits limits;
        limits.withoutUnnamedFiles = c.withoutUnnamedFiles;
        limits.whileRunning = [&] (int child)
        {
            waitUntilWriting (child, outFolder);
            kill (child, SIGSTOP);
            waitUntilStopped (child);
            EXPECT_TRUE (outFolder.moveFileTo (movedFolder));
            kill (child, SIGCONT);

            if (! c.completes)
                kill (child, SIGTERM);
        };

        const auto run = render ({ c.completes ? "minute.wav" : "long.wav", "out/out.wav", "--bits", "16" }, limits);
        EXPECT_FALSE (run.timedOut);
        EXPECT_FALSE (outFolder.exists());
        EXPECT_EQ (namesIn (movedFolder), std::set<std::string> { "out.wav" });

        if (c.completes)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (run.standardError, "");
            EXPECT_EQ (framesIn (movedFolder.getChildFile ("out.wav")), 48000 * 60);
        }
        else
        {
            EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.output;
            EXPECT_EQ (run.standardError, "kestrune-host render: stopped by SIGTERM; " + outPath + " was left as it was\n");
            juce::MemoryBlock after;
            EXPECT_TRUE (movedFolder.getChildFile ("out.wav").loadFileAsData (after));
            EXPECT_TRUE (after == olderRender);
        }
    }
}

// An unknown name of any length is refused at once: the search for the nearest names once took
// time that grew with the square of the typed name's length (27 s for 10,000 characters). The
// message shows the start of such a name and its length; a typo still gets its suggestion. The
// time limit only keeps a hang from stalling the suite; the figures are printed.
TEST_F (RenderCommand, NamesOfAnyLengthAreAnsweredInTimeLinearInTheirLength)
{
    const auto repeated = [] (int count) { return juce::String::repeatedString ("x", count); };
    const auto cut = "\"" + repeated (60) + juce::String::fromUTF8 ("\xe2\x80\xa6") + "\"";

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
    };

    const Case cases[] = {
        { "a parameter of 10,000 characters", { "--set", repeated (10000) + "=1" },
          "unknown parameter " + cut + " (10000 characters); render --help lists them all" },
        { "a parameter of 120,000 characters", { "--set", repeated (120000) + "=1" },
          "unknown parameter " + cut + " (120000 characters); render --help lists them all" },
        { "a preset of 10,000 characters", { "--preset", repeated (10000) },
          "unknown preset " + cut + " (10000 characters); render --help lists them all" },
        { "a preset of 120,000 characters", { "--preset", repeated (120000) },
          "unknown preset " + cut + " (120000 characters); render --help lists them all" },
        { "a value of 120,000 characters", { "--set", "Mix=" + repeated (120000) },
          "Mix takes a number from 0 to 100 % (the unit may follow it: 50 %), not " + cut + " (120000 characters)" },
        { "a typo", { "--set", "Tape Hisss=1" }, "unknown parameter \"Tape Hisss\"; did you mean \"Tape Hiss\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.insert (0, "out.wav");
        args.insert (0, "--signal");
        args.insert (1, "silence");
        ProgramLimits limits;
        limits.seconds = 60.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto run = render (args, limits);
        std::cout << c.what << ": answered in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 2) << " s"
                  << std::endl;
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: " + c.message)) << run.standardError.substring (0, 300);
        EXPECT_EQ (run.standardError.indexOfChar ('\n'), run.standardError.length() - 1);
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

// The help lists the user presets one a line, each quoted as a shell reads it back, and only names
// --preset takes: each one listed, pasted after --preset at a shell's prompt or given to the
// program as it is, loads the preset of exactly that name, "--help" and "-h" included, and of
// "Tape" and "tape" each its own.
TEST_F (RenderCommand, TheHelpListsEachUserPresetOnALineOfItsOwnAndEachLoadsByThatName)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    // Only these: the list is compared whole.
    ASSERT_TRUE (userPresets.deleteRecursively() && userPresets.createDirectory());
    const juce::String dry = "{\"parameters\": {\"MIX\": 0.0}, \"version\": \"1.17.1\"}";
    const juce::String wet = "{\"parameters\": {\"MIX\": 1.0, \"TAPE_HISS\": 1.0}, \"version\": \"1.17.1\"}";

    struct Case
    {
        const char* name;
        const char* listed;
        bool isDry = true;
    };

    const Case cases[] = {
        { "a, b", "\"a, b\"" },
        { "line\nbreak", "$'line\\nbreak'" },
        { "tab\there", "$'tab\\there'" },
        { "escape\x1b[0m", "$'escape\\x1b[0m'" },
        { " spaced ", "\" spaced \"" },
        { "\"quoted\"", "'\"quoted\"'" },
        { "it's \"$1\"", "$'it\\'s \"$1\"'" },
        { "--help", "\"--help\"" },
        { "-h", "\"-h\"" },
        { "Tape", "\"Tape\"" },
        { "tape", "\"tape\"", false },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (userPresets.getChildFile (juce::String::fromUTF8 (c.name) + ".json").replaceWithText (c.isDry ? dry : wet)) << c.name;

    const auto help = render ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    const auto lines = juce::StringArray::fromLines (help.standardOutput);
    const auto heading = lines.indexOf ("  User (one a line, quoted as a shell reads it back):");
    ASSERT_GE (heading, 0) << help.standardOutput;
    juce::StringArray listed;

    for (int i = heading + 1; i < lines.size() && lines[i].startsWith ("    "); ++i)
        listed.add (lines[i].substring (4));

    juce::StringArray expected;

    for (const auto& c : cases)
        expected.add (juce::String::fromUTF8 (c.listed));

    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (listed, expected) << help.standardOutput;

    ASSERT_EQ (render ({ "--signal", "impulse", "dry.wav", "--set", "Mix=0" }).exitCode, 0);
    const auto drySignal = readAudio (file ("dry.wav")).samples;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listed);
        const auto throughShell = runHostProgramThroughShell ("render --signal impulse out.wav --preset " + std::string (c.listed), folder);
        ASSERT_EQ (throughShell.exitCode, 0) << throughShell.output;
        EXPECT_EQ (sameSamples (readAudio (file ("out.wav")).samples, drySignal), c.isDry);

        const auto asListed = render (juce::StringArray ("--signal", "impulse", "out.wav", "--preset", juce::String::fromUTF8 (c.listed)));
        ASSERT_EQ (asListed.exitCode, 0) << asListed.output;
        EXPECT_EQ (sameSamples (readAudio (file ("out.wav")).samples, drySignal), c.isDry);
    }
}

//==============================================================================
// Every command's help is its usage on standard output, with status 0, and nothing else.
TEST (HostCommandLine, EveryCommandsHelpIsItsUsageOnStandardOutput)
{
    struct Case
    {
        juce::StringArray args;
        const char* usage;
    };

    const Case cases[] = {
        { { "--help" }, "usage: kestrune-host scan|params [bundle]\n" },
        { { "-h" }, "usage: kestrune-host scan|params [bundle]\n" },
        { { "help" }, "usage: kestrune-host scan|params [bundle]\n" },
        { { "scan", "--help" }, "usage: kestrune-host scan [bundle]\n" },
        { { "params", "-h" }, "usage: kestrune-host params [bundle]\n" },
        { { "bench", "--help" }, "usage: kestrune-host bench [--seconds S] [--set \"Name=text\"]...\n" },
        { { "bench", "--seconds", "0.5", "--help" }, "usage: kestrune-host bench [--seconds S]" },
        { { "editor", "--help" }, "usage: kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot FILE.png]\n" },
        { { "editor", "-h" }, "usage: kestrune-host editor [bundle]" },
        { { "editor", "some.vst3", "--cycles", "0", "--help" }, "usage: kestrune-host editor [bundle]" },
        { { "render", "--help" }, "usage: kestrune-host render IN OUT.wav [options]\n" },
    };

    const auto folder = juce::File::createTempFile ("kestrune-help");
    ASSERT_TRUE (folder.createDirectory());
    ProgramLimits limits;
    limits.seconds = 60.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runHostProgram (c.args, folder, limits);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (run.standardOutput.startsWith (c.usage)) << run.standardOutput;
        EXPECT_EQ (run.standardError, "");
    }

    folder.deleteRecursively();
}

// Whatever goes wrong, every command says so in one line on standard error, after its name, with
// a non-zero status, and writes nothing on standard output (the editor without a usable display:
// HostCommandLine.EditorWithoutAUsableDisplayRefusesWithOneLine and HostDisplay.*).
TEST (HostCommandLine, EveryCommandsErrorsAreOneLineOnStandardError)
{
    const auto folder = juce::File::createTempFile ("kestrune-errors");
    ASSERT_TRUE (folder.createDirectory());
    const auto missing = realPath (folder) + "/missing.vst3";

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        juce::String line;
    };

    const auto here = realPath (folder);
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const Case cases[] = {
        { { "scan", "missing.vst3" }, 1, "kestrune-host scan: cannot open the bundle \"" + missing + "\": No such file or directory" },
        { { "params", "missing.vst3" }, 1, "kestrune-host params: cannot open the bundle \"" + missing + "\": No such file or directory" },
        { { "scan", "a.vst3", "b.vst3" }, 2, "kestrune-host scan: unexpected argument \"b.vst3\" (the command takes one bundle)" },
        { { "params", "--frobnicate" }, 2, "kestrune-host params: unknown option --frobnicate (params --help lists the options)" },
        { { "params", utf8 ("--h\xd0\xb5lp") }, 2,
          utf8 ("kestrune-host params: unknown option \"--h\xd0\xb5lp\"; did you mean \"--help\"? (you typed U+0435 for \"e\" at character 4) "
                "(params --help lists the options)") },
        { { "editor", "a.vst3", "b.vst3" }, 2, "kestrune-host editor: unexpected argument \"b.vst3\" (the command takes one bundle)" },
        { { "frob\nnicate" }, 2, "kestrune-host: unknown command $'frob\\nnicate'\nusage: kestrune-host scan|params|bench|editor|render " },
        { { utf8 ("r\xd0\xb5nder") }, 2,
          utf8 ("kestrune-host: unknown command \"r\xd0\xb5nder\"; did you mean \"render\"? (you typed U+0435 for \"e\" at character 2)\n"
                "usage: kestrune-host scan|params|bench|editor|render ") },
        { {}, 2, "kestrune-host: no command given\nusage: kestrune-host scan|params|bench|editor|render " },
        { { "--frobnicate" }, 2, "kestrune-host: unknown option --frobnicate\nusage: kestrune-host scan|params|bench|editor|render " },
        // "--" ends the options: what follows is an argument, whatever it starts with.
        { { "scan", "--", "-x.vst3" }, 1, "kestrune-host scan: cannot open the bundle \"" + here + "/-x.vst3\": No such file or directory" },
        { { "scan", "--", "--help" }, 1, "kestrune-host scan: cannot open the bundle \"" + here + "/--help\": No such file or directory" },
        { { "params", "--", "a.vst3", "b.vst3" }, 2, "kestrune-host params: unexpected argument \"b.vst3\" (the command takes one bundle)" },
        { { "bench", "--", "--seconds" }, 2, "kestrune-host bench: unexpected argument \"--seconds\" (bench takes only options)" },
        { { "--", "scan", "missing.vst3" }, 1, "kestrune-host scan: cannot open the bundle \"" + missing + "\": No such file or directory" },
        { { "--", "--help" }, 2, "kestrune-host: unknown command \"--help\"\nusage: kestrune-host scan|params|bench|editor|render " },
        // A name that is not UTF-8 is a name like any other, shown escaped.
        { { "render", juce::String::fromUTF8 ("in\xe0\xe0\xe0.wav"), "out.wav" }, 2,
          "kestrune-host render: cannot read $'" + here + "/in\\xe0\\xe0\\xe0.wav': no such file" },
    };

    ProgramLimits limits;
    limits.seconds = 60.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runHostProgram (c.args, folder, limits);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.standardError.startsWith (c.line + (c.line.containsChar ('\n') ? "" : "\n"))) << run.standardError;
        // A command line without a command is one line and one line of hint; every other error is
        // its one line.
        const auto lines = juce::StringArray::fromLines (run.standardError.trimEnd()).size();
        EXPECT_EQ (lines, c.line.containsChar ('\n') ? 2 : 1) << run.standardError;
        EXPECT_TRUE (run.standardError.endsWithChar ('\n'));
        EXPECT_EQ (run.standardOutput, "");
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

// The editor's screenshot is checked like render's OUT before the editor opens, so no display is
// needed to refuse it: an existing path that is not a regular file (a device, a FIFO, a folder), a
// missing folder and a name that is no PNG are refused in one line with status 2, and left as
// they were.
TEST (HostCommandLine, TheEditorRefusesAScreenshotItMustNotWriteBeforeItOpens)
{
    const auto folder = juce::File::createTempFile ("kestrune-screenshot");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (mkfifo (folder.getChildFile ("fifo.png").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("folder.png").createDirectory());
    ASSERT_EQ (symlink ("/dev/null", folder.getChildFile ("null.png").getFullPathName().toRawUTF8()), 0);
    const auto here = realPath (folder) + "/";

    struct Case
    {
        const char* path;
        juce::String message;
    };

    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const Case cases[] = {
        { "/dev/null", "cannot write \"/dev/null\": it exists and is not a regular file but a device" },
        // A message names the path given, and where a link led it.
        { "null.png", "cannot write \"" + here + "null.png\": it leads to \"/dev/null\"; it exists and is not a regular file but a device" },
        { "fifo.png", "cannot write \"" + here + "fifo.png\": it exists and is not a regular file but a named pipe (FIFO)" },
        { "folder.png", "\"" + here + "folder.png\" is a folder; name the output file" },
        { "missing/shot.png", "cannot write \"" + here + "missing/shot.png\": its folder does not exist" },
        { "shot.jpg", "cannot write \"" + here + "shot.jpg\": the screenshot is a PNG file; name it FILE.png" },
        { "shot.p\xd0\xbfg", utf8 ("cannot write \"") + here + utf8 ("shot.p\xd0\xbfg\": the screenshot is a PNG file; name it FILE.png; "
                                                                "did you mean \".png\"? (you typed U+043F for \"n\" at character 3)") },
        // Paths as the kernel reads them: no home folder for "~", a trailing slash for a folder.
        { "~/shot.png", "cannot write \"" + here + "~/shot.png\": its folder does not exist" },
        { "shot.png/", "cannot write \"" + here + "shot.png/\": a path that ends in / names a folder, not a file" },
        { "folder.png/.", "\"" + here + "folder.png/.\" is a folder; name the output file" },
        { "missing/../shot.png", "cannot write \"" + here + "missing/../shot.png\": its folder does not exist" },
    };

    ProgramLimits limits;
    limits.seconds = 30.0;
    // A display that is not there: a check that came after it would give its answer instead.
    limits.environment = { { "DISPLAY", ":4371" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto run = runHostProgram ({ "editor", "--screenshot", juce::String::fromUTF8 (c.path) }, folder, limits);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.standardError, "kestrune-host editor: " + c.message + "\n");
        EXPECT_EQ (run.standardOutput, "");
    }

    struct stat info {};
    ASSERT_EQ (lstat (folder.getChildFile ("fifo.png").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    ASSERT_EQ (stat ("/dev/null", &info), 0);
    EXPECT_TRUE (S_ISCHR (info.st_mode));
    EXPECT_TRUE (folder.getChildFile ("folder.png").isDirectory());
    EXPECT_EQ (namesIn (folder), (std::set<std::string> { "fifo.png", "folder.png", "null.png" }));
    folder.deleteRecursively();
}

//==============================================================================
// In a fresh home the plug-in writes its factory presets and its preset library says so to the
// framework's logger: the program's output holds only its own lines, and the log's lines are
// shown, each as one line of its own, only when KESTRUNE_HOST_LOG=1.
TEST (HostProgramOutput, AFreshHomeGivesOnlyTheProgramsOwnLinesAndTheLogOnlyWhenAsked)
{
    const auto folder = juce::File::createTempFile ("kestrune-fresh-home");
    ASSERT_TRUE (folder.createDirectory());
    const auto refusal = "kestrune-host render: unknown parameter \"Wobble\"; did you mean \"";
    const auto logLine = "kestrune-host: log: [PresetManager] Factory presets initialized: 28\n";

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* logSetting;
    };

    const Case cases[] = {
        { "a refused render", { "render", "--signal", "silence", "out.wav", "--set", "Wobble=1" }, "0" },
        { "a refused render, with the log", { "render", "--signal", "silence", "out.wav", "--set", "Wobble=1" }, "1" },
        { "the parameters", { "params" }, "" },
        { "the parameters, with the log", { "params" }, "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = folder.getChildFile (juce::String (c.what).replaceCharacters (" ,", "--"));
        ASSERT_TRUE (home.createDirectory());
        ProgramLimits limits;
        limits.seconds = 60.0;
        limits.environment = { { "HOME", home.getFullPathName() }, { "KESTRUNE_HOST_LOG", c.logSetting } };
        const auto run = runHostProgram (c.args, folder, limits);
        const auto logged = juce::String (c.logSetting) == "1";
        EXPECT_TRUE (home.getChildFile ("Library/Halvane Kestrune/Presets/Factory/Worn Cassette.json").existsAsFile());

        if (c.args[0] == "render")
        {
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_EQ (run.standardError.startsWith (logLine), logged) << run.standardError;
            const auto ownPart = logged ? run.standardError.fromFirstOccurrenceOf (logLine, false, false) : run.standardError;
            EXPECT_TRUE (ownPart.startsWith (refusal)) << run.standardError;
            EXPECT_EQ (ownPart.indexOfChar ('\n'), ownPart.length() - 1) << run.standardError;
            EXPECT_EQ (run.standardOutput, "");
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0);
            EXPECT_EQ (run.standardError, logged ? juce::String (logLine) : juce::String()) << run.standardError;
            const auto lines = juce::StringArray::fromLines (run.standardOutput.trimEnd());
            EXPECT_EQ (lines.size(), 47) << run.standardOutput;
            EXPECT_TRUE (lines[0].startsWith ("latency: ")) << lines[0];
        }
    }

    folder.deleteRecursively();
}

//==============================================================================
// A preset file the library would apply as something else is refused whole, in one line that says
// why, with status 1, and nothing is written: one that holds none of the plug-in's parameters
// (which would change nothing), one that is empty, not JSON or no JSON object (which cannot be
// read), and one with a parameter whose value is not a number (which the library would take for 0
// or skip). A value the library reads as a number is used as it reads it: a text that is a number
// as a whole, true or false, and a number beyond 0 to 1, which it clamps.
TEST_F (RenderCommand, APresetFileThatHoldsNoParametersIsRefused)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.createDirectory());
    ASSERT_EQ (render ({ "--signal", "impulse", "dry.wav", "--set", "Mix=0" }).exitCode, 0);
    const auto drySignal = readAudio (file ("dry.wav")).samples;

    const auto noParameters = "holds no parameters: its file has no \"parameters\" object that names any of the plug-in's";
    const auto manyMembers = "{" + juce::String::repeatedString ("\"a\": 0, ", 4097) + "\"b\": 0}";

    struct Case
    {
        const char* what;
        juce::String text;
        int exitCode;
        juce::String message; // after "kestrune-host render: preset "Case" "
    };

    const Case cases[] = {
        { "no parameters", "{\"version\": \"1.17.1\"}", 1, noParameters },
        { "parameters that are a number", "{\"parameters\": 5, \"version\": \"1.17.1\"}", 1, noParameters },
        { "parameters that are a text", "{\"parameters\": \"MIX=0\", \"version\": \"1.17.1\"}", 1, noParameters },
        { "parameters that are a list", "{\"parameters\": [0, 1], \"version\": \"1.17.1\"}", 1, noParameters },
        { "parameters that are null", "{\"parameters\": null, \"version\": \"1.17.1\"}", 1, noParameters },
        { "no parameter in them", "{\"parameters\": {}, \"version\": \"1.17.1\"}", 1, noParameters },
        { "another plug-in's parameters", "{\"parameters\": {\"GAIN\": 0.5, \"mix\": 0.0}, \"version\": \"1.17.1\"}", 1, noParameters },
        { "an empty file", "", 1, "cannot be used: its file is empty" },
        { "white space", " \n\t\n", 1, "cannot be used: its file holds nothing but white space" },
        { "no preset at all", "not a preset", 1, "cannot be used: its file is not JSON (at line 1, column 1: Expected '{' or '[')" },
        { "NaN", "NaN", 1, "cannot be used: its file is not JSON (at line 1, column 1: Expected '{' or '[')" },
        { "a colon missing", "{\n  \"parameters\": {\"MIX\" 0.0}\n}", 1, "cannot be used: its file is not JSON (at line 2, column 24: Expected ':')" },
        { "a list", "[]", 1, "cannot be used: its file holds a list, not a JSON object" },
        { "more members than a preset has", manyMembers, 1, "cannot be used: its file holds more than 4096 members, far more than a preset has" },
        { "more than the library reads", "{}" + juce::String::repeatedString (" ", 1 << 20), 1,
          "cannot be used: its file is 1048578 bytes long; a preset file holds at most 1048576 bytes" },
        { "a text that is no number", "{\"parameters\": {\"MIX\": \"abc\"}}", 1, "cannot be used: the value of Mix (MIX) is the text \"abc\", not a number" },
        { "a number in hexadecimal", "{\"parameters\": {\"MIX\": \"0x10\"}}", 1, "cannot be used: the value of Mix (MIX) is the text \"0x10\", not a number" },
        { "null", "{\"parameters\": {\"TAPE_HISS\": 0.5, \"MIX\": null}}", 1, "cannot be used: the value of Mix (MIX) is null, not a number" },
        { "a list for a value", "{\"parameters\": {\"MIX\": [0]}}", 1, "cannot be used: the value of Mix (MIX) is a list, not a number" },
        { "a number too large to hold", "{\"parameters\": {\"MIX\": 1e999}}", 1,
          "cannot be used: the value of Mix (MIX) is a number beyond what a number holds, not a number" },
        { "one parameter", "{\"parameters\": {\"MIX\": 0.0}, \"version\": \"1.17.1\"}", 0, "" },
        { "a text that is a number", "{\"parameters\": {\"MIX\": \" 0.0 \"}}", 0, "" },
        { "false", "{\"parameters\": {\"MIX\": false}}", 0, "" },
        { "below the range", "{\"parameters\": {\"MIX\": -5}}", 0, "" },
        { "another plug-in's value beside", "{\"parameters\": {\"MIX\": 0, \"GAIN\": \"abc\"}}", 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (userPresets.getChildFile ("Case.json").replaceWithText (c.text));
        file ("out.wav").deleteFile();
        const auto run = render ({ "--signal", "impulse", "out.wav", "--preset", "Case" });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.standardError, "kestrune-host render: preset \"Case\" " + c.message + "\n");
            EXPECT_FALSE (file ("out.wav").exists());
        }
        else
        {
            EXPECT_EQ (run.standardError, "");
            EXPECT_TRUE (sameSamples (readAudio (file ("out.wav")).samples, drySignal));
        }
    }
}

// Preset files of every shape, 1 MiB each (tests/PresetShapes.cpp), through the program: each is
// used or refused as the plug-in's library reads it, and the program's largest resident memory
// grows by at most a small multiple of the file's size over a plain preset's (its bytes and its
// text, read twice: once for the program's checks and once by the library). A preset whose
// unknown member held lists nested 250 deep took 100 MB more, one holding a list of empty objects
// 25 MB, one holding a list of one-letter texts 18 MB.
TEST_F (RenderCommand, EveryPresetShapeIsReadInMemoryInProportionToItsSize)
{
    constexpr size_t bytes = 1 << 20;
   #if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the sanitizer's allocator decides the memory figure (it keeps freed
    // memory out of use for a while, so what a run allocates in all shows, not what it holds at
    // once), and each run costs a second: every eighth shape is read, for what the sanitizers see.
    constexpr size_t shapeStride = 8;
   #else
    constexpr size_t shapeStride = 1;
    constexpr long allowedKilobytes = (4 * bytes + (4 << 20)) >> 10;
   #endif
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.createDirectory());
    const auto shapeFile = userPresets.getChildFile ("Shape.json");
    writeAudio (file ("short.wav"), testSignal (2, 480), 48000.0, 16);

    const auto renderWith = [&] (const std::string& text)
    {
        EXPECT_TRUE (shapeFile.replaceWithData (text.data(), text.size()));
        file ("out.wav").deleteFile();
        return render ({ "short.wav", "out.wav", "--preset", "Shape" });
    };

    const auto plain = renderWith (R"({"parameters": {"MIX": 0.5}, "version": "1.17.1"})");
    ASSERT_EQ (plain.exitCode, 0) << plain.output;

    for (size_t i = 0; i < presetshapes::all().size(); i += shapeStride)
    {
        const auto& shape = presetshapes::all()[i];
        SCOPED_TRACE (shape.name);
        const auto run = renderWith (presetshapes::textOf (shape, bytes));
        const auto refusal = juce::String ("kestrune-host render: preset \"Shape\" cannot be used: ");

        switch (shape.outcome)
        {
            case presetshapes::Outcome::applied:
                EXPECT_EQ (run.exitCode, 0) << run.output;
                break;
            case presetshapes::Outcome::hostRefused:
                EXPECT_EQ (run.exitCode, 1) << run.output;
                EXPECT_TRUE (run.standardError.startsWith (refusal + "the value of Mix (MIX) is ")) << run.output;
                break;
            case presetshapes::Outcome::listRefused:
                EXPECT_EQ (run.exitCode, 1) << run.output;
                EXPECT_EQ (run.standardError, refusal + "its file holds a list, not a JSON object\n");
                break;
        }

       #if ! defined(__SANITIZE_ADDRESS__)
        EXPECT_LE (run.peakKilobytes - plain.peakKilobytes, allowedKilobytes)
            << "peak resident memory " << run.peakKilobytes << " kB, with a plain preset " << plain.peakKilobytes << " kB";
       #endif
    }
}

// The help lists every user preset of a folder of 2,000 and of 20,000, in time in proportion to
// their number: ten times the presets may take at most 40 times as long, linear with a margin of
// four (sorting adds a little), far below the square (100) that comparing each file with every
// name listed before it took (20,000 took 5 to 9 s). Each time is the fastest of three runs;
// below a second the larger list is fast whatever its ratio.
TEST_F (RenderCommand, TheHelpListsManyUserPresetsInTimeInProportionToTheirNumber)
{
   #if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers each run of the program costs about a second whatever it lists, which
    // the ratio would only measure: the help lists 2,000 presets once, for what the sanitizers see.
    constexpr int fewer = 2000, more = 2000;
    constexpr int runs = 1;
   #else
    constexpr int fewer = 2000, more = 20000;
    constexpr int runs = 3;
   #endif
    constexpr double growthLimit = 40.0;
    constexpr double fastEnough = 1.0;
    const auto home = folder.getChildFile ("home");
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.createDirectory());

    ProgramLimits limits;
    limits.environment = { { "HOME", home.getFullPathName() } };

    // The fastest of three runs, and the number of user presets the last one listed.
    const auto helpSeconds = [&]
    {
        auto best = std::numeric_limits<double>::max();
        int listed = 0;

        for (int run = 0; run < runs; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto help = render ({ "--help" }, limits);
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ (help.exitCode, 0) << help.standardError;
            listed = 0;

            for (const auto& line : juce::StringArray::fromLines (help.standardOutput))
                listed += line.startsWith ("    \"User Preset ") ? 1 : 0;
        }

        return std::make_pair (best, listed);
    };

    ASSERT_TRUE (presetshapes::writeManyPresets (userPresets.getFullPathName().toStdString(), 0, fewer));
    const auto [fewerSeconds, fewerListed] = helpSeconds();
    EXPECT_EQ (fewerListed, fewer);

    if (more == fewer)
        return;

    ASSERT_TRUE (presetshapes::writeManyPresets (userPresets.getFullPathName().toStdString(), fewer, more - fewer));
    const auto [moreSeconds, moreListed] = helpSeconds();
    EXPECT_EQ (moreListed, more);

    EXPECT_LE (moreSeconds, std::max (growthLimit * fewerSeconds, fastEnough))
        << fewer << " presets: " << fewerSeconds << " s, " << more << " presets: " << moreSeconds << " s";
}

// A name may hold any character: each that would not show as itself (a control, a bidirectional
// control, a zero-width or other invisible character, a space that is no plain space, a tag, a
// private-use character) is shown escaped wherever the program names it, in one form a shell reads
// back as the very name, and so is each that a shell would read as something else ($, `, ", \, !,
// '). What the program shows, pasted at bash's prompt, names the same thing again: a written OUT
// (whose bytes need not be UTF-8), a user preset as the help lists it, a parameter name that
// matched none. None of these characters reaches the terminal as it is.
TEST_F (RenderCommand, NamesWithEachClassOfCharacterAreShownInOneEscapedFormThatTheProgramTakesBack)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto userPresets = home.getChildFile ("Library/Halvane Kestrune/Presets/User");
    ASSERT_TRUE (userPresets.deleteRecursively() && userPresets.createDirectory());

    struct Case
    {
        const char* what;
        std::string character;
        const char* shown; // "A<character>B" as messages show it
        bool isPreset = true; // a preset's name holds it (a backslash is stored as _, and a name is UTF-8)
    };

    const Case cases[] = {
        { "a plain letter", "x", "\"AxB\"" },
        { "an escape character", "\x1b", "$'A\\x1bB'" },
        { "a line break", "\n", "$'A\\nB'" },
        { "a tab", "\t", "$'A\\tB'" },
        { "a C1 control", "\xc2\x85", "$'A\\u0085B'" },
        { "a right-to-left override", "\xe2\x80\xae", "$'A\\u202eB'" },
        { "a first-strong isolate", "\xe2\x81\xa8", "$'A\\u2068B'" },
        { "a left-to-right mark", "\xe2\x80\x8e", "$'A\\u200eB'" },
        { "a zero-width space", "\xe2\x80\x8b", "$'A\\u200bB'" },
        { "a word joiner", "\xe2\x81\xa0", "$'A\\u2060B'" },
        { "a byte order mark", "\xef\xbb\xbf", "$'A\\ufeffB'" },
        { "a no-break space", "\xc2\xa0", "$'A\\u00a0B'" },
        { "an ideographic space", "\xe3\x80\x80", "$'A\\u3000B'" },
        { "a soft hyphen", "\xc2\xad", "$'A\\u00adB'" },
        { "a variation selector", "\xef\xb8\x8f", "$'A\\ufe0fB'" },
        { "a tag character", "\xf3\xa0\x81\x81", "$'A\\U000e0041B'" },
        { "a private-use character", "\xee\x80\x80", "$'A\\ue000B'" },
        { "a letter that looks like a Latin one", "\xd1\x96", "\"A\xd1\x96" "B\"" },
        { "a dollar sign", "$", "'A$B'" },
        { "a backquote", "`", "'A`B'" },
        { "an exclamation mark", "!", "'A!B'" },
        { "a double quote", "\"", "'A\"B'" },
        { "a single quote", "'", "\"A'B\"" },
        { "a single quote and a dollar sign", "'$", "$'A\\'$B'" },
        { "a backslash", "\\", "'A\\B'", false },
        { "a byte that is not UTF-8", "\xff", "$'A\\xffB'", false },
    };

    const auto preset = juce::String ("{\"parameters\": {\"MIX\": 0.0}, \"version\": \"1.17.1\"}");
    const auto nameWith = [] (const Case& c) { return "A" + c.character + "B"; };
    const auto text = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };

    for (const auto& c : cases)
    {
        if (c.isPreset)
        {
            ASSERT_TRUE (userPresets.getChildFile (text (nameWith (c)) + ".json").replaceWithText (preset)) << c.what;
        }
    }

    // The library stores a backslash in a name as _: no name loads this file.
    ASSERT_TRUE (userPresets.getChildFile ("A\\B.json").replaceWithText (preset));

    // Nothing the program prints holds one of the hidden characters as it is (line breaks: each
    // message is checked to be one line).
    const auto holdsAnyRaw = [&cases] (const juce::String& printed)
    {
        for (const auto& c : cases)
            if (c.shown[0] == '$' && c.character != "\n" && c.character != "'$" && kestrune::host::isValidUtf8 (c.character)
                && printed.contains (juce::String::fromUTF8 (c.character.c_str())))
                return juce::String (c.what);

        return juce::String();
    };
    // The shown form in a line: what stands between a start and an end.
    const auto between = [] (const juce::String& line, const juce::String& start, const juce::String& end)
    { return line.fromFirstOccurrenceOf (start, false, false).upToFirstOccurrenceOf (end, false, false).toStdString(); };

    const auto help = render ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);
    EXPECT_EQ (holdsAnyRaw (help.standardOutput), "");
    const auto here = realPath (folder) + "/";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = nameWith (c);
        const auto shown = juce::String::fromUTF8 (c.shown);

        // A written OUT is named in its shown form; pasted at a prompt, that form writes the same
        // file again, and the listed preset loads.
        const auto written = runHostProgramWithBytes ({ "render", "--signal", "impulse", name + ".wav" }, folder);
        ASSERT_EQ (written.exitCode, 0) << written.output;
        const auto shownOut = between (written.standardOutput, "", ": 5.00 s");
        EXPECT_EQ (shownOut, (shown.dropLastCharacters (1) + ".wav" + shown.getLastCharacter()).replace ("\"A", "\"" + here + "A")
                                 .replace ("'A", "'" + here + "A").toStdString());
        EXPECT_EQ (holdsAnyRaw (written.output), "");
        ASSERT_EQ (::unlink ((folder.getFullPathName().toStdString() + "/" + name + ".wav").c_str()), 0);

        const auto listed = c.isPreset ? " --preset " + std::string (c.shown) : std::string();
        const auto again = runHostProgramThroughShell ("render --signal impulse " + shownOut + listed, folder);
        EXPECT_EQ (again.exitCode, 0) << again.output;
        EXPECT_EQ (again.standardOutput.upToFirstOccurrenceOf (": 5.00 s", true, false), written.standardOutput.upToFirstOccurrenceOf (": 5.00 s", true, false));
        EXPECT_EQ (namesIn (folder).count (name + ".wav"), 1u);
        ASSERT_EQ (::unlink ((folder.getFullPathName().toStdString() + "/" + name + ".wav").c_str()), 0);

        if (c.isPreset)
        {
            EXPECT_TRUE (help.standardOutput.contains ("\n    " + shown + "\n")) << c.shown;
        }

        if (! kestrune::host::isValidUtf8 (name))
            continue;

        // A parameter name that matches none is shown as it was typed; that form, pasted, is the
        // same name again.
        const auto unknown = render ({ "--signal", "impulse", "out.wav", "--set", text (name) + "=1" });
        EXPECT_EQ (unknown.exitCode, 2);
        const auto shownParameter = between (unknown.standardError, "unknown parameter ", "; did you mean ");
        EXPECT_EQ (shownParameter, shown.toStdString());
        EXPECT_EQ (holdsAnyRaw (unknown.standardError), "");
        EXPECT_EQ (unknown.standardError.indexOfChar ('\n'), unknown.standardError.length() - 1);
        const auto unknownAgain = runHostProgramThroughShell ("render --signal impulse out.wav --set " + shownParameter + "=1", folder);
        EXPECT_EQ (unknownAgain.standardError, unknown.standardError);
    }

    // The names that no preset name loads are shown in the same form, in the help's "Not listed".
    EXPECT_TRUE (help.standardOutput.contains ("\n    'A\\B.json': no name loads it")) << help.standardOutput;
    EXPECT_FALSE (file ("out.wav").exists());
}
