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
    EXPECT_NE (std::vector<int> (first.begin(), first.begin() + 8), std::vector<int> (first.begin() + 8, first.begin() + 16));

    // Negative seeds are sign-extended, not wrapped to 32 bits.
    EXPECT_NE (randomStreamSeed (-1, 0), randomStreamSeed (0x7FFFFFFF, 0));
}
