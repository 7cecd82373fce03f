/*
 * Tests an effect that damages audio in short events of three kinds: flipped bits, a held sample
 * pair, and noise that takes the signal's place. start fixes an event's length, fade and settings,
 * and process then handles one stereo sample at a time, drawing from the stream it is given. The
 * number and order of those draws are part of the contract, so several tests replay them on a
 * second stream. A tracker measures signal power even when no event runs, so the noise can start
 * at the right level.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/BranchFree.h"
#include "engine/RotEngine.h"

namespace
{
// The largest double draw the stream can give: (2^32 - 1) / 2^32.
constexpr double largestDraw = 4294967295.0 / 4294967296.0;

RotEngine preparedEngine (double sampleRate = 48000.0)
{
    RotEngine rot;
    rot.prepare (sampleRate);
    return rot;
}

// Two streams agree when their next outputs agree.
bool sameState (RandomStream a, RandomStream b)
{
    // Both streams arrive by value, so looking at their next outputs does not advance the
    // caller's. Two draws are compared because one output shows only part of the state.
    return a.nextInt() == b.nextInt() && a.nextInt() == b.nextInt();
}

RandomStream advanced (juce::int64 seed, int draws)
{
    RandomStream stream (seed);
    for (int i = 0; i < draws; ++i)
        stream.nextInt();
    return stream;
}
} // namespace

TEST (RotEngine, EventLengthsAndFadesFollowTheKind)
{
    // The draw picks a length between two times: 20 to 200 ms for bitFlip, 10 to 80 ms for sticky
    // and 30 to 300 ms for garble. The result is cut to whole samples, so the largest draw gives
    // 9599 and not 9600. Soft fades last 1.5 ms, which is 72 samples at 48 kHz.
    struct Case { RotKind kind; double draw; bool hardEdges; int length; int fade; };
    const Case cases[] = {
        { RotKind::bitFlip, 0.0, false, 960, 72 },
        { RotKind::bitFlip, largestDraw, false, 9599, 72 },
        { RotKind::sticky, 0.0, false, 480, 72 },
        { RotKind::sticky, largestDraw, true, 3839, 0 },
        { RotKind::garble, 0.0, true, 1440, 0 },
        { RotKind::garble, largestDraw, false, 14399, 72 },
    };

    for (const auto& c : cases)
    {
        auto rot = preparedEngine();
        rot.start (c.kind, c.draw, 0.5, c.hardEdges);
        EXPECT_EQ (rot.length, c.length) << (int) c.kind << " " << c.draw;
        EXPECT_EQ (rot.fade, c.fade) << (int) c.kind << " " << c.draw;
        EXPECT_EQ (rot.counter, 0);
        EXPECT_EQ (rot.capturePending, c.kind == RotKind::sticky);
    }

    // A very short event fades over at most half its length.
    auto slow = preparedEngine (1000.0);
    // At 1000 Hz, 10 ms are 10 samples, and 1.5 ms cut to whole samples give a fade of 1.
    slow.start (RotKind::sticky, 0.0, 0.5, false);
    EXPECT_EQ (slow.length, 10);
    EXPECT_EQ (slow.fade, 1);
}

TEST (RotEngine, DepthSetsTheFlipRateAndTheHighestBit)
{
    // Flips per second rise from 25 to 4000 as 25 * 160^depth, and dividing by the sample rate
    // gives the chance per sample. The highest bit is 3 plus 12 * depth, rounded, so depth 0.5
    // gives 9. At 8000 Hz the chance would be 0.5 and is held at 0.25.
    struct Case { double sampleRate; double depth; float flipRate; int bitSpan; };
    const Case cases[] = {
        { 48000.0, 0.0, (float) (25.0 / 48000.0), 3 },
        { 48000.0, 0.5, (float) (std::pow (160.0, 0.5) * 25.0 / 48000.0), 9 },
        { 48000.0, 1.0, (float) (4000.0 / 48000.0), 15 },
        { 48000.0, 1.7, (float) (4000.0 / 48000.0), 15 },   // depth clamped
        { 48000.0, -0.2, (float) (25.0 / 48000.0), 3 },
        { 48000.0, 0.125, (float) (std::pow (160.0, 0.125) * 25.0 / 48000.0), 5 },  // 1.5 rounds up
        { 8000.0, 1.0, 0.25f, 15 },                            // capped below 16 kHz
    };

    for (const auto& c : cases)
    {
        auto rot = preparedEngine (c.sampleRate);
        rot.start (RotKind::bitFlip, 0.3, c.depth, false);
        EXPECT_EQ (rot.flipRate, c.flipRate) << c.depth;
        EXPECT_EQ (rot.bitSpan, c.bitSpan) << c.depth;
    }

    // Before any event the rate is exactly 0. A tolerance of 0 makes this an equality check.
    EXPECT_NEAR (preparedEngine().flipRate, 0.0f, 0.0f);
    auto rot = preparedEngine();
    rot.start (RotKind::bitFlip, 0.3, 0.0, false);
    EXPECT_NEAR (rot.flipRate, 0.00052, 0.00001);
}

TEST (RotEngine, FlipsActOnTheSixteenBitWord)
{
    // The sample is scaled by 32767, cut to an integer, flipped and scaled back. The word is held
    // in a wider integer, so bit 15 is not a sign bit: 0.5 becomes 16383, the flip makes it 49151,
    // or about 1.5, and the result is limited to 1.
    struct Case { float sample; int bit; float expected; };
    const Case cases[] = {
        { 0.0f, 3, 8.0f * 3.0518509e-05f },
        { 0.5f, 15, 1.0f },
        { -0.5f, 15, -1.0f },
        { 0.0f, 15, 1.0f },
        { 1.5f, 3, (float) (32767 ^ 8) * 3.0518509e-05f },   // clamped before the flip
        { -0.25f, 4, (float) ((int) (-0.25f * 32767.0f) ^ 16) * 3.0518509e-05f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RotEngine::flipBit (c.sample, c.bit), c.expected) << c.sample << " bit " << c.bit;
}

TEST (RotEngine, TheFadeRisesAndFallsOverItsLength)
{
    RotEngine rot;
    rot.length = 10;
    rot.fade = 3;
    // The gain is the distance to the nearer end divided by the fade, at most 1. Counter 8 is two
    // samples from the end and gives 2/3. The event starts at gain 0 but its last sample still has
    // 1/3.
    const float expected[] = { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f };

    for (int counter = 0; counter < 10; ++counter)
    {
        rot.counter = counter;
        EXPECT_EQ (rot.fadeGain(), expected[counter]) << counter;
    }

    // Without a fade the gain is 1 from the first sample, and no division by zero takes place.
    rot.fade = 0;
    rot.counter = 0;
    EXPECT_EQ (rot.fadeGain(), 1.0f);
}

// Per running sample: garble 2 draws, sticky none, bit flip 1 and 2 more on each flip. No
// event, no draw.
TEST (RotEngine, DrawsPerSampleDependOnTheKind)
{
    // A negative drawsPer100 marks the kind whose number of draws depends on the draws themselves.
    struct Case { RotKind kind; double depth; int drawsPer100; };
    const Case cases[] = {
        { RotKind::garble, 0.5, 200 },
        { RotKind::sticky, 0.5, 0 },
        { RotKind::bitFlip, 0.0, -1 },   // counted below: flips are rare
    };

    for (const auto& c : cases)
    {
        auto rot = preparedEngine();
        rot.start (c.kind, 0.5, c.depth, false);
        RandomStream stream (77);

        // With a length draw of 0.5 even the shortest kind, sticky, lasts 2160 samples, so the
        // event is still running after 100.
        for (int i = 0; i < 100; ++i)
        {
            float left = 0.1f, right = -0.1f;
            rot.process (left, right, stream);
        }

        if (c.drawsPer100 >= 0)
        {
            EXPECT_TRUE (sameState (stream, advanced (77, c.drawsPer100))) << (int) c.kind;
        }
        else
        {
            // Replay the flip decisions on a reference stream: one draw, two more on a flip.
            RandomStream reference (77);
            for (int i = 0; i < 100; ++i)
                if (rot.flipRate > reference.nextFloat())
                {
                    // These stand for the bit and the channel. Each kind of draw advances the
                    // generator by one step, so a plain nextInt can replace either.
                    reference.nextInt();
                    reference.nextInt();
                }
            EXPECT_TRUE (sameState (stream, reference));
        }
    }

    // With no event the signal passes unchanged and the stream stays where it was, so idle time
    // does not alter later events.
    auto idle = preparedEngine();
    RandomStream stream (5);
    float left = 0.5f, right = 0.5f;
    idle.process (left, right, stream);
    EXPECT_TRUE (sameState (stream, RandomStream (5)));
    EXPECT_EQ (left, 0.5f);
}

TEST (RotEngine, EveryFlipChangesOneSampleOfOneChannel)
{
    auto rot = preparedEngine();
    rot.start (RotKind::bitFlip, 0.9, 1.0, false);
    // Set after start, which computes its own rate. nextFloat stays below 1, so the flip test
    // succeeds for each sample.
    rot.flipRate = 1.0f; // every sample flips
    RandomStream stream (3), reference (3);

    for (int i = 0; i < 500; ++i)
    {
        const auto inL = 0.25f * std::sin ((float) i), inR = 0.25f * std::cos ((float) i);
        float left = inL, right = inR;
        rot.process (left, right, stream);

        // The order is decision, bit, channel. With a bitSpan of 15 the bit is 3 + nextInt (13),
        // which covers 3 to 15.
        reference.nextFloat();
        const auto bit = 3 + reference.nextInt (rot.bitSpan - 2);
        const auto toRight = reference.nextBool();
        // No fade gain appears here although the event has soft edges: a flip acts at full
        // strength even on the first sample, where fadeGain is 0.
        EXPECT_EQ (left, toRight ? inL : RotEngine::flipBit (inL, bit)) << i;
        EXPECT_EQ (right, toRight ? RotEngine::flipBit (inR, bit) : inR) << i;
    }
}

TEST (RotEngine, GarbleReplacesTheSignalWithNoiseAtItsLevel)
{
    // On silence the tracked power is 0, so the noise is silent too.
    auto silent = preparedEngine();
    // Hard edges leave no crossfade with the input, so the output is the noise alone.
    silent.start (RotKind::garble, largestDraw, 0.5, true);
    RandomStream stream (1);
    while (silent.isRunning())
    {
        float left = 0.0f, right = 0.0f;
        silent.process (left, right, stream);
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }

    // A steady level of 0.3: the uniform noise has the same RMS.
    auto rot = preparedEngine();
    RandomStream noise (2);
    // One second with no event running lets the tracked power settle at 0.09, whose root is the
    // level of 0.3.
    for (int i = 0; i < 48000; ++i)
    {
        float left = 0.3f, right = -0.3f;
        rot.process (left, right, noise);
    }
    EXPECT_NEAR (std::sqrt (rot.power), 0.3f, 1.0e-4f);

    rot.start (RotKind::garble, largestDraw, 0.5, true);
    double sum = 0.0;
    const auto length = rot.length;
    for (int i = 0; i < length; ++i)
    {
        float left = 0.3f, right = -0.3f;
        rot.process (left, right, noise);
        sum += (double) left * left + (double) right * right;
        // Uniform noise between -a and a has an RMS of a / sqrt(3). For an RMS of 0.3 the peak is
        // therefore 0.3 * 1.732, or about 0.52.
        ASSERT_LE (std::abs (left), 0.3f * 1.7320508f);
    }
    // The sum takes in both channels, hence the division by twice the length. The tolerance is
    // wide because the noise is random.
    EXPECT_NEAR (std::sqrt (sum / (2.0 * length)), 0.3, 0.01);
}

TEST (RotEngine, StickyHoldsThePairOfItsFirstSample)
{
    for (const bool hardEdges : { false, true })
    {
        auto rot = preparedEngine();
        rot.start (RotKind::sticky, 0.0, 0.5, hardEdges);
        RandomStream stream (1);

        for (int i = 0; rot.isRunning(); ++i)
        {
            // The input drifts away from its first value, so a held sample cannot be mistaken for
            // one passed through.
            const auto inL = 0.5f + 0.001f * (float) i, inR = -0.5f - 0.001f * (float) i;
            float left = inL, right = inR;
            // Read before process, which moves the counter on. Afterwards it would be the gain of
            // the next sample.
            const auto g = rot.fadeGain();
            rot.process (left, right, stream);

            // At full gain the held value is expected as it is. The blend could round to a
            // neighbouring float, and the comparison is exact.
            EXPECT_EQ (left, g < 1.0f ? inL + (0.5f - inL) * g : 0.5f) << i;
            EXPECT_EQ (right, g < 1.0f ? inR + (-0.5f - inR) * g : -0.5f) << i;
            if (hardEdges)
            {
                EXPECT_EQ (left, 0.5f) << i;
            }
        }

        EXPECT_TRUE (sameState (stream, RandomStream (1)));
    }
}

TEST (RotEngine, PrepareAndResetEndTheEvent)
{
    auto rot = preparedEngine();
    // The time constants are 240 and 2880 samples, which are 5 ms and 60 ms at 48 kHz. Power is
    // followed quickly upwards and slowly downwards.
    EXPECT_EQ (rot.attackCoeff, 1.0f - std::exp ((float) (-1.0 / 240.0)));
    EXPECT_EQ (rot.releaseCoeff, 1.0f - std::exp ((float) (-1.0 / 2880.0)));

    rot.start (RotKind::sticky, 0.5, 0.5, false);
    float left = 0.4f, right = 0.4f;
    RandomStream stream;
    // Captures the pair 0.4/0.4 and feeds the tracker, so the zeros after reset are real changes.
    // Sticky draws nothing, so the default seed of the stream does not matter.
    rot.process (left, right, stream);
    rot.reset();
    EXPECT_FALSE (rot.isRunning());
    EXPECT_EQ (rot.power, 0.0f);
    EXPECT_FALSE (rot.capturePending);
    EXPECT_EQ (rot.heldL, 0.0f);
    EXPECT_EQ (rot.bitSpan, 3);
    // reset clears the running state but keeps the coefficients from prepare, so the engine can be
    // used again straight away.
    EXPECT_EQ (rot.attackCoeff, 1.0f - std::exp ((float) (-1.0 / 240.0)));
}

// A pair whose power leaves the float range (or is not a number) restarts the tracker: from the
// next sample on it follows the signal exactly as a fresh engine does, and a garble stays finite.
TEST (RotEngine, TrackerThatMeetsANonFinitePowerStartsAgainFromSilence)
{
    // Squaring 3.0e38 overflows a float to infinity, so even finite input can spoil the power.
    // Kept in a running average, an infinity or a NaN would never decay.
    const float cases[] = { 3.0e38f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN() };

    for (const auto hostile : cases)
    {
        SCOPED_TRACE (hostile);
        auto rot = preparedEngine();
        auto fresh = preparedEngine();
        RandomStream stream (3), freshStream (3);

        float left = hostile, right = 0.5f;
        // No event is running yet, so this sample takes no draws and the two streams stay in step
        // for the comparison below.
        rot.process (left, right, stream);
        EXPECT_EQ (rot.power, 0.0f);

        rot.start (RotKind::garble, largestDraw, 0.5, true);
        fresh.start (RotKind::garble, largestDraw, 0.5, true);
        for (int i = 0; i < 2000; ++i)
        {
            const auto x = 0.3f * (float) std::sin (0.01 * i);
            float l = x, r = -x, fl = x, fr = -x;
            rot.process (l, r, stream);
            fresh.process (fl, fr, freshStream);
            ASSERT_EQ (rot.power, fresh.power) << i;
            ASSERT_EQ (l, fl) << i;
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        }
    }
}

// The trackers' branch-free choice must pick what the conditional expression picks, bit for bit,
// at equality, across signed zeros and when either side is not a number.
TEST (BranchFreeChoice, PicksWhatTheConditionalPicks)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const double values[] = { 0.0, -0.0, 1.0, -1.0, 0.5, 1.0e-300, -inf, inf, nan };
    // The second pair differs only in the sign of zero. The third has a NaN on one side, which
    // would leak into the result if the choice were made by multiplying and adding the two values.
    const double picks[][2] = { { 0.25, 0.75 }, { -0.0, 0.0 }, { nan, 1.0 } };

    for (const auto a : values)
        for (const auto b : values)
            for (const auto& pick : picks)
            {
                const auto expected = a > b ? pick[0] : pick[1];
                const auto chosen = chooseIfGreater (a, b, pick[0], pick[1]);
                // The bytes are compared because == treats -0.0 and 0.0 as equal and a NaN as
                // unequal to itself.
                EXPECT_EQ (std::memcmp (&chosen, &expected, sizeof chosen), 0) << a << " > " << b;

                // The float case works out its own expectation, since narrowing can change the
                // outcome: 1.0e-300 is greater than 0 as a double but becomes 0 as a float.
                const auto expectedFloat = (float) a > (float) b ? (float) pick[0] : (float) pick[1];
                const auto chosenFloat = chooseIfGreater ((float) a, (float) b, (float) pick[0], (float) pick[1]);
                EXPECT_EQ (std::memcmp (&chosenFloat, &expectedFloat, sizeof chosenFloat), 0) << a << " > " << b;
            }
}
