#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "AudioCompare.h"
#include "HostProgram.h"
#include "HostRender.h"

// kestrune-host render, run as a user runs it: a separate process on files in a folder.
namespace
{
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

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    file.deleteFile();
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
    // The first plug-in in a fresh home writes the factory presets and says so on standard error;
    // that happens here, so that the runs below print only their own lines.
    RenderCommand() { folder.createDirectory(); hosttest::load(); }
    ~RenderCommand() override { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    ProgramRun render (juce::StringArray args) const
    {
        args.insert (0, "render");
        return runHostProgram (args, folder);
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        writeAudio (file (c.input), testSignal (c.channels, (int) (c.sampleRate * 0.4) + 7), c.sampleRate, c.bits);
        const auto input = readAudio (file (c.input)).samples; // as the render command reads it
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

    struct Case { juce::StringArray args; const char* message; };
    const Case cases[] = {
        { { "missing.wav", "out.wav" }, "missing.wav: no such file" },
        { { "text.wav", "out.wav" }, "not a readable WAV or AIFF file" },
        { { "many.wav", "out.wav" }, "only mono and stereo" },
        { { "in.wav", "out.wav", "--set", "Wobble=3" }, "unknown parameter \"Wobble\" (parameters: Clock Mode, " },
        { { "in.wav", "out.wav", "--set", "Mix=150" }, "Mix = 150 is out of range (0 to 100 %)" },
        { { "in.wav", "out.wav", "--set", "Mix=-0.5" }, "out of range" },
        { { "in.wav", "out.wav", "--set", "Mix=loud" }, "Mix takes a number" },
        { { "in.wav", "out.wav", "--set", "Vinyl RPM=50" }, "Vinyl RPM is one of 33 1/3, 45, 78" },
        { { "in.wav", "out.wav", "--set", "Tape Enable=maybe" }, "Tape Enable is on or off" },
        { { "in.wav", "out.wav", "--seed", "10000" }, "Seed = 10000 is out of range" },
        { { "in.wav", "out.wav", "--seed", "1.5" }, "Seed takes a whole number" },
        { { "in.wav", "out.wav", "--preset", "No Such Preset" }, "unknown preset \"No Such Preset\" (presets: " },
        { { "in.wav", "in.wav" }, "the output file is the input file" },
        { { "in.wav", "./sub/../in.wav" }, "the output file is the input file" },
        { { "in.wav", "out.wav", "--bits", "12" }, "--bits takes 16, 24 or 32" },
        { { "in.wav", "out.wav", "--block", "0" }, "--block takes a whole number" },
        { { "in.wav", "out.wav", "--frobnicate" }, "unknown option --frobnicate" },
        { { "in.wav", "out.wav", "--set" }, "--set needs a value" },
        { { "in.wav" }, "render takes an input file and an output file" },
        { { "in.wav", "no-folder/out.wav" }, "its folder does not exist" },
        { { "--signal", "square:1", "out.wav" }, "unknown signal" },
    };

    ASSERT_TRUE (file ("sub").createDirectory());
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
