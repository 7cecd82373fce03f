#include <gtest/gtest.h>

#include "AudioCompare.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

namespace
{
constexpr int latency = 960;

// Processes `input` in 512-sample blocks and returns the output.
juce::AudioBuffer<float> render (KestruneAudioProcessor& p, const juce::AudioBuffer<float>& input, int* mask = nullptr)
{
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (512, output.getNumSamples() - start));
        p.processBlock (view, midi);
        if (mask != nullptr)
            *mask |= p.activityMask.load();
    }
    return output;
}

void run (KestruneAudioProcessor& p, int numSamples, int* mask = nullptr)
{
    render (p, audiotest::noise (numSamples, 77), mask);
}

// A fully wet processor, settled after the mix glide, in which only the events a test starts
// itself play.
std::unique_ptr<KestruneAudioProcessor> wetProcessor (int rpmIndex = 0)
{
    auto p = makePreparedProcessor (48000.0, 512);
    for (auto* id : { "TAPE_PROB", "CD_PROB", "VINYL_PROB", "ROT_PROB" })
        setPlainValue (p->apvts, id, 0.0f);
    setPlainValue (p->apvts, "MIX", 100.0f);
    setPlainValue (p->apvts, "VINYL_RPM", (float) rpmIndex);
    // These tests start their events by hand and run for seconds: a tick list without room drops
    // every clock tick, so the scheduler never starts or ends anything.
    p->eventClock.ticks.clear();
    run (*p, 48000);
    return p;
}

void startLockedGroove (KestruneAudioProcessor& p, int rpmIndex, float pop = 0.0f)
{
    p.lockedGroove.recordHit (pop, rpmIndex, p.randomStreams[kStreamVinyl], p.readHead, p.history);
    ASSERT_TRUE (p.lockedGroove.canLoop);
    p.lockedGroove.startLockedGroove (p.readHead, p.history, false, p.clickSynth, p.randomStreams);
}

bool startLoopStutter (KestruneAudioProcessor& p, bool hardEdges = false)
{
    return p.cdEngine.startLoopStutter (p.randomStreams[kStreamCd], (double) p.params.cdSeverity.load(),
                                        (double) p.params.cdSegment.load(), p.readHead, p.history, p.clickSynth,
                                        hardEdges);
}

// Samples n in [from, from + count) where y[n + period] differs from y[n].
int periodicityMismatches (const juce::AudioBuffer<float>& y, int period, int from, int count)
{
    int mismatches = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int n = from; n < from + count; ++n)
            if (! juce::exactlyEqual (y.getSample (channel, n + period), y.getSample (channel, n)))
                ++mismatches;
    return mismatches;
}
} // namespace

//==============================================================================
// While a locked groove plays, the wet output repeats one revolution sample for sample: the head
// neither catches up nor drifts, and every pass crossfades the same way.
TEST (VinylInTheFrame, ALockedGrooveRepeatsOneRevolutionExactly)
{
    auto p = wetProcessor (2);
    const auto period = rotationPeriodSamples (48000.0, 2);
    ASSERT_EQ (period, 36923);

    startLockedGroove (*p, 2);
    int mask = 0;
    const auto length = 3 * period + latency + 512;
    const auto output = render (*p, audiotest::noise (length, 5), &mask);

    EXPECT_EQ (periodicityMismatches (output, period, latency, 2 * period), 0);
    EXPECT_TRUE (p->lockedGroove.active);
    EXPECT_NE (mask & 4, 0);

    // Neither catch-up nor the maximum-lag rule moved the head: one more revolution per pass.
    EXPECT_EQ (p->readHead.lagBehind (p->history), (double) (period * (length / period + 1) - 1));
}

TEST (VinylInTheFrame, TheGrooveEndsWhereOneMoreRevolutionWouldNotFit)
{
    auto p = wetProcessor (0);
    startLockedGroove (*p, 0);

    // 33 1/3 at 48 kHz: passes at lags of 1 to 5 revolutions (432000); a sixth would need
    // 518400, beyond the 472801 allowed.
    run (*p, 5 * 86400 - 1024);
    EXPECT_TRUE (p->lockedGroove.active);
    run (*p, 2048);
    EXPECT_FALSE (p->lockedGroove.active);
    EXPECT_NEAR (p->readHead.lagBehind (p->history), 432000.0, 100.0);
}

TEST (VinylInTheFrame, SwitchingVinylOffStopsTheGrooveAtTheNextBlock)
{
    auto p = wetProcessor (1);
    startLockedGroove (*p, 1);
    run (*p, 1024);
    EXPECT_TRUE (p->lockedGroove.active);

    setPlainValue (p->apvts, "VINYL_ENABLE", 0.0f);
    int mask = 0;
    run (*p, 512, &mask);
    EXPECT_FALSE (p->lockedGroove.active);
    EXPECT_EQ (mask & 4, 0);

    // The head finds its way back to live by catching up.
    const auto lag = p->readHead.lagBehind (p->history);
    run (*p, 4800);
    EXPECT_LT (p->readHead.lagBehind (p->history), lag - 50.0);
}

TEST (VinylInTheFrame, AClickLightsTheVinylBitForItsOwnSpan)
{
    auto p = wetProcessor();
    p->clickSynth.triggerVinylClick (0.5f, p->randomStreams[kStreamClicks]);
    int first = 0, second = 0;
    run (*p, 512, &first);
    run (*p, 512, &second);
    // Only the vinyl bit: the packet-loss model runs, and may light its own bit, whatever its enable.
    EXPECT_EQ (first & 4, 4);
    EXPECT_EQ (second & 4, 0);
}

//==============================================================================
TEST (CdInTheFrame, ALoopStutterRepeatsItsSegmentExactly)
{
    for (const auto hardEdges : { false, true })
    {
        auto p = wetProcessor();
        setPlainValue (p->apvts, "CD_SEVERITY", 0.6f);
        setPlainValue (p->apvts, "CD_SEGMENT", 10.0f);
        ASSERT_TRUE (startLoopStutter (*p, hardEdges));
        EXPECT_EQ (p->cdEngine.segmentSamples, 640);
        EXPECT_EQ (p->cdEngine.servoSeekSamples, 0);

        // The chirp of the start sounds with the first pass's first sample; every re-seek's
        // chirp starts with the last sample before the jump, so passes repeat from the second.
        int mask = 0;
        const auto length = 40 * 640 + latency;
        const auto output = render (*p, audiotest::noise (length, 9), &mask);
        EXPECT_EQ (periodicityMismatches (output, 640, latency + 640, 30 * 640), 0) << hardEdges;
        EXPECT_EQ (mask & 2, 2);
        EXPECT_TRUE (p->cdEngine.isLoopStuttering());
        EXPECT_EQ (p->readHead.lagBehind (p->history), (double) (640 * (length / 640 + 1) - 1));
    }
}

// Switching CD off ends a loop stutter at the next block: into the servo seek above severity
// 0.85, else straight back to live. The parameter's 0.85 is stored a hair below 0.85.
TEST (CdInTheFrame, SwitchingCdOffEndsALoopStutter)
{
    struct Case { float severity; bool seeks; };
    const Case cases[] = { { 1.0f, true }, { 0.86f, true }, { 0.85f, false }, { 0.3f, false } };

    for (const auto& c : cases)
    {
        auto p = wetProcessor();
        setPlainValue (p->apvts, "CD_SEVERITY", c.severity);
        ASSERT_TRUE (startLoopStutter (*p));
        run (*p, 1024);
        ASSERT_TRUE (p->cdEngine.isLoopStuttering());

        setPlainValue (p->apvts, "CD_ENABLE", 0.0f);
        run (*p, 512);
        if (c.seeks)
        {
            EXPECT_EQ (p->cdEngine.state, CdState::servoSeek) << c.severity;
            EXPECT_GE (p->readHead.lagBehind (p->history), 4800.0);
            run (*p, 48000 * 4 / 10);
        }
        EXPECT_TRUE (p->cdEngine.isIdle()) << c.severity;
        EXPECT_LE (p->readHead.lagBehind (p->history), 1.0);
        EXPECT_EQ (p->cdEngine.gain, 1.0f);
    }
}

TEST (CdInTheFrame, ALoopStutterEndsByItselfBeforeTheHistoryRunsOut)
{
    struct Case { float severity; CdState after; };
    const Case cases[] = { { 1.0f, CdState::servoSeek }, { 0.6f, CdState::idle } };

    for (const auto& c : cases)
    {
        auto p = wetProcessor();
        setPlainValue (p->apvts, "CD_SEVERITY", c.severity);
        setPlainValue (p->apvts, "CD_SEGMENT", 400.0f);
        ASSERT_TRUE (startLoopStutter (*p));
        ASSERT_EQ (p->cdEngine.segmentSamples, 19200);

        // Passes at lags of 1 to 24 segments; a 25th would need 480000 > 472801.
        run (*p, 24 * 19200 - 1024);
        EXPECT_TRUE (p->cdEngine.isLoopStuttering());
        run (*p, 2048);
        EXPECT_EQ (p->cdEngine.state, c.after) << c.severity;
        const auto lag = p->readHead.lagBehind (p->history);
        EXPECT_TRUE (c.after == CdState::idle ? lag <= 1.0 : std::abs (lag - 24 * 19200) < 50.0) << lag;
    }
}

TEST (CdInTheFrame, AServoSeekMutesThenLandsAtLiveWithAChirp)
{
    auto p = wetProcessor();
    setPlainValue (p->apvts, "CD_SEVERITY", 1.0f);
    ASSERT_TRUE (startLoopStutter (*p, true));
    run (*p, 512);
    p->cdEngine.endLoopStutter (p->readHead, p->history, true);
    const auto seek = p->cdEngine.length;
    ASSERT_EQ (p->cdEngine.state, CdState::servoSeek);

    // With hard edges the mute is immediate; the seek's wet output is silent but for the
    // chirp that started the loop (which has died away by then).
    const auto output = render (*p, audiotest::noise (seek + 2 * latency, 3));
    int loud = 0;
    for (int n = latency + 512; n < latency + seek - 1; ++n)
        if (! juce::exactlyEqual (output.getSample (0, n), 0.0f))
            ++loud;
    EXPECT_EQ (loud, 0);
    EXPECT_TRUE (p->cdEngine.isIdle());
    EXPECT_LE (p->readHead.lagBehind (p->history), 1.0);
}

//==============================================================================
TEST (CdVinylInTheFrame, ResetAndPrepareLeaveEveryStageAtRest)
{
    auto p = wetProcessor();
    setPlainValue (p->apvts, "VINYL_WEAR", 100.0f);
    setPlainValue (p->apvts, "VINYL_WARP", 100.0f);
    ASSERT_TRUE (startLoopStutter (*p));
    p->clickSynth.triggerVinylClick (1.0f, p->randomStreams[kStreamClicks]);
    p->lockedGroove.active = true;
    run (*p, 4096);

    setPlainValue (p->apvts, "VINYL_RPM", 2.0f);
    p->reset();
    EXPECT_TRUE (p->cdEngine.isIdle());
    EXPECT_EQ (p->cdEngine.gain, 1.0f);
    EXPECT_FALSE (p->lockedGroove.active);
    EXPECT_FALSE (p->clickSynth.isVinylVoiceSounding());
    EXPECT_EQ (p->clickSynth.chirpCounter, -1);
    EXPECT_EQ (p->vinylNoise.level, 0.0f);
    EXPECT_EQ (p->vinylWarp.depth, 0.0);
    EXPECT_NEAR (p->vinylWarp.amplitude, 70.5, 0.05);

    p->prepareToPlay (96000.0, 256);
    EXPECT_EQ (p->cdEngine.sampleRate, 96000.0);
    EXPECT_EQ (p->lockedGroove.sampleRate, 96000.0);
    EXPECT_EQ (p->clickSynth.chirpLength, 768);
    EXPECT_EQ (p->vinylNoise.sampleRate, 96000.0);
    EXPECT_NEAR (p->vinylWarp.amplitude, 141.0, 0.05);
}
