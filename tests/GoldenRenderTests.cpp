// Golden renders: the engine's output for a matrix of settings, seeds, block sizes and sample
// rates, pinned as hashes of the float bits. Optimising the engine must leave every sample as it
// was; a changed hash names the setting, and the first samples show how far off the render is.
//
// To print the table afresh (only after a deliberate change of the sound), run the test binary
// with KESTRUNE_PRINT_GOLDEN=1 and paste the output into GoldenRenders.inc.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "engine/FloatBits.h"
#include "AudioCompare.h"
#include "TestSupport.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Renders one second of a fixed signal through a new processor for each setting, seed, sample rate
// and block size, and compares the result bit for bit with a compiled-in table. goldenSettings()
// assembles the settings from reusable parameter lists, renderSetting() turns one into a hash and
// a few samples, and findEntry() looks up the row to compare with. A setting's name is both the
// test's suffix and the key into the table, so renaming one means changing its rows too. In
// printing mode the test writes rows at one block size and compares nothing.
struct ParameterValue
{
    const char* id;
    float value;
};

struct GoldenSetting
{
    const char* name;
    std::vector<ParameterValue> values;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in its messages
// instead of the struct's raw bytes.
void PrintTo (const GoldenSetting& setting, std::ostream* stream)
{
    *stream << setting.name;
}

// The engine's output does not depend on the block size, so one entry serves all three sizes.
struct GoldenEntry
{
    const char* setting;
    int seed;
    int sampleRate;
    uint64_t hash;
    // The length has to agree with numFixtureSamples, with the four values the test prints and
    // with the rows of the table.
    uint32_t firstSamples[4];
};

// Rows are aggregate initialisers, so the printed order of values must follow the field order of
// GoldenEntry.
constexpr GoldenEntry goldenEntries[] = {
#include "GoldenRenders.inc"
};

constexpr int seeds[] = { 0, 1, 4711 };
// 4096 divides neither rate: at 44100 the last block has 3140 samples, at 48000 it has 2944, so a
// short final block is covered as well.
constexpr int blockSizes[] = { 1, 64, 4096 };
constexpr int sampleRates[] = { 44100, 48000 };
constexpr int numFixtureSamples = 4;

// Events fire on a fast free clock so that a short render holds many of them.
const std::vector<ParameterValue> fastClock { { "CLOCK_MODE", 1.0f }, { "CLOCK_FREE_RATE", 20.0f } };
// The only... lists switch the other families off and leave the named one at its default; nothing
// here sets its enable parameter.
const std::vector<ParameterValue> onlyTape { { "CD_ENABLE", 0.0f }, { "VINYL_ENABLE", 0.0f } };
const std::vector<ParameterValue> onlyCd { { "TAPE_ENABLE", 0.0f }, { "VINYL_ENABLE", 0.0f } };
const std::vector<ParameterValue> onlyVinyl { { "TAPE_ENABLE", 0.0f }, { "CD_ENABLE", 0.0f } };
const std::vector<ParameterValue> noEventFamily { { "TAPE_ENABLE", 0.0f }, { "CD_ENABLE", 0.0f },
                                                  { "VINYL_ENABLE", 0.0f } };

const std::vector<ParameterValue> tapeFull { { "TAPE_PROB", 100.0f }, { "TAPE_STOP_PROB", 50.0f },
                                             { "TAPE_DROP", 50.0f }, { "TAPE_RAMP", 20.0f },
                                             { "TAPE_WOW", 100.0f }, { "TAPE_HISS", 100.0f } };
const std::vector<ParameterValue> cdFull { { "CD_PROB", 100.0f }, { "CD_SEVERITY", 0.6f }, { "CD_SEGMENT", 30.0f } };
const std::vector<ParameterValue> vinylFull { { "VINYL_PROB", 100.0f }, { "VINYL_POP", 100.0f },
                                              { "VINYL_WEAR", 100.0f }, { "VINYL_WARP", 100.0f },
                                              { "VINYL_RPM", 2.0f } };
const std::vector<ParameterValue> rotFull { { "ROT_ENABLE", 1.0f }, { "ROT_PROB", 100.0f }, { "ROT_DEPTH", 100.0f } };
const std::vector<ParameterValue> packetFull { { "PACKET_ENABLE", 1.0f }, { "PACKET_LOSS", 60.0f },
                                               { "PACKET_BURST", 100.0f }, { "PACKET_COMFORT", 100.0f } };
const std::vector<ParameterValue> muLawFull { { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 0.0f },
                                              { "CODEC_NOISE", 100.0f }, { "CODEC_MAINS", 1.0f } };
const std::vector<ParameterValue> gsmFull { { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f },
                                            { "CODEC_NOISE", 100.0f }, { "CODEC_MAINS", 1.0f } };
const std::vector<ParameterValue> crushFull { { "CRUSH_ENABLE", 1.0f }, { "CRUSH_BITS", 1.0f },
                                              { "CRUSH_RATE", 500.0f }, { "CRUSH_JITTER", 100.0f },
                                              { "CRUSH_ENV_AMT", 100.0f }, { "CRUSH_DITHER", 2.0f } };

// Concatenates the lists in order and keeps duplicates. renderSetting() applies values front to
// back, so an override belongs in a later part.
std::vector<ParameterValue> joined (std::initializer_list<std::vector<ParameterValue>> parts)
{
    std::vector<ParameterValue> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

std::vector<GoldenSetting> goldenSettings()
{
    // Holds no codec values: each setting built on it adds muLawFull or gsmFull itself.
    const auto everything = joined ({ fastClock, tapeFull, cdFull, vinylFull, rotFull, packetFull, crushFull });
    std::vector<GoldenSetting> settings {
        { "defaults", {} },
        { "tape", joined ({ fastClock, onlyTape, tapeFull }) },
        { "cd", joined ({ fastClock, onlyCd, cdFull }) },
        { "vinyl", joined ({ fastClock, onlyVinyl, vinylFull }) },
        { "rot", joined ({ fastClock, noEventFamily, rotFull }) },
        { "mulaw", joined ({ noEventFamily, muLawFull }) },
        { "gsm", joined ({ noEventFamily, gsmFull }) },
        { "crush", joined ({ noEventFamily, crushFull }) },
        { "everythingMuLaw", joined ({ everything, muLawFull }) },
        { "everythingGsm", joined ({ everything, gsmFull }) },
        { "hardEdges", joined ({ everything, gsmFull, { { "HARD_EDGES", 1.0f } } }) },
        { "halfMix", joined ({ everything, gsmFull, { { "MIX", 50.0f } } }) },
    };

    // The position in this array is the PACKET_CONCEAL value, so reordering the names would pair
    // them with the wrong recorded renders.
    const char* concealments[] = { "concealSilence", "concealRepeat", "concealDecay", "concealSubstitute" };
    for (int mode = 0; mode < 4; ++mode)
        settings.push_back ({ concealments[mode],
                              joined ({ noEventFamily, packetFull, gsmFull, { { "PACKET_CONCEAL", (float) mode } } }) });
    return settings;
}

// A voiced-like tone under noise: periodic enough for pitch-following stages, busy enough for
// every level detector.
juce::AudioBuffer<float> goldenInput (int numSamples, double sampleRate)
{
    auto buffer = audiotest::noise (numSamples, 23);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
        {
            // The channels get different pitches, 180 Hz and 220 Hz, so a mix-up of left and right
            // changes the hash.
            const auto tone = std::sin (juce::MathConstants<double>::twoPi * (180.0 + 40.0 * channel) * i / sampleRate);
            // Moves between 0 and 1 at 1.3 Hz: within the one-second render it peaks near 0.19 s
            // and reaches zero near 0.58 s, leaving only noise there.
            const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1.3 * i / sampleRate);
            // The noise is read from the same sample that is then overwritten, so each position
            // must be visited just once.
            buffer.setSample (channel, i, (float) (0.6 * swell * tone) + 0.2f * buffer.getSample (channel, i));
        }
    return buffer;
}

// FNV-1a over the bit patterns of both channels, sample by sample.
uint64_t fnv1a (const juce::AudioBuffer<float>& buffer)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            // Hashing bits rather than values tells 0.0 from -0.0, which compare equal as floats.
            const auto bits = floatBits (buffer.getSample (channel, i));
            for (int byte = 0; byte < 4; ++byte)
            {
                // Shifting takes the lowest byte first whatever the machine's byte order: 1.0f,
                // 0x3f800000, feeds in 00, 00, 80, 3f.
                hash ^= (bits >> (8 * byte)) & 0xffu;
                // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
                hash *= 0x100000001b3ull;
            }
        }
    return hash;
}

struct Render
{
    uint64_t hash;
    uint32_t firstSamples[numFixtureSamples];
};

Render renderSetting (const GoldenSetting& setting, int seed, int blockSize, int sampleRate)
{
    // A new processor for each render keeps one render's state out of the next.
    auto processor = std::make_unique<KestruneAudioProcessor>();
    for (const auto& value : setting.values)
        setPlainValue (processor->apvts, value.id, value.value);
    // Set after the setting's own values, so the seed of the test matrix has the last word.
    setPlainValue (processor->apvts, "SEED", (float) seed);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto numSamples = (int) sampleRate;
    auto buffer = goldenInput (numSamples, sampleRate);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The view refers to the buffer's own memory, so processing happens in place and the whole
        // output ends up in buffer. The min shortens the last block: with 64 at 44100, 689 full
        // blocks leave 4 samples.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (blockSize, numSamples - start));
        processor->processBlock (view, midi);
    }

    // The first samples after the latency are the first the engine shapes.
    Render render { fnv1a (buffer), {} };
    // The latency plus numFixtureSamples must fit within the one-second buffer, or the reads below
    // run past its end.
    const auto firstShaped = processor->getLatencySamples();
    for (int i = 0; i < numFixtureSamples; ++i)
        render.firstSamples[i] = floatBits (buffer.getSample (0, firstShaped + i));
    return render;
}

const GoldenEntry* findEntry (const char* setting, int seed, int sampleRate)
{
    // Compares the text, since equal names in the table and in goldenSettings() need not share an
    // address. With duplicate rows the first one wins.
    for (const auto& entry : goldenEntries)
        if (std::strcmp (entry.setting, setting) == 0 && entry.seed == seed && entry.sampleRate == sampleRate)
            return &entry;
    return nullptr;
}

class GoldenRenders : public testing::TestWithParam<GoldenSetting>
{
};

TEST_P (GoldenRenders, OutputIsBitIdenticalToTheRecordedRender)
{
    const auto& setting = GetParam();
    // Only the variable's presence counts; any value, even 0, turns printing on.
    const auto printing = std::getenv ("KESTRUNE_PRINT_GOLDEN") != nullptr;

    for (const auto seed : seeds)
        for (const auto sampleRate : sampleRates)
        {
            if (printing)
            {
                // One block size is enough for printing, as the table has no column for it.
                const auto render = renderSetting (setting, seed, 64, sampleRate);
                std::printf ("{ \"%s\", %d, %d, 0x%016" PRIx64 "ull, { 0x%08" PRIx32 "u, 0x%08" PRIx32 "u, 0x%08" PRIx32
                             "u, 0x%08" PRIx32 "u } },\n",
                             setting.name, seed, sampleRate, render.hash, render.firstSamples[0],
                             render.firstSamples[1], render.firstSamples[2], render.firstSamples[3]);
                continue;
            }

            const auto* entry = findEntry (setting.name, seed, sampleRate);
            // A missing row ends this setting's test at once, since entry is dereferenced below;
            // the EXPECT checks let the remaining combinations run.
            ASSERT_NE (entry, nullptr) << setting.name << " seed " << seed << " at " << sampleRate;

            for (const auto blockSize : blockSizes)
            {
                const auto render = renderSetting (setting, seed, blockSize, sampleRate);
                const auto where = ::testing::Message() << setting.name << " seed " << seed << " block " << blockSize
                                                        << " at " << sampleRate << " Hz";
                for (int i = 0; i < numFixtureSamples; ++i)
                    EXPECT_EQ (render.firstSamples[i], entry->firstSamples[i]) << where << ", sample " << i;
                EXPECT_EQ (render.hash, entry->hash) << where;
            }
        }
}

// GoogleTest evaluates goldenSettings() when it is initialised from main, after the parameter
// lists above have been constructed. The names become test suffixes, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Engine, GoldenRenders, testing::ValuesIn (goldenSettings()),
                          [] (const testing::TestParamInfo<GoldenSetting>& param) { return std::string (param.param.name); });
} // namespace
