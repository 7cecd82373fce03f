#include <gtest/gtest.h>

#include "AudioCompare.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

using namespace audiotest;

namespace
{
const char* const familyEnables[] = { "TAPE_ENABLE", "CD_ENABLE", "VINYL_ENABLE", "ROT_ENABLE" };

// Free clock at 2 Hz with only the named family on (nullptr: none).
std::unique_ptr<KestruneAudioProcessor> preparedWithOnly (const char* enable, int blockSize)
{
    auto p = makePreparedProcessor (48000.0, blockSize);
    setPlainValue (p->apvts, "CLOCK_MODE", 1.0f);
    setPlainValue (p->apvts, "CLOCK_FREE_RATE", 2.0f);
    for (auto* id : familyEnables)
        setPlainValue (p->apvts, id, enable != nullptr && std::strcmp (id, enable) == 0 ? 1.0f : 0.0f);
    return p;
}

juce::AudioBuffer<float> renderInBlocks (KestruneAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize,
                                         const std::function<void (int)>& afterBlock = nullptr)
{
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto size = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, size);
        p.processBlock (view, midi);
        if (afterBlock)
            afterBlock (start + size - 1);
    }
    return output;
}
} // namespace

// The tape family alone at 100 %, every hit a stop: the first tick falls on sample 23999, whose
// read speed is the first step of the ramp, so the first sample read off the input's grid is
// 24000, heard L = 960 samples later.
TEST (SchedulerInTheFrame, TheFirstTapeStopIsHeardWhereTheClockPutsIt)
{
    auto p = preparedWithOnly ("TAPE_ENABLE", 512);
    setPlainValue (p->apvts, "TAPE_PROB", 100.0f);
    setPlainValue (p->apvts, "TAPE_STOP_PROB", 100.0f);

    const auto input = noise (30000);
    const auto output = renderInBlocks (*p, input, 512);

    EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, 960) > 0, true);
    auto head = output;
    head.setSize (2, 24960, true);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, head, 960), 0);
    EXPECT_NE (output.getSample (0, 24960), input.getSample (0, 24000));
    EXPECT_EQ (p->tapeTransport.state, TapeState::stopping);
}

// Bit 4 is set exactly while a rot event runs, tested sample by sample with one-sample blocks.
TEST (SchedulerInTheFrame, TheRotBitLightsExactlyWhileAnEventRuns)
{
    auto p = preparedWithOnly ("ROT_ENABLE", 1);
    setPlainValue (p->apvts, "ROT_PROB", 100.0f);

    int firstLit = -1, litSamples = 0;
    renderInBlocks (*p, noise (60000), 1, [&] (int sample)
    {
        const auto lit = (p->activityMask.load() & 16) != 0;
        EXPECT_EQ (lit, p->rotEngine.isRunning()) << sample;
        EXPECT_EQ (p->activityMask.load() & (1 | 2 | 4), 0) << sample;
        if (lit && firstLit < 0)
            firstLit = sample;
        litSamples += lit ? 1 : 0;
    });

    EXPECT_EQ (firstLit, 23999);
    EXPECT_GE (litSamples, 480 * 2);
}

// With every family off no scheduler stream moves, however many ticks pass; each family's
// stream moves only while it is on.
TEST (SchedulerInTheFrame, ADisabledFamilyDrawsNothing)
{
    struct Case { const char* enable; int stream; };
    const Case cases[] = {
        { nullptr, -1 }, { "TAPE_ENABLE", kStreamTape }, { "CD_ENABLE", kStreamCd },
        { "VINYL_ENABLE", kStreamVinyl }, { "ROT_ENABLE", kStreamRot },
    };

    for (const auto& c : cases)
    {
        auto p = preparedWithOnly (c.enable, 512);
        for (auto* id : { "TAPE_PROB", "CD_PROB", "VINYL_PROB", "ROT_PROB" })
            setPlainValue (p->apvts, id, 0.0f);
        renderInBlocks (*p, silence (48000 * 3), 512); // ticks at 23999, 47999, 71999, 95999, 119999, 143999

        for (const auto stream : { kStreamPick, kStreamTape, kStreamCd, kStreamVinyl, kStreamClicks, kStreamRot })
        {
            juce::Random reference (randomStreamSeed (0, stream));
            for (int i = 0; i < (stream == c.stream ? 6 : 0); ++i)
                reference.nextInt();
            EXPECT_EQ (p->randomStreams[(size_t) stream].nextInt(), reference.nextInt())
                << (c.enable != nullptr ? c.enable : "none") << " stream " << stream;
        }
    }
}

// Every family on and busy: each bit of the mask follows its own family's events, sample by
// sample, and each one lights and goes dark during the run.
TEST (SchedulerInTheFrame, EachFamilysBitFollowsItsOwnEvents)
{
    auto p = makePreparedProcessor (48000.0, 1);
    setPlainValue (p->apvts, "CLOCK_MODE", 1.0f);
    setPlainValue (p->apvts, "CLOCK_FREE_RATE", 6.0f);
    setPlainValue (p->apvts, "ROT_ENABLE", 1.0f);
    for (auto* id : { "TAPE_PROB", "CD_PROB", "VINYL_PROB", "ROT_PROB" })
        setPlainValue (p->apvts, id, 60.0f);
    setPlainValue (p->apvts, "TAPE_DROP", 40.0f);
    setPlainValue (p->apvts, "CD_SEVERITY", 0.6f);

    int lit = 0, dark = 0;
    renderInBlocks (*p, noise (48000 * 4), 1, [&] (int sample)
    {
        const auto mask = p->activityMask.load();
        const bool expected[] = {
            p->tapeTransport.state != TapeState::idle || p->tapeDropout.isRunning(),
            ! p->cdEngine.isIdle(),
            p->lockedGroove.active || p->clickSynth.isVinylVoiceSounding(),
            false, // the packet-loss bit is not an event family's
            p->rotEngine.isRunning(),
        };

        for (const auto bit : { 0, 1, 2, 4 })
        {
            ASSERT_EQ ((mask >> bit & 1) != 0, expected[bit]) << "bit " << bit << " at " << sample;
            lit |= (mask & (1 << bit));
            dark |= (~mask & (1 << bit));
        }
    });

    EXPECT_EQ (lit, 1 | 2 | 4 | 16);
    EXPECT_EQ (dark, 1 | 2 | 4 | 16);
}
