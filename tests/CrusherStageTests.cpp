/*
 * Runs the rate reducer, bit reducer and line noise sample by sample and checks their output
 * against values worked out by hand, together with the enable ramps of those reducers, the packet
 * engine and the codec. A stage is first prepared with the sample rate and its starting state,
 * then given its parameters, then fed samples along with a seeded random stream. The tests also
 * read and set internal state such as the phase, the envelope and the burst counters, so they
 * depend on those fields as well as on the sound. Where the number of random draws matters, two
 * streams with the same seed are compared afterwards.
 */
#include <gtest/gtest.h>

#include "engine/CodecStage.h"
#include "engine/CrusherBitStage.h"
#include "engine/CrusherRateStage.h"
#include "engine/FloatBits.h"
#include "engine/LineNoise.h"
#include "engine/PacketLossEngine.h"

#include <set>

namespace
{
// Sample counts written as plain numbers below assume this rate: 480 is 10 ms and 144 is 3 ms.
constexpr double rate = 48000.0;

// How many samples an enable ramp takes from off to fully on at 48 kHz.
int samplesToFullyOn (EnableRamp& ramp)
{
    // Stays set on return, so the caller has to switch the ramp off again itself.
    ramp.enabled = true;
    int samples = 0;
    // The cap turns a ramp that never reaches 1 into a failed count instead of an endless loop.
    while (ramp.next() < 1.0f && samples < 100000)
        ++samples;
    // The call that first returns 1 ends the loop uncounted: a ramp that gets there on call 480
    // has counted 479, and this adds the last one.
    return samples + 1;
}

// Starts with the enable already on, so there is no ramp and even the first sample is fully
// crushed. Several tests check just that one sample.
CrusherBitStage preparedBitStage (float bits, float dither = 0.0f, float envAmount = 0.0f)
{
    CrusherBitStage stage;
    stage.prepare (rate, true, (double) bits);
    // The same bits as in prepare, so the depth has nothing to glide to.
    stage.updateParameters (true, bits, dither, envAmount);
    return stage;
}
} // namespace

//==============================================================================
// Every enable of the telephone and crusher families ramps over 10 ms (480 samples at 48 kHz,
// give or take the last float step), from wherever the prepare left it.
TEST (EnableRampTest, EveryEnableRampsOverTenMilliseconds)
{
    // All are prepared switched off, so each ramp starts at 0 and has its full length to go.
    CrusherRateStage rateStage;
    rateStage.prepare (rate, false, 20000.0);
    CrusherBitStage bitStage;
    bitStage.prepare (rate, false, 16.0);
    PacketLossEngine packet;
    packet.prepare (rate, 960, false);
    CodecStage codec;
    codec.prepare (rate, 960, false, false, 1.0f, 1.0f);

    // Holds a reference, so the loop moves the stage's own ramp and not a copy.
    struct Case { const char* name; EnableRamp& ramp; };
    const Case cases[] = { { "crush rate", rateStage.enable }, { "crush bits", bitStage.enable },
                           { "packet", packet.enable }, { "codec", codec.enable }, { "codec mode", codec.modeRamp } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.ramp.step, 1.0f / 480.0f) << c.name;
        EXPECT_EQ (c.ramp.value, 0.0f) << c.name;
        EXPECT_NEAR (samplesToFullyOn (c.ramp), 480, 1) << c.name;

        c.ramp.enabled = false;
        // One call more than the 480 steps allows for rounding in the float step. The exact
        // comparison with 0 then requires the ramp to stop there and not run below.
        for (int i = 0; i < 481; ++i)
            c.ramp.next();
        EXPECT_EQ (c.ramp.value, 0.0f) << c.name;
    }
}

TEST (EnableRampTest, BlendIsExactAtBothEndsAndLinearBetween)
{
    // Exact comparison on purpose: a plain a + (b - a) * x can miss b by a rounding error when x
    // is 1.
    EXPECT_EQ (EnableRamp::blend (0.0f, 0.3f, 0.9f), 0.3f);
    EXPECT_EQ (EnableRamp::blend (1.0f, 0.3f, 0.9f), 0.9f);
    EXPECT_FLOAT_EQ (EnableRamp::blend (0.25f, 0.4f, 0.8f), 0.5f);
}

//==============================================================================
TEST (SampleHoldTest, TakesTheInputInterpolatedAtTheCrossingAndHoldsOtherwise)
{
    SampleHold hold;
    float l, r;

    // Increment 0.4: the phase passes 1 on the third sample, 0.2 past it, so the new value lies
    // half a step back: halfway between the previous and the present input.
    EXPECT_FALSE (hold.process (1.0f, -1.0f, 0.4, 1.0, l, r));
    // The phase is now 0.8, still short of 1, so the outputs show the initial held value, 0.
    EXPECT_FALSE (hold.process (2.0f, -2.0f, 0.4, 1.0, l, r));
    EXPECT_EQ (l, 0.0f);
    EXPECT_TRUE (hold.process (4.0f, -4.0f, 0.4, 1.0, l, r));
    EXPECT_FLOAT_EQ (l, 3.0f);
    EXPECT_FLOAT_EQ (r, -3.0f);

    // A factor of 0 holds the value.
    EXPECT_FALSE (hold.process (9.0f, 9.0f, 0.4, 0.0, l, r));
    EXPECT_FLOAT_EQ (l, 3.0f);
}

//==============================================================================
// Jitter scales each phase step by a factor spread over 0 .. 2; the effective rate stays within
// 500 Hz .. half the sample rate.
TEST (CrusherRateTest, JitterAndRateStayWithinTheirBounds)
{
    // The steps are the phase advance per sample, as a fraction of one hold period.
    struct Case { float rateHz; float jitter; double lowestStep; double highestStep; };
    // 12000 / 48000 is a step of 0.25, which full jitter spreads over 0 to 0.5. 100 Hz is raised
    // to 500, and 40000 is lowered to 24000, a step of 0.5 that full jitter spreads over 0 to 1.
    const Case cases[] = {
        { 12000.0f, 100.0f, 0.0, 0.5 },
        { 12000.0f, 0.0f, 0.25, 0.25 },
        { 100.0f, 0.0f, 500.0 / rate, 500.0 / rate },
        { 40000.0f, 0.0f, 0.5, 0.5 },
        { 40000.0f, 100.0f, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        CrusherRateStage stage;
        stage.prepare (rate, true, (double) c.rateHz);
        stage.updateParameters (true, c.rateHz, c.jitter);
        RandomStream stream (3);
        // Both start outside the possible steps, so the first sample replaces them.
        double lowest = 10.0, highest = -1.0;

        for (int i = 0; i < 20000; ++i)
        {
            const auto before = stage.hold.phase;
            float l = 0.1f, r = 0.1f;
            stage.processSample (l, r, stream);
            // The phase drops by 1 at a crossing, so a negative difference means it wrapped: from
            // 0.9 to 0.15 is -0.75, and adding 1 gives back the step of 0.25.
            auto step = stage.hold.phase - before;
            if (step < 0.0)
                step += 1.0;
            lowest = std::min (lowest, step);
            highest = std::max (highest, step);
        }

        SCOPED_TRACE (c.rateHz);
        SCOPED_TRACE (c.jitter);
        // This pair checks that no step leaves the range; the next pair checks that 20000 draws
        // come close to both ends, so a jitter that is too narrow fails as well.
        EXPECT_GE (lowest, c.lowestStep - 1e-12);
        EXPECT_LE (highest, c.highestStep + 1e-12);
        EXPECT_NEAR (lowest, c.lowestStep, 0.001);
        EXPECT_NEAR (highest, c.highestStep, 0.001);
    }
}

TEST (CrusherRateTest, OffPassesTheInputExactlyWhileTheJitterStreamAdvances)
{
    CrusherRateStage stage;
    stage.prepare (rate, false, 2000.0);
    stage.updateParameters (false, 2000.0f, 50.0f);
    RandomStream stream (9), reference (9);

    for (int i = 0; i < 1000; ++i)
    {
        float l = (float) i * 0.001f, r = -l;
        stage.processSample (l, r, stream);
        ASSERT_EQ (l, (float) i * 0.001f);
        ASSERT_EQ (r, -(float) i * 0.001f);
        // One draw per sample, to match what the stage must take from its own stream even while it
        // is off.
        reference.nextFloat();
    }

    // The next numbers agree only if both streams have advanced equally far.
    EXPECT_EQ (stream.nextInt(), reference.nextInt());
}

//==============================================================================
TEST (CrusherBitsTest, StepSizeHalvesWithEveryBit)
{
    // The step is 2^(1 - bits): 4 bits give 2^-3 = 0.125.
    const std::pair<float, double> cases[] = { { 1.0f, 1.0 }, { 2.0f, 0.5 }, { 4.0f, 0.125 },
                                               { 8.0f, 1.0 / 128.0 }, { 16.0f, 1.0 / 32768.0 } };
    for (const auto& [bits, step] : cases)
    {
        auto stage = preparedBitStage (bits);
        RandomStream stream (1);
        // Just below and just above half a step, so rounding to the nearest level gives 0 on the
        // left and one full step on the right.
        float l = (float) step * 0.49f, r = (float) step * 0.51f;
        stage.processSample (l, r, stream);
        EXPECT_EQ (l, 0.0f) << bits;
        EXPECT_EQ (r, (float) step) << bits;
    }
}

// N whole bits over -1 .. 1 leave 2^N + 1 levels, all multiples of 2^(1-N).
TEST (CrusherBitsTest, NBitsGiveTwoToTheNPlusOneLevels)
{
    for (int bits = 1; bits <= 6; ++bits)
    {
        auto stage = preparedBitStage ((float) bits);
        RandomStream stream (2);
        std::set<float> levels;

        for (int i = 0; i <= 20000; ++i)
        {
            // Runs from -1 to 1 with both ends included, in steps of 0.0001, fine enough to hit
            // each level even at 6 bits, where levels lie 0.03125 apart.
            float l = -1.0f + (float) i / 10000.0f, r = l;
            stage.processSample (l, r, stream);
            levels.insert (l);
            // Divides by the step size. Scaling by a power of two does not round here, so a true
            // level gives an exact whole number.
            const auto scaled = (double) l * std::ldexp (1.0, bits - 1);
            ASSERT_EQ (scaled, std::floor (scaled)) << bits;
        }

        // At 2 bits the levels are -1, -0.5, 0, 0.5 and 1, which is 4 + 1. The set counts 0.0 and
        // -0.0 as one.
        EXPECT_EQ (levels.size(), (size_t) (1 << bits) + 1) << bits;
    }

    auto oneBit = preparedBitStage (1.0f);
    RandomStream stream (2);
    // Exact halves round upwards, not away from zero: 0.5 becomes 1 but -0.5 becomes 0.
    const std::pair<float, float> halves[] = { { 0.5f, 1.0f }, { -0.5f, 0.0f }, { 0.49f, 0.0f }, { -0.51f, -1.0f } };
    for (const auto& [in, expected] : halves)
    {
        float l = in, r = in;
        oneBit.processSample (l, r, stream);
        EXPECT_EQ (l, expected) << in;
    }
}

TEST (CrusherBitsTest, DitherStaysWithinOneStepAndIsSharedByBothChannels)
{
    auto stage = preparedBitStage (4.0f, 2.0f);
    RandomStream stream (4);
    int moved = 0;

    for (int i = 0; i < 5000; ++i)
    {
        float l = 0.3f, r = 0.3f;
        stage.processSample (l, r, stream);
        // Equal inputs stay equal only if both channels get the same dither value.
        EXPECT_EQ (l, r);
        // Half a step from rounding plus one step from dither: 1.5 * 0.125 = 0.1875.
        EXPECT_LE (std::abs (l - 0.3f), 0.125f * 1.5f + 1e-6f);
        // Without dither 0.3 is 2.4 steps and lands on 0.25, so this counts the samples that
        // dither pushed to another level.
        moved += juce::exactlyEqual (l, 0.25f) ? 0 : 1;
    }

    EXPECT_GT (moved, 0);
}

// A negative amount takes bits from quiet passages: silence falls to 1 bit, so 0.3 becomes 0.
// A positive amount leaves silence at full depth.
TEST (CrusherBitsTest, TheEnvelopeAmountTakesBitsFromLoudOrQuietPassages)
{
    const std::pair<float, float> cases[] = { { -100.0f, 0.0f }, { 100.0f, 0.3f } };
    for (const auto& [amount, expected] : cases)
    {
        auto stage = preparedBitStage (16.0f, 0.0f, amount);
        RandomStream stream (5);
        // The first sample of a fresh stage meets an envelope still at or near 0, so it is treated
        // as a quiet passage despite its own 0.3.
        float l = 0.3f, r = 0.0f;
        stage.processSample (l, r, stream);
        EXPECT_NEAR (l, expected, 1.0f / 32768.0f) << amount;
    }

    auto stage = preparedBitStage (16.0f);
    // Set directly, which saves feeding loud samples until the envelope has risen. Full envelope
    // and full amount bring 16 bits down to 1.
    stage.envelope = 1.0;
    stage.envAmount = 1.0;
    EXPECT_DOUBLE_EQ (stage.envelopeAdjustedBits (16.0), 1.0);
}

TEST (CrusherBitsTest, NonFiniteInputNeverReachesTheEnvelope)
{
    auto stage = preparedBitStage (8.0f);
    RandomStream stream (6);
    float l = std::numeric_limits<float>::quiet_NaN(), r = std::numeric_limits<float>::infinity();
    stage.processSample (l, r, stream);
    EXPECT_EQ (stage.envelope, 0.0);

    // An envelope far out of range must be back at exactly 0 after one silent sample, which a
    // gradual release would not manage.
    stage.envelope = 2.0e6;
    float a = 0.0f, b = 0.0f;
    stage.processSample (a, b, stream);
    EXPECT_EQ (stage.envelope, 0.0);
}

//==============================================================================
// The run form is the one-sample form over a run: the same samples, state and draws, through
// envelope depths of both signs, dither, the enable ramping on and off mid-run and resting off,
// runs of several lengths and bits that glide.
TEST (CrusherBitsTest, RunsGiveTheSamplesOfOneSampleAtATime)
{
    struct Case
    {
        float envAmount, dither;
        bool enabledAtStart;
    };

    const Case cases[] = { { 0.0f, 0.0f, true }, { 60.0f, 1.0f, true }, { -45.0f, 0.5f, true },
                           { 80.0f, 1.0f, false }, { 0.0f, 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "env " << c.envAmount << " dither " << c.dither << " on " << c.enabledAtStart);

        auto single = preparedBitStage (6.0f, c.dither, c.envAmount);
        // Prepared again because the helper always starts switched on, while some cases start off.
        single.prepare (rate, c.enabledAtStart, 6.0);
        // The target of 3.5 differs from the prepared 6, which is what makes the bits glide during
        // the runs.
        single.updateParameters (c.enabledAtStart, 3.5f, c.dither, c.envAmount);
        // Copied after the whole setup, so both stages start from the same state.
        auto run = single;
        RandomStream singleStream (11), runStream (11);
        CrusherBitStage::RunBuffers buffers;
        // The longest run in the list below.
        buffers.setSize (97);

        juce::Random signal (5);
        int sample = 0;

        for (const auto length : { 1, 97, 13, 64, 97, 5, 97, 97 })
        {
            // Switch the enable now and then so that runs start resting, ramping and on.
            if (sample > 0 && sample % 2 == 0)
            {
                // Happens at samples 98, 272 and 374. The stretches between are shorter than the
                // 480-sample ramp, so it also turns round partway.
                single.enable.enabled = ! single.enable.enabled;
                run.enable.enabled = single.enable.enabled;
            }

            std::vector<float> left ((size_t) length), right ((size_t) length);
            for (int i = 0; i < length; ++i)
            {
                // Alternates 150 loud and 150 quiet samples, so the envelope both rises and falls.
                // Counting from sample keeps the pattern unbroken across runs.
                const auto loud = (sample + i) % 300 < 150 ? 0.9f : 0.01f;
                left[(size_t) i] = loud * (signal.nextFloat() * 2.0f - 1.0f);
                right[(size_t) i] = loud * (signal.nextFloat() * 2.0f - 1.0f);
            }

            auto expectedLeft = left, expectedRight = right;
            for (int i = 0; i < length; ++i)
                single.processSample (expectedLeft[(size_t) i], expectedRight[(size_t) i], singleStream);

            run.processRun (left.data(), right.data(), length, runStream, buffers);

            for (int i = 0; i < length; ++i)
            {
                // Comparing bits also tells 0.0 from -0.0, which == treats as equal.
                ASSERT_EQ (floatBits (left[(size_t) i]), floatBits (expectedLeft[(size_t) i])) << "sample " << sample + i;
                ASSERT_EQ (floatBits (right[(size_t) i]), floatBits (expectedRight[(size_t) i])) << "sample " << sample + i;
            }

            sample += length;
            // Checked after each run, so a wrong number of draws shows up at the run that caused
            // it.
            ASSERT_EQ (runStream.getSeed(), singleStream.getSeed());
            ASSERT_EQ (run.envelope, single.envelope);
        }
    }
}

TEST (LineNoiseTest, MainsFrequencyAndBurstProbabilityFollowTheSettings)
{
    LineNoise noise;
    noise.prepare (rate);
    EXPECT_NEAR (noise.mainsIncrement, 2.0 * juce::MathConstants<double>::pi * 50.0 / rate, 1e-15);
    noise.updateParameters (100.0f, 1, true, 100.0f);
    // Setting 1 selects 60 Hz: 2 pi * 60 / 48000. Before any update the increment is that of 50
    // Hz.
    EXPECT_NEAR (noise.mainsIncrement, 0.00785398, 1e-8);
    // Six bursts a second on average, as a chance per sample.
    EXPECT_FLOAT_EQ (noise.burstProbability, 6.0f / 48000.0f);
    EXPECT_EQ (noise.levelTarget, 1.0f);

    noise.updateParameters (100.0f, 0, true, 50.0f);
    EXPECT_FLOAT_EQ (noise.levelTarget, 0.5f);
    noise.updateParameters (0.0f, 0, true, 100.0f);
    EXPECT_EQ (noise.levelTarget, 0.0f);
    EXPECT_EQ (noise.burstProbability, 0.0f);
    noise.updateParameters (100.0f, 0, false, 100.0f);
    EXPECT_EQ (noise.levelTarget, 0.0f);
}

// Bursts last 3 .. 25 ms and fall linearly from their level; the output stops exactly 30 ms
// after the codec is switched off while the draws run on.
TEST (LineNoiseTest, BurstsHaveTheirLengthsAndTheLevelFadesOutExactly)
{
    LineNoise noise;
    noise.prepare (rate);
    noise.updateParameters (100.0f, 0, true, 100.0f);
    RandomStream stream (7);
    int bursts = 0;

    for (int i = 0; i < 48000 * 20; ++i)
    {
        // A burst's start is seen as the remaining count going from 0 to above 0 within one call.
        const auto wasRunning = noise.burstRemaining > 0;
        float l = 0.0f, r = 0.0f;
        noise.processSample (l, r, stream);
        if (! wasRunning && noise.burstRemaining > 0)
        {
            ++bursts;
            // 3 ms is 144 samples and 25 ms is 1200; the upper end itself is not reached, hence
            // 1199.
            EXPECT_GE (noise.burstLength, 144);
            EXPECT_LE (noise.burstLength, 1199);
            EXPECT_LE (noise.burstLevel, 0.09f);
        }
    }

    // 20 s at six a second makes roughly 120 bursts; the limits allow half as many fewer or more.
    EXPECT_GT (bursts, 60);
    EXPECT_LT (bursts, 180);

    noise.updateParameters (100.0f, 0, false, 100.0f);
    // The 30 ms fade takes 1440 samples, so it is over by the end of this loop.
    for (int i = 0; i < 1500; ++i)
    {
        float l = 0.0f, r = 0.0f;
        noise.processSample (l, r, stream);
    }
    for (int i = 0; i < 4800; ++i)
    {
        // A nonzero input that must come back exactly shows that nothing at all is added any more.
        float l = 0.25f, r = -0.25f;
        noise.processSample (l, r, stream);
        ASSERT_EQ (l, 0.25f);
        ASSERT_EQ (r, -0.25f);
    }
}
