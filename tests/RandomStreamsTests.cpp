/*
 * Pins the engine's random numbers to fixed values and to juce::Random. Seeds made from a user
 * seed and a stream number are checked against constants, a set of streams is drawn, reseeded and
 * drawn again, and RandomStream runs beside juce::Random through a long mix of draw kinds. One
 * extra step inside a draw shifts what follows it, so a change can fail here although its numbers
 * look just as random.
 */
#include <gtest/gtest.h>

#include "engine/RandomStreams.h"

TEST (RandomStreams, SeedsAreTheSplitMixOutputsOfTheUserSeed)
{
    struct Case { int seed; int stream; juce::uint64 expected; };
    const Case cases[] = {
        { 0, 0, 0xE220A8397B1DCDAFull },
        { 0, 1, 0x910A2DEC89025CC1ull },
        { 1, 0, 0x6E789E6AA1B965F4ull },
    };
    // Rows 0/1 and 1/0 expect different values, so seed and stream cannot trade places. The
    // comparison is unsigned because two of the constants lie above the signed 64-bit range.
    for (const auto& c : cases)
        EXPECT_EQ ((juce::uint64) randomStreamSeed (c.seed, c.stream), c.expected) << c.seed << "/" << c.stream;
}

TEST (RandomStreams, ReseedingReplaysEveryStreamAndStreamsDiffer)
{
    RandomStreams streams;
    seedRandomStreams (streams, 42);
    std::vector<int> first;
    for (auto& stream : streams)
        for (int i = 0; i < 8; ++i)
            first.push_back (stream.nextInt());

    seedRandomStreams (streams, 42);
    std::vector<int> second;
    for (auto& stream : streams)
        for (int i = 0; i < 8; ++i)
            second.push_back (stream.nextInt());

    EXPECT_EQ (first, second);
    // Elements 0 to 7 come from the first stream and 8 to 15 from the second.
    EXPECT_NE (std::vector<int> (first.begin(), first.begin() + 8), std::vector<int> (first.begin() + 8, first.begin() + 16));

    // Negative seeds are sign-extended, not wrapped to 32 bits.
    EXPECT_NE (randomStreamSeed (-1, 0), randomStreamSeed (0x7FFFFFFF, 0));
}

// The engine's inline generator must be the framework's, draw for draw, for every kind of draw and
// any seed: stored sessions and the golden renders depend on the sequences.
TEST (RandomStreams, DrawForDrawTheFrameworksGenerator)
{
    // The last two seeds lie on either side of 2^48, the width to which juce::Random masks its
    // state when it steps.
    const juce::int64 seeds[] = { 0, 1, -1, 42, randomStreamSeed (4711, kStreamComfort), randomStreamSeed (-3, kStreamRot),
                                  std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(),
                                  0xffffffffffffLL, 0x1000000000000LL };
    const int limits[] = { 1, 2, 3, 7, 1000, 65536, std::numeric_limits<int>::max() };

    for (const auto seed : seeds)
    {
        juce::Random expected (seed);
        RandomStream stream (seed);

        for (int i = 0; i < 20000; ++i)
        {
            // One limit holds for a round of five draws: draw 6 uses limits[1], which is 2, and
            // draw 36 is back at limits[0].
            const auto limit = limits[(size_t) (i / 5) % std::size (limits)];

            switch (i % 5)
            {
                case 0: ASSERT_EQ (stream.nextInt(), expected.nextInt()) << seed << " draw " << i; break;
                case 1: ASSERT_EQ (stream.nextInt (limit), expected.nextInt (limit)) << seed << " draw " << i; break;
                case 2: ASSERT_EQ (stream.nextBool(), expected.nextBool()) << seed << " draw " << i; break;
                case 3: ASSERT_TRUE (juce::exactlyEqual (stream.nextFloat(), expected.nextFloat())) << seed << " draw " << i; break;
                default: ASSERT_TRUE (juce::exactlyEqual (stream.nextDouble(), expected.nextDouble())) << seed << " draw " << i; break;
            }
        }

        // Equal outputs could still hide a difference in state bits that a draw drops, so the
        // final states are compared too.
        ASSERT_EQ (stream.getSeed(), expected.getSeed()) << seed;
    }
}
