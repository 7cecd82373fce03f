#include <gtest/gtest.h>

#include "TapeEvents.h"

#include "engine/TapeDarkening.h"
#include "engine/TapeDropout.h"
#include "engine/TapeHiss.h"
#include "engine/TapeTransport.h"
#include "engine/WowFlutter.h"

#include <cmath>
#include <vector>

namespace
{
constexpr juce::int64 testSeed = 0x5eed1234;

float unitNoise (RandomStream& random)
{
    return random.nextFloat() * 2.0f - 1.0f;
}

//==============================================================================
// The transport and the darkening stepped as the frame steps them, one sample at a time, on a
// constant input of 1 so that the darkening's effect is visible in the output.
class TapeStopRig : public testing::Test
{
protected:
    void SetUp() override
    {
        transport.prepare (48000.0);
        darkening.prepare (48000.0);
    }

    double step()
    {
        speed = transport.state != TapeState::idle ? transport.process (1.0e6) : 1.0;
        transport.finished = false;
        left = right = 1.0f;
        darkening.process (speed, transport, left, right);
        return speed;
    }

    // Steps until the transport's speed satisfies the predicate (or a limit is reached).
    template <typename Predicate>
    void stepUntil (Predicate predicate, int limit = 100000)
    {
        for (int i = 0; i < limit && ! predicate (step()); ++i) {}
    }

    TapeTransport transport;
    TapeDarkening darkening;
    double speed = 1.0;
    float left = 0.0f, right = 0.0f;
};
} // namespace

//==============================================================================
TEST (TapeDarkeningTest, GainAndCutoffFollowTheSpeedRelativeToTheStopsStart)
{
    // expectedCutoff < 0: not filtering. Unity gain means the pair passes unchanged; zero, silence.
    struct Case { double startSpeed, speed, expectedGain, expectedCutoff; bool passes, silent; };

    const auto halfGain = std::pow (0.5, 0.8);   // about 0.574
    const Case cases[] = {
        { 1.0, 0.45, halfGain, 10000.0, false, false },
        { 1.0, 0.0, 0.0, 120.0, false, true },
        { 1.0, 0.95, 1.0, -1.0, true, false },         // above the onset
        { 0.5, 0.5, 1.0, 20000.0, true, false },       // a slow stop starts undarkened ...
        { 0.5, 0.25, halfGain, 10000.0, false, false },// ... and darkens relative to its start speed
        { 0.5, 0.0, 0.0, 120.0, false, true },
    };

    for (const auto& c : cases)
    {
        TapeTransport transport;
        TapeDarkening darkening;
        transport.prepare (48000.0);
        darkening.prepare (48000.0);
        startEvent (transport, TapeState::stopping, c.startSpeed, 0.0, 150.0);

        auto left = 0.3f, right = -0.2f;
        darkening.process (c.startSpeed, transport, left, right);
        EXPECT_FALSE (transport.stopStarted);

        left = 0.3f;
        right = -0.2f;
        darkening.process (c.speed, transport, left, right);

        SCOPED_TRACE (testing::Message() << "stop from " << c.startSpeed << " at " << c.speed);
        EXPECT_NEAR (darkening.gain, c.expectedGain, 1.0e-6);

        if (c.expectedCutoff > 0.0)
        {
            EXPECT_FLOAT_EQ (darkening.lowPass.getCutoffFrequency(), (float) c.expectedCutoff);
        }

        if (c.passes)
        {
            EXPECT_EQ (left, 0.3f);
            EXPECT_EQ (right, -0.2f);
        }

        if (c.silent)
        {
            EXPECT_EQ (left, 0.0f);
            EXPECT_EQ (right, 0.0f);
        }
    }
}

TEST_F (TapeStopRig, StopDarkensBelowNinetyPercentAndLetsGoWhenBackUpToSpeed)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 150.0);

    while (step() >= 0.9)
    {
        ASSERT_EQ (darkening.gain, 1.0f);
        ASSERT_EQ (left, 1.0f);
        ASSERT_FALSE (darkening.filterPrimed);
    }

    EXPECT_TRUE (darkening.filterPrimed);
    stepUntil ([] (double s) { return s < 0.85; });
    EXPECT_LT (darkening.gain, 1.0f);
    EXPECT_LT (left, 1.0f);

    stepUntil ([] (double s) { return s <= 0.0; });
    EXPECT_EQ (darkening.gain, 0.0f);
    EXPECT_EQ (left, 0.0f);

    transport.returnToNormal (150.0);
    stepUntil ([] (double s) { return s >= 0.9; });
    EXPECT_EQ (darkening.gain, 1.0f);
    EXPECT_FALSE (darkening.active);
    EXPECT_EQ (left, 1.0f);
}

TEST_F (TapeStopRig, SpeedChangeAloneNeverDarkens)
{
    startEvent (transport, TapeState::changingSpeed, 1.0, 0.5, 150.0);

    for (int i = 0; i < 10000; ++i)
    {
        step();
        ASSERT_EQ (darkening.gain, 1.0f);
        ASSERT_EQ (left, 1.0f);
    }

    EXPECT_FALSE (darkening.active);
}

TEST_F (TapeStopRig, SpeedChangeChosenDuringAStopStaysDarkUntilNinetyPercent)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 150.0);
    stepUntil ([] (double s) { return s <= 0.0; });

    startEvent (transport, TapeState::changingSpeed, speed, 1.5, 150.0);

    while (step() < 0.9)
    {
        ASSERT_TRUE (darkening.active);
        ASSERT_NEAR (darkening.gain, std::pow (speed / 0.9, 0.8), 1.0e-6);
    }

    EXPECT_FALSE (darkening.active);
    EXPECT_EQ (darkening.gain, 1.0f);
}

TEST_F (TapeStopRig, StopRestartedMidStopKeepsDarkeningWithoutAJump)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 150.0);
    stepUntil ([] (double s) { return s < 0.3; });
    const auto gainBefore = darkening.gain;

    // A second stop from the current speed: the darkening stays relative to the first stop's start
    // instead of treating 0.3 as a new, undarkened start.
    startEvent (transport, TapeState::stopping, speed, 0.0, 150.0);
    step();

    EXPECT_LT (darkening.gain, gainBefore);
    EXPECT_NEAR (darkening.gain, gainBefore, 1.0e-3);

    stepUntil ([] (double s) { return s <= 0.0; });
    EXPECT_EQ (darkening.gain, 0.0f);
}

//==============================================================================
TEST (TapeDropoutTest, ShapeDipsToTheDepthAndTwoKilohertzAtTheMiddle)
{
    struct Case { double d1, d2, depth; int length; };

    const Case cases[] = {
        { 0.0, 0.0, 0.1, 240 },     // shortest: 5 ms
        { 0.5, 0.5, 0.4, 3720 },
        { 1.0, 1.0, 0.7, 7200 },    // longest: 150 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "d1 " << c.d1 << " d2 " << c.d2);

        TapeDropout dropout;
        dropout.prepare (48000.0);
        dropout.start (c.d1, c.d2);

        EXPECT_NEAR (dropout.depth, c.depth, 1.0e-12);
        ASSERT_EQ (dropout.length, c.length);

        // On a constant input the low-pass settles to the input, so the output shows the gain.
        for (int counter = 0; counter < c.length; ++counter)
        {
            ASSERT_TRUE (dropout.isRunning());
            auto left = 1.0f, right = 1.0f;
            dropout.process (left, right);

            if (counter == 0)
            {
                EXPECT_EQ (left, 1.0f);
                EXPECT_EQ (right, 1.0f);
                EXPECT_EQ (dropout.lowPass.getCutoffFrequency(), 20000.0f);
            }
            else if (counter == c.length / 2)
            {
                EXPECT_NEAR (left, c.depth, 1.0e-5);
                EXPECT_NEAR (right, c.depth, 1.0e-5);
                EXPECT_FLOAT_EQ (dropout.lowPass.getCutoffFrequency(), 2000.0f);
            }
            else
            {
                ASSERT_LE (left, 1.0f);
                ASSERT_GT (left, c.depth - 1.0e-5);
            }
        }

        EXPECT_FALSE (dropout.isRunning());
        auto left = 0.25f, right = -0.5f;
        dropout.process (left, right);
        EXPECT_EQ (left, 0.25f);
        EXPECT_EQ (right, -0.5f);
    }
}

TEST (TapeDropoutTest, UpperCutoffIsFortyFivePercentOfTheRateUpToTwentyKilohertz)
{
    struct Case { double rate, upper; };

    const Case cases[] = { { 32000.0, 14400.0 }, { 44100.0, 19845.0 }, { 48000.0, 20000.0 }, { 96000.0, 20000.0 } };

    for (const auto& c : cases)
    {
        TapeDropout dropout;
        TapeDarkening darkening;
        dropout.prepare (c.rate);
        darkening.prepare (c.rate);

        EXPECT_DOUBLE_EQ (dropout.upperCutoff, c.upper) << c.rate;
        EXPECT_DOUBLE_EQ (darkening.upperCutoff, c.upper) << c.rate;

        dropout.start (0.0, 0.0);
        auto left = 0.0f, right = 0.0f;
        dropout.process (left, right);
        EXPECT_EQ (dropout.lowPass.getCutoffFrequency(), (float) c.upper) << c.rate;
    }
}

//==============================================================================
// At very low sample rates the fixed 2 kHz dropout floor and 120 Hz darkening floor would reach
// the Nyquist frequency, where the TPT low-pass becomes unstable. Every cutoff must stay at or
// below 0.45 of the rate and the output must stay bounded.
TEST (TapeFiltersAtLowSampleRates, DropoutStaysStableAndBelowNyquist)
{
    for (const auto rate : { 1000.0, 3000.0, 4000.0, 4400.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        TapeDropout dropout;
        dropout.prepare (rate);
        dropout.start (0.0, 1.0);
        ASSERT_GT (dropout.length, 100);

        RandomStream noise (testSeed);
        auto largest = 0.0f, highestCutoff = 0.0f;

        while (dropout.isRunning())
        {
            auto left = unitNoise (noise), right = unitNoise (noise);
            dropout.process (left, right);

            highestCutoff = juce::jmax (highestCutoff, dropout.lowPass.getCutoffFrequency());
            largest = juce::jmax (largest, std::abs (left), std::abs (right));
        }

        EXPECT_LE (highestCutoff, 0.45 * rate * (1.0 + 1.0e-6));
        EXPECT_TRUE (std::isfinite (largest));
        EXPECT_LT (largest, 2.0f);
    }
}

TEST (TapeFiltersAtLowSampleRates, DarkeningStaysStableAndBelowNyquist)
{
    for (const auto rate : { 100.0, 200.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        TapeTransport transport;
        TapeDarkening darkening;
        transport.prepare (rate);
        darkening.prepare (rate);
        startEvent (transport, TapeState::stopping, 1.0, 0.0, 500.0);

        RandomStream noise (testSeed);
        auto largest = 0.0f, highestCutoff = 0.0f;

        // The ramp, then a long hold at speed 0 where the darkening sits at its floor.
        for (int i = 0; i < 20000; ++i)
        {
            const auto speed = transport.process (0.0);
            auto left = unitNoise (noise), right = unitNoise (noise);
            darkening.process (speed, transport, left, right);

            if (darkening.filterPrimed)
                highestCutoff = juce::jmax (highestCutoff, darkening.lowPass.getCutoffFrequency());

            largest = juce::jmax (largest, std::abs (left), std::abs (right));
        }

        EXPECT_LE (highestCutoff, 0.45 * rate * (1.0 + 1.0e-6));
        EXPECT_TRUE (std::isfinite (largest));
        EXPECT_LT (largest, 2.0f);
    }
}

//==============================================================================
TEST (WowFlutterTest, EachOscillatorAtFullDepthPeaksAtItsIntegratedSpeedDeviation)
{
    // Peak offset = depth * sampleRate / (rate * pi): 0.01 * 48000 / (0.73 pi) and so on.
    struct Case { size_t oscillator; double rateHz, expectedPeak; };

    const Case cases[] = { { 0, 0.73, 209.30 }, { 1, 2.31, 33.07 }, { 2, 19.0, 4.02 } };

    for (const auto& c : cases)
    {
        WowFlutter wow;
        wow.prepare (48000.0);

        // Isolate one oscillator and hold its amplitude at 1 and its rate at the base rate.
        for (size_t i = 0; i < wow.lfos.size(); ++i)
            if (i != c.oscillator)
                wow.lfos[i].depth = 0.0;

        wow.amplitudeCoeff = 0.0;
        wow.rateCoeff = 0.0;
        wow.depth = wow.targetDepth = 1.0;

        RandomStream stream (testSeed);
        const auto period = (int) (48000.0 / c.rateHz);
        auto peak = 0.0;

        for (int i = 0; i < period + 10; ++i)
            peak = juce::jmax (peak, wow.nextOffset (stream));

        EXPECT_NEAR (peak, c.expectedPeak, 0.01) << "oscillator " << c.oscillator;
    }
}

TEST (WowFlutterTest, DrawsFourValuesEveryHalfSecondAndIsExactlyZeroAtDepthZero)
{
    for (const auto targetDepth : { 0.0, 1.0 })
    {
        SCOPED_TRACE (testing::Message() << "target depth " << targetDepth);

        WowFlutter wow;
        wow.prepare (48000.0);
        wow.targetDepth = targetDepth;

        RandomStream stream (testSeed);

        // Retargets fall on the first sample and then every 24000 samples.
        const int checkpoints[] = { 1, 24000, 24001, 48000, 48001 };
        int samplesRun = 0;

        for (const auto checkpoint : checkpoints)
        {
            for (; samplesRun < checkpoint; ++samplesRun)
            {
                const auto offset = wow.nextOffset (stream);

                if (juce::exactlyEqual (targetDepth, 0.0))
                {
                    ASSERT_EQ (offset, 0.0);
                }
            }

            const auto retargets = (checkpoint - 1) / 24000 + 1;
            RandomStream expected (testSeed);

            for (int i = 0; i < 4 * retargets; ++i)
                expected.nextDouble();

            EXPECT_EQ (stream.getSeed(), expected.getSeed()) << "after " << checkpoint << " samples";
        }

    }
}

//==============================================================================
namespace
{
// Steady-state RMS of the hiss at full level and darkening gain 1 for unit-variance white noise.
// The two filters are y = n - LP1(n) (60 Hz one-pole low cut) and out = 0.35 y + 0.65 LP2(y)
// (3.5 kHz one-pole), i.e. with p1 = 1 - c1, p2 = 1 - c2 and x = z^-1:
//   H(x) = p1 (1 - x) (k0 - k1 x) / ((1 - p1 x) (1 - p2 x)),  k0 = 0.35 + 0.65 c2, k1 = 0.35 p2.
// Partial fractions H = A + B / (1 - p1 x) + C / (1 - p2 x) give the impulse response
// h[0] = A + B + C, h[n] = B p1^n + C p2^n, whose energy is summed in closed form.
double expectedHissRms (double sampleRate)
{
    const auto coeff = [sampleRate] (double omega)
    {
        return (double) (float) (1.0 - std::exp (-omega / sampleRate));
    };

    const auto c1 = coeff (376.99111843077515);
    const auto c2 = coeff (21991.14857512855);
    const auto p1 = 1.0 - c1, p2 = 1.0 - c2;
    const auto k0 = 0.35 + 0.65 * c2, k1 = 0.35 * p2;

    const auto numerator = [=] (double x) { return p1 * (1.0 - x) * (k0 - k1 * x); };
    const auto a = k1 / p2;
    const auto b = numerator (1.0 / p1) / (1.0 - p2 / p1);
    const auto c = numerator (1.0 / p2) / (1.0 - p1 / p2);

    const auto energy = (a + b + c) * (a + b + c)
                      + b * b * p1 * p1 / (1.0 - p1 * p1)
                      + c * c * p2 * p2 / (1.0 - p2 * p2)
                      + 2.0 * b * c * p1 * p2 / (1.0 - p1 * p2);

    return std::sqrt (energy) * (double) 0.0064820847f;
}
} // namespace

TEST (TapeHissTest, SteadyStateRmsAtFullLevelMatchesTheFilterDerivation)
{
    const auto expected = expectedHissRms (48000.0);
    EXPECT_NEAR (expected, 0.0039853, 1.0e-6);

    TapeHiss hiss;
    hiss.prepare (48000.0);
    hiss.targetLevel = 1.0f;

    RandomStream stream (testSeed);

    for (int i = 0; i < 48000; ++i)
        hiss.process (1.0f, stream);

    ASSERT_EQ (hiss.level, 1.0f);

    double sumLeft = 0.0, sumRight = 0.0;
    const int numSamples = 480000;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto [left, right] = hiss.process (1.0f, stream);
        sumLeft += (double) left * (double) left;
        sumRight += (double) right * (double) right;
    }

    EXPECT_NEAR (std::sqrt (sumLeft / numSamples), expected, 0.02 * expected);
    EXPECT_NEAR (std::sqrt (sumRight / numSamples), expected, 0.02 * expected);
}

TEST (TapeHissTest, SilentAtLevelOrGainZeroWhileTheStreamTakesTwoDrawsPerSample)
{
    struct Case { float targetLevel, darkeningGain; bool silent; };

    const Case cases[] = { { 0.0f, 1.0f, true }, { 1.0f, 0.0f, true }, { 0.0f, 0.0f, true }, { 1.0f, 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.targetLevel << " gain " << c.darkeningGain);

        TapeHiss hiss;
        hiss.prepare (48000.0);
        hiss.targetLevel = c.targetLevel;

        RandomStream stream (testSeed), twin (testSeed);
        auto anyNonZero = false;

        for (int i = 0; i < 4800; ++i)
        {
            const auto [left, right] = hiss.process (c.darkeningGain, stream);
            anyNonZero = anyNonZero || ! juce::exactlyEqual (left, 0.0f) || ! juce::exactlyEqual (right, 0.0f);
            twin.nextFloat();
            twin.nextFloat();
        }

        EXPECT_EQ (anyNonZero, ! c.silent);
        EXPECT_EQ (stream.getSeed(), twin.getSeed());
    }
}
