#include <gtest/gtest.h>

#include "engine/FloatBits.h"
#include "engine/LibmFastPath.h"
#include "engine/LineNoise.h"
#include "engine/PitchModulation.h"

#include <cstring>
#include <random>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

bool sameBits (float a, float b)
{
    return floatBits (a) == floatBits (b);
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Arguments the oscillators meet (whole turns of phase and their multiples), the reduction's
// boundaries, and large ones.
std::vector<double> sineArguments()
{
    std::vector<double> arguments;
    std::mt19937_64 random (20261217);
    std::uniform_real_distribution<double> turns (-8.0 * pi, 8.0 * pi), far (-1.0e5, 1.0e5);

    for (int i = 0; i < 400000; ++i)
        arguments.push_back (turns (random));

    for (int i = 0; i < 100000; ++i)
        arguments.push_back (far (random));

    for (int k = -512; k <= 512; ++k)
        for (const auto nudge : { -1.0e-9, 0.0, 1.0e-9 })
            arguments.push_back (k * pi / 64.0 + nudge);

    return arguments;
}

// The hum's sum written out with libm's sines, as the line's noise always summed it.
float referenceHarmonics (double phase)
{
    return (float) ((double) 0.4f * std::sin (2.0 * phase) + std::sin (phase) + 0.25 * std::sin (3.0 * phase));
}
} // namespace

TEST (LibmFastPath, SinesAndCosinesLieFarInsideTheirMargin)
{
    using namespace libmFastPath;
    auto worst = 0.0;

    for (const auto x : sineArguments())
    {
        const auto near = sinCosNear (x);
        worst = std::max ({ worst, std::abs (near.sine - std::sin (x)), std::abs (near.cosine - std::cos (x)) });
    }

    // An eighth of the margin: the margin holds with room for what no test reaches.
    EXPECT_LE (worst, sinCosMargin / 8.0);
}

TEST (LibmFastPath, FloatSinesAreLibmsBitForBit)
{
    auto arguments = sineArguments();

    // Near a zero the float's steps are finer than any margin, so these go to libm.
    for (int k = -20; k <= 20; ++k)
        for (int i = -300; i <= 300; ++i)
            arguments.push_back (k * pi + i * 0x1p-40);

    for (const auto x : { 0.0, -0.0, 1.0e-300, 2.0e5, -1.0e9, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN() })
        arguments.push_back (x);

    for (const auto x : arguments)
        ASSERT_TRUE (sameBits (libmFastPath::sinAsFloat (x), (float) std::sin (x))) << "x = " << x;
}

TEST (LineNoise, HumHarmonicsAreLibmsBitForBit)
{
    std::vector<double> phases;

    // Two seconds of the hum's own phase at both mains frequencies and three rates.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto mains : { 50.0, 60.0 })
        {
            const auto increment = 2.0 * pi * mains / rate;
            auto phase = 0.0;

            for (int i = 0; i < (int) (2.0 * rate); ++i)
            {
                phases.push_back (phase);
                phase += increment;
                if (phase >= 2.0 * pi)
                    phase -= 2.0 * pi;
            }
        }
    }

    // The sum passes 0 at 0 and pi, where only libm can say which float it is.
    for (const auto root : { 0.0, pi, 2.0 * pi })
        for (int i = -2000; i <= 2000; ++i)
            phases.push_back (root + i * 0x1p-44);

    for (const auto phase : phases)
        ASSERT_TRUE (sameBits (LineNoise::harmonicsAt (phase), referenceHarmonics (phase))) << "phase = " << phase;
}

TEST (HistoryBuffer, ReadsAlikeOnlyWhereTheWholeSampleAndFloatFractionAgree)
{
    struct Case
    {
        double low, high;
        bool alike;
    };

    const auto justAbove = [] (double x) { return std::nextafter (x, 1.0e300); };
    // 10.5 + 2^-25 is halfway between two floats of the fraction; 2^-30 either side rounds apart.
    const auto midpoint = 10.5 + 0x1p-25;

    const Case cases[] = {
        { 10.25, 10.25, true },
        { 10.5, justAbove (10.5), true },              // one double apart, one float fraction
        { midpoint - 0x1p-30, midpoint + 0x1p-30, false },
        { 9.75, 10.25, false },                          // different whole samples
        { 10.0, 10.0, true },
        { 10.0, 10.0 + 0x1p-40, false },                 // the whole sample against a fraction
        { 1.0e6 + 0.25, 1.0e6 + 0.25 + 0x1p-33, true },  // closer than the position's own step
    };

    for (const auto& c : cases)
        EXPECT_EQ (HistoryBuffer::readsAlike (c.low, c.high), c.alike) << c.low << " .. " << c.high;
}

// Wow, flutter and warp at full depth over several slices: every read through the estimates
// must read exactly what libm's offset reads, also where the head sits so that the estimate's
// margin straddles a whole sample (which forces the replay).
TEST (PitchModulation, EveryReadIsTheReadOfLibmsOffset)
{
    constexpr double rate = 48000.0;
    constexpr int sliceLength = 257;

    WowFlutter wow, exactWow;
    VinylWarp warp, exactWarp;
    wow.prepare (rate);
    warp.prepare (rate, 0);
    wow.targetDepth = 1.0;
    warp.targetDepth = 1.0;
    wow.slewStep = warp.slewStep = 0.01;
    exactWow = wow;
    exactWarp = warp;

    RandomStream stream (42), exactStream (42);
    HistoryBuffer history;
    history.prepare (rate);

    for (int i = 0; i < (int) rate; ++i)
        history.write (std::sin ((float) i * 0.01f), std::cos ((float) i * 0.013f));

    ReadHead head;
    head.prepare (rate, history);

    PitchModulation modulation;
    modulation.setSize (sliceLength);
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> spread (0.0, 20000.0);
    int replays = 0;

    for (int slice = 0; slice < 40; ++slice)
    {
        modulation.startSlice (wow, warp, stream);

        for (size_t i = 0; i < sliceLength; ++i)
            modulation.set (i, wow.nextOffsetEstimate (stream), warp.nextOffsetEstimate());

        for (int t = 0; t < sliceLength; ++t)
        {
            const auto exact = exactWow.nextOffset (exactStream) + exactWarp.nextOffset();
            const auto estimate = modulation.estimate (t);
            ASSERT_LE (std::abs (estimate.value - exact), estimate.margin / 4.0) << "slice " << slice << " sample " << t;

            // Every third read sits on (or next to) a whole sample of libm's offset, which the
            // margin usually straddles; the others anywhere.
            head.position = t % 3 == 0 ? 30000.0 + exact : 30000.0 + spread (random);
            head.crossfading = t % 5 == 0;
            head.oldPosition = head.position - 123.0625;

            const auto replayed = ! head.readsAlike (estimate.value, estimate.margin);
            const auto offset = modulation.offsetFor (t, head);

            if (replayed)
            {
                ++replays;
                ASSERT_TRUE (sameBits (offset, exact)) << "slice " << slice << " sample " << t;
            }

            float left, right, exactLeft, exactRight;
            history.readCubicStereo (head.position - offset, left, right);
            history.readCubicStereo (head.position - exact, exactLeft, exactRight);
            ASSERT_TRUE (sameBits (left, exactLeft) && sameBits (right, exactRight)) << "slice " << slice << " sample " << t;
        }
    }

    EXPECT_GT (replays, 1000);   // of 10,280 reads
}

// At rest (depth 0 and staying there) the offsets are exactly 0, with no margin to check.
TEST (PitchModulation, RestingGeneratorsGiveExactlyZero)
{
    WowFlutter wow;
    VinylWarp warp;
    wow.prepare (44100.0);
    warp.prepare (44100.0, 1);
    RandomStream stream (3);

    HistoryBuffer history;
    history.prepare (44100.0);
    ReadHead head;
    head.prepare (44100.0, history);
    head.position = 100.5;

    PitchModulation modulation;
    modulation.setSize (64);
    modulation.startSlice (wow, warp, stream);

    for (size_t i = 0; i < 64; ++i)
        modulation.set (i, wow.nextOffsetEstimate (stream), warp.nextOffsetEstimate());

    for (int t = 0; t < 64; ++t)
    {
        EXPECT_TRUE (sameBits (modulation.offsetFor (t, head), 0.0));
        EXPECT_TRUE (sameBits (modulation.exactOffset (t), 0.0));
    }
}
