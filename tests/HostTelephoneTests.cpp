#include <gtest/gtest.h>

#include "HostRender.h"
#include "engine/RandomStreams.h"

#include <complex>

using namespace hosttest;

namespace
{
// An instance with only the telephone and crusher families in play: the media families off.
std::unique_ptr<juce::AudioPluginInstance> loadLineOnly (double sampleRate = 48000.0, int blockSize = 512)
{
    auto plugin = load (sampleRate, blockSize);
    if (plugin != nullptr)
        for (const auto* name : { "Tape Enable", "CD Enable", "Vinyl Enable" })
            setParameterText (*plugin, name, "Off");
    return plugin;
}

juce::AudioBuffer<float> sine (double frequency, float amplitude, int numSamples, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return buffer;
}

// The amplitude of one frequency over a stretch of channel 0 (a single DFT bin).
double amplitudeAt (const juce::AudioBuffer<float>& buffer, double frequency, int start, int count,
                    double sampleRate = 48000.0)
{
    std::complex<double> sum;
    for (int i = 0; i < count; ++i)
        sum += (double) buffer.getSample (0, start + i)
             * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    return 2.0 * std::abs (sum) / count;
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// The frames the loss model loses for a seed, stepped as the packet stage steps it: the first
// frame is always good, and each boundary takes two draws of the packet stream.
std::vector<bool> lostFramesFor (int seed, float lossPercent, float burstPercent, int frames)
{
    juce::Random stream (randomStreamSeed (seed, kStreamPacket));
    const auto loss = (double) (lossPercent * 0.01f), burst = (double) (burstPercent * 0.01f);
    const auto badToGood = 1.0 / (1.0 + 7.0 * burst);
    const auto goodToBad = juce::jlimit (0.0, 1.0, badToGood * 0.95 * loss / (1.0 - 0.95 * loss));
    const auto lossBad = 0.5 + 0.5 * loss;
    const auto m = std::max (0.0, 4.0 * (loss - 0.75));
    const auto lossGood = 0.01 * loss + m * m * (0.9 - 0.01 * loss);

    std::vector<bool> lost ((size_t) frames, false);
    bool bad = false;
    for (int k = 1; k < frames; ++k)
    {
        const auto u1 = stream.nextFloat(), u2 = stream.nextFloat();
        bad = bad ? ! ((float) badToGood > u1) : (float) goodToBad > u1;
        lost[(size_t) k] = (float) (bad ? lossBad : lossGood) > u2;
    }
    return lost;
}
} // namespace

TEST (HostTelephone, CodecOffOrMixZeroGivesTheInputDelayedByTheLatency)
{
    struct Case { const char* enable; const char* mode; const char* mix; };
    const Case cases[] = { { "Off", "GSM", "100" }, { "On", "GSM", "0" }, { "On", "Mu-law", "0" } };

    for (const auto& c : cases)
    {
        auto plugin = loadLineOnly();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Codec Enable", c.enable);
        set (*plugin, "Codec Mode", c.mode);
        set (*plugin, "Codec Mix", c.mix);
        set (*plugin, "Codec AGC", "100");
        const auto input = noise (48000);
        // The mix glides for 20 ms after it is set.
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*plugin, input, { 512 }), 960, 960 + 2000), 0)
            << c.enable << " " << c.mode << " " << c.mix;
    }
}

// The coded path keeps 300 .. 3400 Hz: 1 kHz within about half a decibel, 100 Hz and 6 kHz cut
// deeply. The coded signal is as late as the dry one, so the bins are measured on the same span.
TEST (HostTelephone, CodedSignalIsLimitedToTheTelephoneBand)
{
    struct Case { double frequency; double lowestDb; double highestDb; };
    const Case cases[] = { { 1000.0, -0.5, 0.5 }, { 500.0, -1.0, 0.5 }, { 100.0, -200.0, -30.0 }, { 6000.0, -200.0, -30.0 } };

    for (const auto& mode : { "Mu-law", "GSM" })
        for (const auto& c : cases)
        {
            auto plugin = loadLineOnly();
            ASSERT_NE (plugin, nullptr);
            set (*plugin, "Codec Enable", "On");
            set (*plugin, "Codec Mode", mode);
            set (*plugin, "Codec AGC", "0");
            const auto input = sine (c.frequency, 0.5f, 48000 * 2);
            const auto output = render (*plugin, input, { 512 });
            const auto gainDb = decibels (amplitudeAt (output, c.frequency, 48000, 48000) / 0.5);
            SCOPED_TRACE (mode);
            SCOPED_TRACE (c.frequency);
            // At 100 Hz the speech coder's own error lies near -30 dB (mu-law: -38 dB).
            const auto highest = std::string (mode) == "GSM" && c.frequency < 400.0 ? -25.0 : c.highestDb;
            EXPECT_GE (gainDb, c.lowestDb);
            EXPECT_LE (gainDb, highest);
        }
}

// Below an envelope of 0.1 the full gain control lifts the coded signal by 10 dB.
TEST (HostTelephone, FullAgcRaisesAQuietSignalByTenDecibels)
{
    double amplitudes[2] {};
    for (const int agc : { 0, 1 })
    {
        auto plugin = loadLineOnly();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Codec Enable", "On");
        set (*plugin, "Codec AGC", agc == 1 ? "100" : "0");
        const auto output = render (*plugin, sine (1000.0, 0.02f, 48000 * 2), { 512 });
        amplitudes[agc] = amplitudeAt (output, 1000.0, 48000, 48000);
    }
    EXPECT_NEAR (decibels (amplitudes[1] / amplitudes[0]), 10.0, 0.5);
}

// Silence concealment with hard edges zeroes whole frames on the 960-sample grid, exactly the
// frames the seed's packet stream decides; every other sample is the delayed input.
TEST (HostTelephone, LostPacketsAreSilentWholeFramesWhereTheSeedSaysSo)
{
    constexpr int frame = 960, frames = 150;
    for (const int seed : { 7, 4242 })
    {
        auto plugin = loadLineOnly();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Seed", juce::String (seed));
        set (*plugin, "Packet Enable", "On");
        set (*plugin, "Hard Edges", "On");
        set (*plugin, "Concealment", "Silence");
        set (*plugin, "Packet Loss", "50");
        const auto input = noise (frame * (frames + 1));
        const auto output = render (*plugin, input, { 512 });
        const auto expected = lostFramesFor (seed, 50.0f, 30.0f, frames);
        ASSERT_GT (std::count (expected.begin(), expected.end(), true), 20);

        for (int k = 1; k < frames; ++k)
        {
            int zeros = 0, delayedInput = 0;
            for (int p = 0; p < frame; ++p)
            {
                const auto out = output.getSample (0, frame + k * frame + p);
                zeros += juce::exactlyEqual (out, 0.0f) ? 1 : 0;
                delayedInput += juce::exactlyEqual (out, input.getSample (0, k * frame + p)) ? 1 : 0;
            }
            EXPECT_EQ (expected[(size_t) k] ? zeros : delayedInput, frame) << "seed " << seed << " frame " << k;
        }
    }
}

// N whole bits leave only multiples of 2^(1-N).
TEST (HostTelephone, CrushedBitsGiveOnlyMultiplesOfTheStep)
{
    for (const int bits : { 1, 3, 8, 12 })
    {
        auto plugin = loadLineOnly();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Crush Enable", "On");
        set (*plugin, "Crush Bits", juce::String (bits));
        set (*plugin, "Crush Rate", "9000");
        const auto output = render (*plugin, noise (24000), { 512 });
        const auto scale = std::ldexp (1.0, bits - 1);
        std::set<float> levels;
        int offGrid = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 6000; i < output.getNumSamples(); ++i) // after the 50 ms bit glide
            {
                const auto scaled = (double) output.getSample (channel, i) * scale;
                offGrid += scaled - std::floor (scaled) <= 0.0 ? 0 : 1; // NaN counts as off the grid
                levels.insert (output.getSample (channel, i));
            }
        EXPECT_EQ (offGrid, 0) << bits;
        EXPECT_LE (levels.size(), (size_t) (1 << bits) + 1) << bits;
        if (bits == 1)
        {
            EXPECT_EQ (levels, (std::set<float> { -1.0f, 0.0f, 1.0f }));
        }
    }
}

// Line noise on silence: the mains line at the chosen frequency, its fundamental 0.01 x 1.27906.
TEST (HostTelephone, LineNoiseOnSilenceShowsTheChosenMainsLine)
{
    for (const auto& [mains, frequency, other] : { std::tuple { "50 Hz", 50.0, 60.0 }, std::tuple { "60 Hz", 60.0, 50.0 } })
    {
        auto plugin = loadLineOnly();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Codec Enable", "On");
        set (*plugin, "Line Noise", "100");
        set (*plugin, "Mains Frequency", mains);
        const auto output = render (*plugin, silence (48000 * 3), { 512 });
        const auto line = amplitudeAt (output, frequency, 48000, 96000);
        SCOPED_TRACE (mains);
        EXPECT_NEAR (line, 0.0127906, 0.0127906 * 0.05);
        EXPECT_LT (amplitudeAt (output, other, 48000, 96000), line * 0.05);
        EXPECT_NEAR (amplitudeAt (output, 2.0 * frequency, 48000, 96000), 0.4 * line, 0.05 * line);
    }
}

// Everything on, at every supported rate: the output stays finite and bounded.
TEST (HostTelephone, EveryRateStaysFiniteAndStableWithEverythingOn)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& mode : { "GSM", "Mu-law" })
        {
            auto plugin = loadLineOnly (rate, 256);
            ASSERT_NE (plugin, nullptr);
            for (const auto& [name, text] : { std::pair { "Packet Enable", "On" }, { "Packet Loss", "60" },
                                              { "Concealment", "Substitute" }, { "Comfort Noise", "100" },
                                              { "Codec Enable", "On" }, { "Codec Mode", mode }, { "Line Noise", "100" },
                                              { "Crush Enable", "On" }, { "Crush Bits", "6.5" }, { "Crush Jitter", "100" },
                                              { "Crush Dither", "2" }, { "Crush Env Amount", "-50" }, { "Crush Rate", "3000" },
                                              { "Tape Enable", "On" }, { "Tape Hiss", "100" }, { "Tape Wow/Flutter", "100" } })
                set (*plugin, name, text);

            const auto output = render (*plugin, noise ((int) rate * 2), { 256, 17, 100 });
            float peak = 0.0f;
            bool finite = true;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    finite = finite && std::isfinite (output.getSample (channel, i));
                    peak = std::max (peak, std::abs (output.getSample (channel, i)));
                }
            EXPECT_TRUE (finite) << rate << " " << mode;
            EXPECT_LT (peak, 4.0f) << rate << " " << mode;
            EXPECT_GT (peak, 0.01f) << rate << " " << mode;
        }
}
