#include <gtest/gtest.h>

#include "HostRender.h"
#include "engine/RandomStreams.h"

using namespace hosttest;

namespace
{
constexpr int latency = 960;
constexpr int firstTick = 23999; // Free clock at 2 Hz, 48 kHz: the 24000th sample

const char* const familyEnables[] = { "Tape Enable", "CD Enable", "Vinyl Enable", "Rot Enable" };

// The Free clock at 2 Hz, every event family off but the named one, SEED 0, MIX 100.
void onlyFamily (juce::AudioPluginInstance& plugin, const char* enable)
{
    set (plugin, "Clock Mode", "Free");
    set (plugin, "Clock Rate", "2");
    set (plugin, "Seed", "0");
    set (plugin, "Mix", "100");
    for (auto* name : familyEnables)
        set (plugin, name, juce::String (enable != nullptr && std::strcmp (name, enable) == 0 ? 1 : 0));
}

// The output sample at which the output first departs from the input delayed by L.
int firstDeparture (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto expected = i >= latency ? input.getSample (channel, i - latency) : 0.0f;
            if (! juce::exactlyEqual (output.getSample (channel, i), expected))
                return i;
        }
    return -1;
}

juce::AudioBuffer<float> sine (int numSamples, double frequency)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0)));
    return buffer;
}

int upwardCrossings (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    int crossings = 0;
    for (int i = start + 1; i < start + count; ++i)
        if (buffer.getSample (0, i - 1) < 0.0f && buffer.getSample (0, i) >= 0.0f)
            ++crossings;
    return crossings;
}

// The first SEED whose first vinyl hit locks the groove (its first chance below 0.3).
int seedForLockedGroove()
{
    for (int seed = 0;; ++seed)
    {
        juce::Random vinyl (randomStreamSeed (seed, kStreamVinyl));
        vinyl.nextFloat();
        if (vinyl.nextFloat() < 0.3f)
            return seed;
    }
}

// Every family on, each at 100 % so that a few seconds hold many events of every kind.
void everyFamilyBusy (juce::AudioPluginInstance& plugin, const juce::String& seed)
{
    set (plugin, "Clock Mode", "Free");
    set (plugin, "Clock Rate", "8");
    set (plugin, "Seed", seed);
    for (auto* name : familyEnables)
        set (plugin, name, "1");
    for (auto* name : { "Tape Probability", "CD Probability", "Vinyl Probability", "Rot Probability" })
        set (plugin, name, "100");
    set (plugin, "Tape Dropout Share", "30");
    set (plugin, "Tape Hiss", "40");
}
} // namespace

// Tape alone at 100 %: a stop, a speed change or a dropout starts on the tick's own sample, whose
// read is still on the input's grid (the ramp's first step moves the head only after it, the
// dropout's envelope is 0 there), so the event is heard from the next sample, L samples late.
TEST (HostScheduler, TheFirstTapeEventIsHeardAtTheSampleTheClockPredicts)
{
    struct Case { const char* what; const char* stopShare; const char* dropoutShare; };
    const Case cases[] = { { "stop", "100", "0" }, { "speed change", "0", "0" }, { "dropout", "0", "100" } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "Tape Enable");
        set (*plugin, "Tape Probability", "100");
        set (*plugin, "Tape-Stop Share", c.stopShare);
        set (*plugin, "Tape Dropout Share", c.dropoutShare);

        const auto input = noise (40000);
        EXPECT_EQ (firstDeparture (input, render (*plugin, input, { 512 })), firstTick + 1 + latency) << c.what;
    }
}

// Bit flips at depth 0 only touch bit 3 (a change of about 8 / 32767, seldom); at depth 100 they
// reach bit 15 (full scale) thousands of times a second.
TEST (HostScheduler, RotDepthDecidesHowOftenAndHowHighBitsFlip)
{
    struct Case { const char* depth; int minChanged; int maxChanged; float minPeak; float maxPeak; };
    const Case cases[] = { { "0", 1, 400, 0.0f, 10.0f / 32767.0f }, { "100", 2000, 1000000, 0.5f, 2.0f } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "Rot Enable");
        set (*plugin, "Rot Probability", "100");
        set (*plugin, "Rot Sticky Share", "0");
        set (*plugin, "Rot Garble Share", "0");
        set (*plugin, "Rot Depth", c.depth);

        const auto input = noise (48000 * 6);
        const auto output = render (*plugin, input, { 512 });
        int changed = 0;
        float peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = latency; i < output.getNumSamples(); ++i)
            {
                const auto difference = std::abs (output.getSample (channel, i) - input.getSample (channel, i - latency));
                if (difference > 0.0f)
                {
                    ++changed;
                    peak = std::max (peak, difference);
                }
            }

        EXPECT_GE (changed, c.minChanged) << c.depth;
        EXPECT_LE (changed, c.maxChanged) << c.depth;
        EXPECT_GT (peak, c.minPeak) << c.depth;
        EXPECT_LE (peak, c.maxPeak) << c.depth;
    }
}

// Rot alone: a garble with hard edges replaces the tick's own sample; a sticky hold keeps it, so
// it is heard from the next sample.
TEST (HostScheduler, TheFirstRotEventIsHeardAtTheSampleTheClockPredicts)
{
    struct Case { const char* what; const char* sticky; const char* garble; int expected; };
    const Case cases[] = {
        { "garble", "0", "100", firstTick + latency },
        { "sticky", "100", "0", firstTick + 1 + latency },
    };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "Rot Enable");
        set (*plugin, "Rot Probability", "100");
        set (*plugin, "Rot Sticky Share", c.sticky);
        set (*plugin, "Rot Garble Share", c.garble);
        set (*plugin, "Hard Edges", "1");

        const auto input = noise (40000);
        EXPECT_EQ (firstDeparture (input, render (*plugin, input, { 512 })), c.expected) << c.what;
    }
}

// CD alone at 100 %: a muffle's first sample is still dry (its sweep starts at 0), so it is heard
// from the next sample; a loop stutter (severity 1) jumps on the tick's own sample. Vinyl alone:
// the only candidate, chosen at live, jumps one revolution back on the tick's own sample.
TEST (HostScheduler, TheFirstCdAndVinylEventsAreHeardAtTheSampleTheClockPredicts)
{
    struct Case { const char* what; const char* enable; const char* probability; const char* severity; int expected; };
    const Case cases[] = {
        { "CD muffle", "CD Enable", "CD Probability", "0", firstTick + 1 + latency },
        { "CD loop stutter", "CD Enable", "CD Probability", "1", firstTick + latency },
        { "vinyl groove event", "Vinyl Enable", "Vinyl Probability", "0.5", firstTick + latency },
    };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, c.enable);
        set (*plugin, c.probability, "100");
        set (*plugin, "CD Severity", c.severity);
        set (*plugin, "Hard Edges", "1");

        const auto input = noise (40000);
        EXPECT_EQ (firstDeparture (input, render (*plugin, input, { 512 })), c.expected) << c.what;
    }
}

// A loop stutter chosen on every tick keeps repeating its segment (whole 1/75 s sectors above
// severity 0.5), chirp included, so the output repeats with the segment's period. The loop check
// runs after the read, so every re-seek chirp starts on the last sample of the pass before it; the
// first chirp starts with the first pass. Periodicity therefore holds from the first re-seek on.
TEST (HostScheduler, ALoopStutterRepeatsItsSegmentOfWholeSectors)
{
    struct Case { const char* segmentMs; int period; };
    const Case cases[] = { { "100", 5120 }, { "50", 2560 } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "CD Enable");
        set (*plugin, "CD Probability", "100");
        set (*plugin, "CD Severity", "1");
        set (*plugin, "CD Segment", c.segmentMs);
        set (*plugin, "Hard Edges", "1");

        const auto output = render (*plugin, noise (48000 * 2), { 512 });
        int mismatches = 0;
        const auto firstReseek = firstTick + latency + c.period - 1;
        for (int i = firstReseek; i < firstReseek + 3 * c.period; ++i)
            for (int channel = 0; channel < 2; ++channel)
                if (! juce::exactlyEqual (output.getSample (channel, i), output.getSample (channel, i + c.period)))
                    ++mismatches;
        EXPECT_EQ (mismatches, 0) << c.segmentMs;
    }
}

// A stop slows a 1 kHz sine down over the tape ramp: 100 to 200 ms after the tick a 500 ms ramp
// still plays it at about 0.7 of its pitch, while a 20 ms ramp has long stopped it.
TEST (HostScheduler, TheTapeRampSetsHowLongAStopTakes)
{
    struct Case { const char* rampMs; int minCrossings; int maxCrossings; };
    const Case cases[] = { { "500", 60, 80 }, { "20", 0, 1 } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "Tape Enable");
        set (*plugin, "Tape Probability", "100");
        set (*plugin, "Tape-Stop Share", "100");
        set (*plugin, "Tape Ramp", c.rampMs);

        const auto output = render (*plugin, sine (40000, 1000.0), { 512 });
        const auto crossings = upwardCrossings (output, firstTick + latency + 4800, 4800);
        EXPECT_GE (crossings, c.minCrossings) << c.rampMs;
        EXPECT_LE (crossings, c.maxCrossings) << c.rampMs;
    }
}

// A groove event clicks at VINYL_POP's level: at 0 the click is silent, at 100 it is heard on
// the tick's own sample.
TEST (HostScheduler, VinylPopSetsTheClickLevel)
{
    auto renderWithPop = [] (const char* pop)
    {
        auto plugin = load();
        onlyFamily (*plugin, "Vinyl Enable");
        set (*plugin, "Vinyl Probability", "100");
        set (*plugin, "Vinyl Pop", pop);
        set (*plugin, "Hard Edges", "1");
        return render (*plugin, noise (30000), { 512 });
    };

    const auto silentClick = renderWithPop ("0");
    const auto loudClick = renderWithPop ("100");
    EXPECT_EQ (firstDifference (silentClick, loudClick), firstTick + latency);
}

// A locked groove repeats exactly one revolution of the chosen speed; with VINYL_POP at 0 and
// hard edges every pass is the same, sample for sample, from the tick on. The clock runs at
// 0.2 Hz so that two whole revolutions fit before the next tick; where its first tick falls (about
// 5 s in) is read off the output.
TEST (HostScheduler, VinylRpmSetsTheRevolutionALockedGrooveRepeats)
{
    struct Case { const char* rpm; int period; };
    const Case cases[] = { { "33 1/3", 86400 }, { "45", 64000 }, { "78", 36923 } };

    for (const auto& c : cases)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        onlyFamily (*plugin, "Vinyl Enable");
        set (*plugin, "Clock Rate", "0.2");
        set (*plugin, "Seed", juce::String (seedForLockedGroove()));
        set (*plugin, "Vinyl Probability", "100");
        set (*plugin, "Vinyl Pop", "0");
        set (*plugin, "Vinyl RPM", c.rpm);
        set (*plugin, "Hard Edges", "1");

        const auto input = noise (240000 + latency + 2 * c.period + 100);
        const auto output = render (*plugin, input, { 512 });
        const auto start = firstDeparture (input, output);
        ASSERT_NEAR (start, 240000 + latency, 2) << c.rpm;
        EXPECT_EQ (output.getSample (0, start), input.getSample (0, start - latency - c.period)) << c.rpm;

        int mismatches = 0;
        for (int i = start; i < start + c.period; ++i)
            for (int channel = 0; channel < 2; ++channel)
                if (! juce::exactlyEqual (output.getSample (channel, i), output.getSample (channel, i + c.period)))
                    ++mismatches;
        EXPECT_EQ (mismatches, 0) << c.rpm;
    }
}

// With hard edges a sticky hold repeats the pair of the tick's sample exactly, for exactly the
// length the rot stream draws (hit, two kind draws, then the length draw).
TEST (HostScheduler, AStickyHoldKeepsTheTicksSampleForTheEventsLength)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    onlyFamily (*plugin, "Rot Enable");
    set (*plugin, "Rot Probability", "100");
    set (*plugin, "Rot Sticky Share", "100");
    set (*plugin, "Hard Edges", "1");

    juce::Random rot (randomStreamSeed (0, kStreamRot));
    rot.nextFloat();
    rot.nextFloat();
    rot.nextFloat();
    const auto length = (int) (((0.08 - 0.01) * rot.nextDouble() + 0.01) * 48000.0);
    ASSERT_GE (length, 480);

    const auto input = noise (40000);
    const auto output = render (*plugin, input, { 512 });
    const auto start = firstTick + latency;

    for (int i = 0; i < length; ++i)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (output.getSample (channel, start + i), input.getSample (channel, firstTick)) << i;

    // Afterwards the delayed input again.
    for (int i = start + length; i < start + length + 1000; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - latency)) << i;
}

TEST (HostScheduler, TheSeedReplaysTheSameFaultsAtAnyBlockSize)
{
    const auto input = noise (48000 * 4);

    auto renderWith = [&] (const juce::String& seed, int blockSize)
    {
        auto plugin = load (48000.0, blockSize);
        everyFamilyBusy (*plugin, seed);
        return render (*plugin, input, { blockSize });
    };

    const auto reference = renderWith ("7", 64);
    EXPECT_GT (mismatchesAgainstDelayedInput (input, reference, latency), 48000);
    EXPECT_TRUE (identical (reference, renderWith ("7", 64)));
    EXPECT_TRUE (identical (reference, renderWith ("7", 1)));
    EXPECT_TRUE (identical (reference, renderWith ("7", 4096)));

    const auto other = renderWith ("8", 64);
    const auto departs = firstDifference (reference, other);
    EXPECT_GE (departs, 0);
}
