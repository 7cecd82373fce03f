/*
 * Drives the CD skip, click, groove, noise and warp classes directly, without a processor around
 * them, and compares their output, counters and state with worked figures. Most tests walk a table
 * of cases, prepare the class under test at a sample rate, start an event and then step it one
 * sample at a time. Random use is part of the contract: a test copies a stream before a call and
 * counts how far the original has moved, so an extra or missing draw fails even when the sound is
 * right. Classes that move the read head get a hand-placed head and history, which turns each jump
 * into plain arithmetic on the lag.
 */
#include <gtest/gtest.h>

#include "engine/CdSkipEngine.h"
#include "engine/ClickSynth.h"
#include "engine/LockedGroove.h"
#include "engine/VinylNoise.h"
#include "engine/VinylWarp.h"

#include <cmath>

namespace
{
// How many draws a stream took since `before`, found by stepping a copy until it matches.
int drawsTaken (RandomStream before, const RandomStream& after, int limit = 10000000)
{
    // The limit is inclusive, and the seeds are compared before the first step, so an untouched
    // stream gives 0.
    for (int n = 0; n <= limit; ++n)
    {
        if (before.getSeed() == after.getSeed())
            return n;
        before.nextInt();
    }
    // No count a test expects is negative, so a stream that does not match within the limit fails
    // the comparison instead of passing by chance.
    return -1;
}

// A history with a long past and a head at a chosen lag, for the jump rules.
struct HeadAtLag
{
    HistoryBuffer history;
    ReadHead head;

    // The history is prepared first because the head's own prepare takes it. The write count is
    // then set by hand, so nothing is really recorded: 2000000 samples of past keep the head
    // position positive for every lag used here, the largest being 386402 plus one revolution of
    // 86400.
    HeadAtLag (double sampleRate, double lag)
    {
        history.prepare (sampleRate);
        head.prepare (sampleRate, history);
        history.totalWritten = 2000000;
        head.position = (double) history.newestPosition() - lag;
    }
};

// The low rates matter most to the filter test: at 8000 Hz the Nyquist frequency is 4000 Hz, below
// the 6000 Hz top of the crackle band used at 48 kHz.
const double sampleRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 };
} // namespace

//==============================================================================
TEST (RotationPeriod, OneRevolutionInSamplesForEachSpeed)
{
    struct Case { double sampleRate; int rpmIndex; int expected; };
    // The period is the sample rate times 60 / rpm: 48000 * 1.8 = 86400 at 33 1/3, 48000 / 0.75 =
    // 64000 at 45, and 48000 / 1.3 = 36923.08, kept as 36923, at 78. The last two rows show that
    // an index outside 0 to 2 falls back to 33 1/3.
    const Case cases[] = {
        { 48000.0, 0, 86400 }, { 48000.0, 1, 64000 }, { 48000.0, 2, 36923 },
        { 44100.0, 0, 79380 }, { 44100.0, 1, 58800 }, { 44100.0, 2, 33923 },
        { 48000.0, 3, 86400 }, { 48000.0, -1, 86400 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rotationPeriodSamples (c.sampleRate, c.rpmIndex), c.expected) << c.sampleRate << " " << c.rpmIndex;
}

//==============================================================================
TEST (CdSkipEngine, RateDerivedValuesAndTheFullGainRamp)
{
    struct Case { double sampleRate; int rampSamples; double upperCutoff; juce::int64 sector; };
    // At 48 kHz the step is 1/48, but 48 float additions end just short of 1, so the ramp needs a
    // 49th sample. At 44.1 kHz it spans 44.1 steps, hence 45. The upper cutoff 19845 is 0.45 *
    // 44100, while at 48 kHz 20000 applies instead of 21600. A sector is 1/75 s: 640 or 588
    // samples.
    const Case cases[] = {
        { 48000.0, 49, 20000.0, 640 },
        { 44100.0, 45, 19845.0, 588 },
    };

    for (const auto& c : cases)
    {
        CdSkipEngine cd;
        HeadAtLag rig (c.sampleRate, 0.0);
        ClickSynth clicks;
        cd.prepare (c.sampleRate);
        EXPECT_DOUBLE_EQ (cd.upperCutoff, c.upperCutoff);
        EXPECT_EQ (cd.gainStep, 1.0f / (float) (0.001 * c.sampleRate));
        EXPECT_EQ (CdSkipEngine::loopSegmentSamples (1000.0 / 75.0, 0.6, c.sampleRate), c.sector);

        for (const auto hardEdges : { false, true })
        {
            // The engine is idle here, so forcing the gain to 0 leaves the ramp back to 1 as the
            // one thing process has to do.
            cd.gain = 0.0f;
            int samples = 0;
            // The cap of 1000 samples makes a ramp that sticks fail the count below instead of
            // hanging the test.
            while (cd.gain < 1.0f && samples < 1000)
            {
                float left = 1.0f, right = 1.0f;
                cd.process (left, right, rig.head, rig.history, clicks, hardEdges);
                ++samples;
                // With an input of 1 the output is the applied gain itself. It equals the gain
                // read after the call, so the gain steps first and is applied to the same sample.
                EXPECT_EQ (left, cd.gain);
            }
            EXPECT_EQ (samples, hardEdges ? 1 : c.rampSamples) << c.sampleRate;
        }
    }
}

TEST (CdSkipEngine, LoopSegmentsAndSectors)
{
    struct Case { double segmentMs; double severity; double sampleRate; juce::int64 expected; };
    // Above severity 0.5 the length becomes a whole number of sectors, at least one. At 44.1 kHz,
    // 100 ms is 4410 samples or 7.5 sectors of 588, rounded to 8 and so 4704. In the last row 0.1
    // ms is under one sample and would round to no sector at all, so the minimum of one applies.
    const Case cases[] = {
        { 100.0, 0.5, 48000.0, 4800 },     // exactly 0.5: no sectors
        { 100.0, 0.51, 48000.0, 5120 },    // 7.5 sectors of 640 round up to 8
        { 10.0, 0.6, 48000.0, 640 },       // 0.75 sector rounds to 1
        { 100.0, 0.6, 44100.0, 4704 },
        { 100.0, 0.4, 44100.0, 4410 },
        { 25.0, 0.4, 44100.0, 1103 },      // 1102.5 rounds up
        { 0.1, 0.2, 48000.0, 16 },         // never shorter than 16
        { 0.1, 0.9, 8000.0, 107 },         // one sector of 106.67 samples
    };
    for (const auto& c : cases)
        EXPECT_EQ (CdSkipEngine::loopSegmentSamples (c.segmentMs, c.severity, c.sampleRate), c.expected)
            << c.segmentMs << " ms, severity " << c.severity << " at " << c.sampleRate;
}

TEST (CdSkipEngine, AGlitchMutesAllButItsLastSampleAndSoundsAClick)
{
    CdSkipEngine cd;
    HeadAtLag rig (48000.0, 0.0);
    ClickSynth clicks;
    cd.prepare (48000.0);
    clicks.prepare (48000.0);

    // Two streams with different seeds let the draw for the glitch and the draw for its click be
    // counted apart.
    RandomStream cdStream (3), clickStream (4);
    const auto cdBefore = cdStream, clickBefore = clickStream;
    ASSERT_TRUE (cd.startGlitch (cdStream, clickStream, 1.0, rig.head, rig.history, clicks, true));
    EXPECT_EQ (drawsTaken (cdBefore, cdStream), 1);
    EXPECT_EQ (drawsTaken (clickBefore, clickStream), 1);
    EXPECT_EQ (cd.gain, 1.0f); // only the ramp moves the gain
    // A counter of 0 means the click is armed and sounds with the next processed sample.
    EXPECT_EQ (clicks.cdClickCounter, 0);
    // The factors 0.7079 and 1.4126 are about -3 dB and +3 dB, so the one click draw varies the
    // level within 3 dB either side of 0.504.
    EXPECT_GE (clicks.cdClickLevel, 0.504f * 0.7079f);
    EXPECT_LE (clicks.cdClickLevel, 0.504f * 1.4126f);

    const auto length = cd.length;
    // The bounds are 2 ms (96 samples) and 150 ms (7200 samples) at 48 kHz.
    ASSERT_GE (length, 96);
    ASSERT_LE (length, (int) (0.15 * 48000.0));

    for (int i = 0; i < length; ++i)
    {
        float left = 1.0f, right = 1.0f;
        cd.process (left, right, rig.head, rig.history, clicks, true);
        // The glitch ends while its last sample is being processed, and with hard edges the gain
        // returns to 1 at once, so that sample already passes through.
        EXPECT_EQ (left, i < length - 1 ? 0.0f : 1.0f) << i;
    }
    EXPECT_TRUE (cd.isIdle());

    // In a muffle, glitch or servo seek a new side event is dropped without a draw.
    cd.state = CdState::servoSeek;
    // Copied after the accepted glitch has taken its draw, so the count of 0 below covers just the
    // two refused calls.
    const auto cdHeld = cdStream;
    EXPECT_FALSE (cd.startGlitch (cdStream, clickStream, 1.0, rig.head, rig.history, clicks, true));
    EXPECT_FALSE (cd.startMuffle (cdStream, rig.head, rig.history, true));
    EXPECT_EQ (drawsTaken (cdHeld, cdStream), 0);
}

TEST (CdSkipEngine, AMuffleStartsDryAndIsFullyFilteredAtTwoKilohertzInItsMiddle)
{
    CdSkipEngine cd;
    HeadAtLag rig (48000.0, 0.0);
    ClickSynth clicks;
    cd.prepare (48000.0);

    RandomStream cdStream (8);
    ASSERT_TRUE (cd.startMuffle (cdStream, rig.head, rig.history, false));
    const auto length = cd.length;
    // The bounds are 30 ms and 80 ms at 48 kHz, the upper one exclusive.
    ASSERT_GE (length, 1440);
    ASSERT_LT (length, 3840);

    RandomStream signal (1);
    for (int i = 0; i < length; ++i)
    {
        const auto input = signal.nextFloat() - 0.5f;
        float left = input, right = input;
        cd.process (left, right, rig.head, rig.history, clicks, false);

        if (i == 0)
        {
            // Exact equality holds because the filtered share is still zero on the first sample;
            // even a small share of the filter's output would differ.
            EXPECT_EQ (left, input);
        }
        if (i == length / 2)
        {
            // An even length has a sample exactly at its middle, where the cutoff reaches 2000 Hz.
            // An odd length has none: with 1441 samples, sample 720 lies half a step from the
            // midpoint 720.5, so the tolerance is wider.
            EXPECT_NEAR (cd.lowPass.getCutoffFrequency(), 2000.0f, length % 2 == 0 ? 0.01f : 10.0f);
        }
    }
    EXPECT_TRUE (cd.isIdle());
    // A muffle filters the signal but leaves the mute gain alone, so no ramp is pending when it
    // ends.
    EXPECT_EQ (cd.gain, 1.0f);
}

TEST (CdSkipEngine, ASideEventEndsALoopStutterAtLiveWithoutSeekOrChirp)
{
    CdSkipEngine cd;
    HeadAtLag rig (48000.0, 0.0);
    ClickSynth clicks;
    cd.prepare (48000.0);
    clicks.prepare (48000.0);

    RandomStream cdStream (5);
    const auto before = cdStream;
    ASSERT_TRUE (cd.startLoopStutter (cdStream, 1.0, 100.0, rig.head, rig.history, clicks, true));
    EXPECT_EQ (drawsTaken (before, cdStream), 1); // the servo seek's length
    EXPECT_GE (cd.servoSeekSamples, 4800);
    // 100 ms is 4800 samples or 7.5 sectors, and severity 1 rounds that up to 8 sectors of 640.
    EXPECT_EQ (cd.segmentSamples, 5120);
    EXPECT_DOUBLE_EQ (rig.head.position, (double) rig.history.newestPosition() - 5120.0);
    EXPECT_EQ (clicks.chirpCounter, 0);

    // A second start while one runs changes nothing.
    EXPECT_FALSE (cd.startLoopStutter (cdStream, 1.0, 100.0, rig.head, rig.history, clicks, true));

    // The 7 is a marker. A new chirp would set the counter back to 0, and no sample is processed
    // in between, so finding 7 again proves that the muffle started none.
    clicks.chirpCounter = 7;
    ASSERT_TRUE (cd.startMuffle (cdStream, rig.head, rig.history, true));
    EXPECT_EQ (cd.state, CdState::muffle);
    // The head is at the newest sample straight after the call, although a servo seek length had
    // been drawn for this loop.
    EXPECT_DOUBLE_EQ (rig.head.position, (double) rig.history.newestPosition());
    EXPECT_EQ (clicks.chirpCounter, 7);
}

//==============================================================================
TEST (ClickSynth, TheChirpLastsItsLengthPlusOneSample)
{
    struct Case { double sampleRate; int samples; };
    // The chirp length is 8 ms cut to whole samples: 384, 352 (from 352.8) and 768. One more
    // sample sounds in each case.
    const Case cases[] = { { 48000.0, 385 }, { 44100.0, 353 }, { 96000.0, 769 } };

    for (const auto& c : cases)
    {
        ClickSynth clicks;
        clicks.prepare (c.sampleRate);
        clicks.startChirp();
        RandomStream scratch (1);

        int sounding = 0;
        // 2000 samples outlast the longest case, 769, so the counter has time to return to its
        // resting value of -1.
        for (int i = 0; i < 2000; ++i)
        {
            const auto out = clicks.process (scratch);
            if (! juce::exactlyEqual (out, 0.0f))
                sounding = i + 1;
        }
        EXPECT_EQ (sounding, c.samples) << c.sampleRate;
        EXPECT_EQ (clicks.chirpCounter, -1);
        EXPECT_LE (clicks.chirpFrequency, 8000.0);
    }
}

// Every trigger takes five draws whatever it plays, even at pop 0, where each voice still
// starts, lights the activity bit for its own span and stays silent.
TEST (ClickSynth, EveryVinylTriggerTakesFiveDrawsAndLightsItsVoice)
{
    for (const auto pop : { 0.0f, 1.0f })
    {
        ClickSynth clicks;
        clicks.prepare (48000.0);
        // The voices take their running noise from the second stream, so the count on the first
        // one holds the trigger's own draws.
        RandomStream clickStream (99), scratch (7);
        int kinds[3] = {};

        for (int trigger = 0; trigger < 400; ++trigger)
        {
            const auto before = clickStream;
            // Silences what the previous trigger left behind, so the voice counters read below
            // describe this trigger alone.
            clicks.reset();
            clicks.triggerVinylClick (pop, clickStream);
            ASSERT_EQ (drawsTaken (before, clickStream), 5);

            const auto isScratch = clicks.scratchCounter == 0;
            // The bit is read after each sample is processed, so a scratch of N samples is seen
            // lit N - 1 times. A click or thump is seen lit twice.
            const auto expectedLit = isScratch ? clicks.scratchLength - 1 : 2;
            // Slot 0 counts plain clicks, slot 1 those with a thump and slot 2 scratches. The
            // fixed seed makes the totals checked after the loop repeatable.
            ++kinds[isScratch ? 2 : (clicks.doubletToThump ? 1 : 0)];

            int lit = 0;
            for (int i = 0; i < 500; ++i)
            {
                const auto out = clicks.process (scratch);
                ASSERT_TRUE (std::isfinite (out));
                if (juce::exactlyEqual (pop, 0.0f))
                {
                    ASSERT_EQ (out, 0.0f);
                }
                if (clicks.isVinylVoiceSounding())
                    ++lit;
            }
            EXPECT_EQ (lit, expectedLit);
        }
        EXPECT_GT (kinds[0], kinds[1]);
        EXPECT_GT (kinds[1], kinds[2]);
        EXPECT_GT (kinds[2], 0);
    }
}

TEST (ClickSynth, TheCdClickVoiceLastsTwoSamplesTheSecondSilent)
{
    ClickSynth clicks;
    clicks.prepare (48000.0);
    RandomStream scratch (1);
    clicks.triggerCdClick (0.5f);

    // A reference filter with the settings expected of the CD click. Fed a single impulse of 0.5,
    // it must match the voice bit for bit, including the ringing after the voice itself has ended.
    juce::dsp::StateVariableTPTFilter<float> band;
    band.prepare ({ 48000.0, 512, 1 });
    band.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    band.setCutoffFrequency (4000.0f);
    band.setResonance (0.707f);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (clicks.process (scratch), band.processSample (0, i == 0 ? 0.5f : 0.0f)) << i;
        // The counter goes from 0 to 1 with the first sample and to -1 with the second, whose
        // input to the filter is zero.
        EXPECT_EQ (clicks.cdClickCounter, i == 0 ? 1 : -1);
        EXPECT_FALSE (clicks.isVinylVoiceSounding());
    }
}

//==============================================================================
TEST (LockedGroove, ARevolutionMoreLagMustFitToLoop)
{
    // 48 kHz: maxLag 475201, limit 472801; one revolution at 33 1/3 is 86400.
    struct Case { double lag; bool canLoop; };
    // 386401 + 86400 = 472801 just meets the limit, so the limit itself is allowed; one sample
    // more is refused.
    const Case cases[] = { { 0.0, true }, { 386401.0, true }, { 386402.0, false } };

    for (const auto& c : cases)
    {
        HeadAtLag rig (48000.0, c.lag);
        LockedGroove groove;
        groove.prepare (48000.0);
        RandomStream vinylStream (2);
        const auto before = vinylStream;
        groove.recordHit (0.5f, 0, vinylStream, rig.head, rig.history);
        // Both draws are taken whether or not the groove can loop, so the head's lag does not
        // shift later values of the vinyl stream.
        EXPECT_EQ (drawsTaken (before, vinylStream), 2);
        EXPECT_EQ (groove.periodSamples, 86400.0);
        EXPECT_EQ (groove.lag, c.lag);
        EXPECT_EQ (groove.canLoop, c.canLoop) << c.lag;
    }
}

// The lag boundaries of a chosen vinyl event at 48 kHz and 33 1/3 (50 ms = 2400 samples).
TEST (LockedGroove, LagBoundariesOfTheGrooveJumps)
{
    struct Case { double lag; bool forward; bool toLive; };
    // A forward jump needs one revolution plus 50 ms, 86400 + 2400 = 88800, and accepts exactly
    // that. A jump to live needs more than 50 ms, so 2400 itself is refused.
    const Case cases[] = {
        { 88800.0, true, true }, { 88799.0, false, true }, { 2401.0, false, true }, { 2400.0, false, false },
    };

    for (const auto& c : cases)
    {
        HeadAtLag rig (48000.0, c.lag);
        LockedGroove groove;
        groove.prepare (48000.0);
        RandomStream vinylStream (2);
        groove.recordHit (0.5f, 0, vinylStream, rig.head, rig.history);
        EXPECT_EQ (groove.canJumpForward(), c.forward) << c.lag;
        EXPECT_EQ (groove.canJumpToLive(), c.toLive) << c.lag;
    }
}

TEST (LockedGroove, GrooveMovesLandWhereTheyShouldAndClick)
{
    struct Case { const char* what; double expectedLag; bool active; };
    // From a lag of 100000, going back one revolution gives 186400 and going forward one gives
    // 13600. A locked groove and a loop back land on the same lag and differ in whether the groove
    // stays active to repeat.
    const Case cases[] = {
        { "locked groove", 186400.0, true },
        { "loop back", 186400.0, false },
        { "jump forward", 13600.0, false },
        { "jump to live", 0.0, false },
    };

    for (const auto& c : cases)
    {
        HeadAtLag rig (48000.0, 100000.0);
        LockedGroove groove;
        ClickSynth clicks;
        RandomStreams streams;
        seedRandomStreams (streams, 3);
        groove.prepare (48000.0);
        clicks.prepare (48000.0);
        // Must come before the move: the moves take no speed, so the length of a revolution comes
        // from the recorded hit.
        groove.recordHit (0.5f, 0, streams[kStreamVinyl], rig.head, rig.history);

        const auto clicksBefore = streams[kStreamClicks];
        const auto what = juce::String (c.what);
        if (what == "locked groove")
            groove.startLockedGroove (rig.head, rig.history, true, clicks, streams);
        else if (what == "loop back")
            groove.loopBack (rig.head, rig.history, true, clicks, streams);
        else if (what == "jump forward")
            groove.jumpForward (rig.head, rig.history, true, clicks, streams);
        else
            groove.jumpToLive (rig.head, rig.history, true, clicks, streams);

        EXPECT_EQ (rig.head.lagBehind (rig.history), c.expectedLag) << c.what;
        EXPECT_EQ (groove.active, c.active) << c.what;
        // Five draws are exactly one vinyl trigger, so each move clicks once.
        EXPECT_EQ (drawsTaken (clicksBefore, streams[kStreamClicks]), 5) << c.what;
        EXPECT_TRUE (clicks.isVinylVoiceSounding()) << c.what;
    }
}

TEST (LockedGroove, TheLoopCheckRepeatsUntilTheLagLimit)
{
    struct Case { double lag; bool loops; };
    const Case cases[] = { { 386401.0, true }, { 386402.0, false } };

    for (const auto& c : cases)
    {
        HeadAtLag rig (48000.0, c.lag);
        LockedGroove groove;
        ClickSynth clicks;
        RandomStreams streams;
        seedRandomStreams (streams, 1);
        groove.prepare (48000.0);
        clicks.prepare (48000.0);
        groove.periodSamples = 86400.0;
        groove.active = true;
        // The groove loops when the head comes round to this position again. The fields are set by
        // hand because starting the groove would itself move the head back a revolution and change
        // the lag under test.
        groove.startPosition = rig.head.position;

        // Not yet at the loop point: nothing happens.
        const auto position = rig.head.position;
        rig.head.position -= 1.0;
        groove.process (rig.head, rig.history, true, clicks, streams);
        EXPECT_TRUE (groove.active);
        rig.head.position = position;

        const auto clicksBefore = streams[kStreamClicks];
        groove.process (rig.head, rig.history, true, clicks, streams);
        EXPECT_EQ (groove.active, c.loops);
        // At 386401 the head steps back to a lag of 472801 and a click sounds. At 386402 the
        // groove ends instead, with the head left where it is and no draw taken.
        EXPECT_EQ (rig.head.position, c.loops ? position - 86400.0 : position);
        EXPECT_EQ (drawsTaken (clicksBefore, streams[kStreamClicks]), c.loops ? 5 : 0);
    }
}

//==============================================================================
TEST (VinylNoise, CrackleDensityBandAndRotationFollowWearAndSpeed)
{
    struct Case { int rpmIndex; float density; double low, high; double rps; };
    // Full wear gives 140 crackles per second, and index 2 has 1.6 times as many in a lower band.
    // The rotation speeds are rpm / 60, so 78 rpm gives 1.3 turns per second.
    const Case cases[] = {
        { 0, (float) (140.0 / 48000.0), 2000.0, 6000.0, 0.5555555555555556 },
        { 1, (float) (140.0 / 48000.0), 2000.0, 6000.0, 0.75 },
        { 2, (float) (1.6 * 140.0 / 48000.0), 1500.0, 4000.0, 1.3 },
    };

    for (const auto& c : cases)
    {
        VinylNoise noise;
        noise.prepare (48000.0);
        noise.update (1.0f, c.rpmIndex);
        EXPECT_EQ (noise.crackleDensity, c.density);
        EXPECT_EQ (noise.crackleBandLow, c.low);
        EXPECT_EQ (noise.crackleBandHigh, c.high);
        EXPECT_DOUBLE_EQ (noise.rotationStep, c.rps * juce::MathConstants<double>::twoPi / 48000.0);
        EXPECT_EQ (noise.targetLevel, 1.0f);

        // Ten seconds: each crackle takes two extra draws and retunes the band-pass inside the band.
        RandomStream stream (c.rpmIndex + 10);
        const auto before = stream;
        constexpr int samples = 480000;
        for (int i = 0; i < samples; ++i)
        {
            ASSERT_TRUE (std::isfinite (noise.process (stream)));
            const auto cutoff = noise.crackleFilter.getCutoffFrequency();
            // The band includes its lower edge but not its upper one, so at index 2 an exact 4000
            // lies outside it and has to be accepted separately.
            ASSERT_TRUE (juce::exactlyEqual (cutoff, 4000.0f) || (cutoff >= (float) c.low && cutoff < (float) c.high)) << cutoff;
        }
        // Every sample takes two draws and every crackle two more, so what exceeds 2 * 480000
        // draws is halved to count the crackles.
        const auto crackles = (drawsTaken (before, stream, 3 * samples) - 2 * samples) / 2;
        const auto expected = 10.0 * 48000.0 * c.density;
        // The count is random, so it may stray by five times the square root of its mean: 1400 ±
        // 187 at the first two speeds and 2240 ± 237 at the third.
        EXPECT_NEAR (crackles, expected, 5.0 * std::sqrt (expected)) << c.rpmIndex;
    }
}

TEST (VinylNoise, AtZeroWearTheOutputIsExactSilenceWhileTheStreamAdvances)
{
    VinylNoise noise;
    noise.prepare (48000.0);
    RandomStream stream (4);

    noise.update (1.0f, 0);
    // 4800 samples are 100 ms, long enough for the level to arrive at exactly 1 before the fade is
    // timed.
    for (int i = 0; i < 4800; ++i)
        noise.process (stream);
    EXPECT_EQ (noise.level, 1.0f);

    // The bed fades out over 30 ms, then every sample is exactly 0 and takes exactly two draws.
    noise.update (0.0f, 0);
    int lastSounding = -1;
    for (int i = 0; i < 4800; ++i)
        if (! juce::exactlyEqual (noise.process (stream), 0.0f))
            lastSounding = i;
    EXPECT_GE (lastSounding, 1400);
    // 30 ms are 1440 samples, so index 1439 is the last that may sound. The lower bound leaves
    // some room because the tail of the fade can itself be zero.
    EXPECT_LT (lastSounding, 1440);

    const auto before = stream;
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (noise.process (stream), 0.0f);
    // 48000 samples at two draws each: with no wear there are no crackles to add draws.
    EXPECT_EQ (drawsTaken (before, stream), 96000);
}

//==============================================================================
TEST (VinylWarp, PeakOffsetPerSpeedAndRate)
{
    struct Case { double sampleRate; int rpmIndex; double amplitude; };
    // The amplitude is proportional to the length of a revolution: 165.0 * 64000 / 86400 = 122.2
    // and 165.0 * 36923 / 86400 = 70.5.
    const Case cases[] = {
        { 48000.0, 0, 165.0 }, { 48000.0, 1, 122.2 }, { 48000.0, 2, 70.5 },
        { 44100.0, 0, 151.6 }, { 44100.0, 1, 112.3 }, { 44100.0, 2, 64.8 },
    };
    for (const auto& c : cases)
    {
        VinylWarp warp;
        warp.prepare (c.sampleRate, c.rpmIndex);
        EXPECT_NEAR (warp.targetAmplitude, c.amplitude, 0.05) << c.sampleRate << " " << c.rpmIndex;
        EXPECT_EQ (warp.amplitude, warp.targetAmplitude); // no ramp after prepare
        EXPECT_EQ (warp.depth, 0.0);
    }
}

TEST (VinylWarp, SizeGlidesOverTwoSecondsAndDepthOverThree)
{
    VinylWarp warp;
    warp.prepare (48000.0, 0);
    // The new period takes effect on the phase step at once, one full cycle per revolution, while
    // the amplitude still has to glide from 165.0 to 70.5.
    EXPECT_EQ (warp.setRpm (2), 36923);
    EXPECT_DOUBLE_EQ (warp.phaseStep, juce::MathConstants<double>::twoPi / 36923.0);
    warp.targetDepth = 1.0;

    int sizeReached = -1, depthReached = -1;
    // Counting from 1 makes i the number of calls made so far, which is what the two glide times
    // are compared with.
    for (int i = 1; i <= 200000; ++i)
    {
        const auto offset = warp.nextOffset();
        ASSERT_GE (offset, 0.0);
        // The offset stays between zero and the current peak scaled by depth, even during both
        // glides; the 1e-9 absorbs rounding.
        ASSERT_LE (offset, warp.amplitude * warp.depth + 1e-9);
        // Exact equality requires the glide to land on its target, not merely to approach it.
        if (sizeReached < 0 && juce::exactlyEqual (warp.amplitude, warp.targetAmplitude))
            sizeReached = i;
        if (depthReached < 0 && juce::exactlyEqual (warp.depth, 1.0))
            depthReached = i;
    }
    // Two seconds are 96000 samples and three are 144000; the tolerance of 1 allows for rounding
    // summed up over the steps.
    EXPECT_NEAR (sizeReached, 96000, 1);
    EXPECT_NEAR (depthReached, 144000, 1);

    warp.targetDepth = 0.0;
    // One call more than the three-second glide, so a depth that arrives a sample late through
    // rounding has still reached zero.
    for (int i = 0; i < 144001; ++i)
        warp.nextOffset();
    EXPECT_EQ (warp.nextOffset(), 0.0);
}

//==============================================================================
// The click, scratch, thump, CD click, crackle and muffle filters stay stable at every rate: a
// cutoff at or above the Nyquist frequency would turn their output infinite or NaN for good.
TEST (CdVinylFilters, EveryCutoffStaysBelowNyquistAndEveryOutputFinite)
{
    for (const auto sampleRate : sampleRates)
    {
        const auto nyquist = 0.5f * (float) sampleRate;
        SCOPED_TRACE (sampleRate);

        ClickSynth clicks;
        clicks.prepare (sampleRate);
        RandomStream clickStream (1), scratch (2);
        for (int trigger = 0; trigger < 300; ++trigger)
        {
            // There is no reset between triggers, so voices may overlap and the filters carry
            // their state from one trigger to the next. CD clicks and chirps join at different
            // intervals and coincide on every fifteenth trigger.
            clicks.triggerVinylClick (1.0f, clickStream);
            if (trigger % 3 == 0)
                clicks.triggerCdClick (0.7f);
            if (trigger % 5 == 0)
                clicks.startChirp();
            ASSERT_LT (clicks.lowPass.getCutoffFrequency(), nyquist);
            ASSERT_LT (clicks.thumpBand.getCutoffFrequency(), nyquist);
            ASSERT_LT (clicks.clickBand.getCutoffFrequency(), nyquist);
            for (int i = 0; i < 400; ++i)
                ASSERT_TRUE (std::isfinite (clicks.process (scratch)));
        }

        // Indices 0 and 2 cover both crackle bands, since index 1 shares the band of index 0.
        for (const auto rpmIndex : { 0, 2 })
        {
            VinylNoise noise;
            noise.prepare (sampleRate);
            noise.update (1.0f, rpmIndex);
            RandomStream crackle (3);
            for (int i = 0; i < (int) sampleRate * 3; ++i)
            {
                ASSERT_TRUE (std::isfinite (noise.process (crackle)));
                ASSERT_LT (noise.crackleFilter.getCutoffFrequency(), nyquist);
            }
        }

        CdSkipEngine cd;
        HeadAtLag rig (sampleRate, 0.0);
        cd.prepare (sampleRate);
        RandomStream cdStream (4), signal (5);
        for (int muffle = 0; muffle < 3; ++muffle)
        {
            // A muffle is refused while another runs, so the loop below must play each one to its
            // end before the next can start.
            ASSERT_TRUE (cd.startMuffle (cdStream, rig.head, rig.history, false));
            while (! cd.isIdle())
            {
                float left = signal.nextFloat() - 0.5f, right = signal.nextFloat() - 0.5f;
                cd.process (left, right, rig.head, rig.history, clicks, false);
                ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
                // The cutoff moves during a muffle, so it is checked after every sample and not
                // just at the start.
                ASSERT_LT (cd.lowPass.getCutoffFrequency(), nyquist);
            }
        }
    }
}
