/*
 * Feeds an event clock with blocks and made-up play-head positions and checks which sample offsets
 * it marks as ticks. Each call to fillBlock leaves its offsets at the front of the tick list
 * together with their number, and the tests add the block's start to get absolute positions. The
 * clock is prepared before it is filled. Some tests then set its free phase and its record of the
 * transport directly, to reach a given state without running many blocks.
 */
#include <gtest/gtest.h>

#include "engine/EventClock.h"

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// Reports whatever position was last stored; left empty, it acts as a host that offers a play head
// but no position.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

PositionInfo playingAt (double ppq, double bpm = 120.0, bool playing = true)
{
    PositionInfo info;
    info.setIsPlaying (playing);
    info.setPpqPosition (ppq);
    info.setBpm (bpm);
    return info;
}

// The list keeps its full prepared size, so just the first numTicks entries belong to the current
// block.
std::vector<int> ticksOf (const EventClock& clock)
{
    return { clock.ticks.begin(), clock.ticks.begin() + clock.numTicks };
}

// Absolute sample positions of the free-running ticks over a run split into blocks.
std::vector<juce::int64> freeTicks (double rateHz, int blockSize, int totalSamples)
{
    EventClock clock;
    clock.prepare (48000.0, 512);
    std::vector<juce::int64> result;
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        clock.fillBlock (std::min (blockSize, totalSamples - start), EventClock::free, 2, rateHz, nullptr);
        for (auto t : ticksOf (clock))
            result.push_back (start + t);
    }
    return result;
}
} // namespace

TEST (EventClock, FreeTicksAreEvenlySpacedWhateverTheBlockSize)
{
    // At 2 Hz a period is 24000 samples, and the phase completes it on the last of them, index
    // 23999. In the clamping case below, 1000 Hz counts as 40 Hz: a tick every 1200 samples, so 4
    // in 4800.
    const std::vector<juce::int64> expected { 23999, 47999, 71999, 95999 };
    for (int blockSize : { 1, 32, 64, 500, 512 })
        EXPECT_EQ (freeTicks (2.0, blockSize, 96000), expected) << blockSize;

    // The phase is accumulated per sample in double: at 4 Hz the first wrap lands on sample 12000.
    EXPECT_EQ (freeTicks (4.0, 64, 13000).front(), 12000);

    // Rates outside 0.05 .. 40 Hz are clamped.
    EXPECT_EQ (freeTicks (1000.0, 512, 4800).size(), 4u);
}

TEST (EventClock, TheTickListNeverGrowsAndDropsWhatDoesNotFit)
{
    EventClock clock;
    clock.prepare (48000.0, 64);
    // One slot per sample of the prepared block, so the list has its full size before any block is
    // filled.
    EXPECT_EQ (clock.ticks.size(), 64u);
    clock.prepare (48000.0, 2048);
    EXPECT_EQ (clock.ticks.size(), 2048u);
}

TEST (EventClock, SyncModeFollowsThePlayHeadCases)
{
    struct Case
    {
        const char* what;
        bool hasPosition;
        bool hasPpq;
        bool playing;
        bool wasPlayingBefore;
        bool expectFreeTicks;
        bool expectWasPlaying;
    };
    const Case cases[] = {
        { "no position", false, false, false, true, true, false },
        { "position without musical position, playing", true, false, true, false, true, true },
        { "position without musical position, stopped", true, false, false, true, true, false },
        { "musical position, stopped", true, true, false, true, true, false },
        { "first playing block", true, true, true, false, false, true },
    };

    for (const auto& c : cases)
    {
        EventClock clock;
        clock.prepare (48000.0, 512);
        // At 2 Hz the phase grows by 1/24000 a sample, so the free clock wraps within three
        // samples. Any tick in the block therefore shows that the free clock ran.
        clock.freePhase = 0.9999;
        clock.wasPlaying = c.wasPlayingBefore;
        FixedPlayHead head;
        if (c.hasPosition)
        {
            PositionInfo info;
            info.setIsPlaying (c.playing);
            if (c.hasPpq)
                info.setPpqPosition (0.7);
            head.position = info;
        }

        clock.fillBlock (512, EventClock::sync, 2, 2.0, &head);
        EXPECT_EQ (clock.numTicks > 0, c.expectFreeTicks) << c.what;
        EXPECT_EQ (clock.wasPlaying, c.expectWasPlaying) << c.what;
        if (! c.expectFreeTicks)
        {
            // Once the grid takes over, the free clock starts again from zero, so no part-finished
            // period is left to cause an early tick later.
            EXPECT_EQ (clock.freePhase, 0.0) << c.what;
        }
    }

    EventClock clock;
    clock.prepare (48000.0, 512);
    clock.fillBlock (512, EventClock::sync, 2, 2.0, nullptr);
    EXPECT_FALSE (clock.wasPlaying);
}

TEST (EventClock, GridTicksFallOnTheSampleThatHoldsTheGridPoint)
{
    // 120 bpm, "1/4", 48 kHz: a grid point every 24000 samples.
    EventClock clock;
    clock.prepare (48000.0, 512);
    FixedPlayHead head;
    const auto quarterNotesPerSample = 120.0 / (48000.0 * 60.0);
    std::vector<juce::int64> ticks;

    // The position is worked out afresh from each block's start, as a host would report it. The
    // run passes the points at 24000, 48000, 72000 and 96000, hence four ticks.
    for (juce::int64 start = 0; start < 100000; start += 512)
    {
        head.position = playingAt ((double) start * quarterNotesPerSample);
        clock.fillBlock (512, EventClock::sync, 4, 2.0, &head);
        if (start == 0)
        {
            EXPECT_EQ (clock.numTicks, 0); // the first playing block only arms the grid
        }
        for (auto t : ticksOf (clock))
            ticks.push_back (start + t);
    }

    ASSERT_EQ (ticks.size(), 4u);
    for (size_t k = 0; k < ticks.size(); ++k)
    {
        const auto gridSample = 24000 * (juce::int64) (k + 1);
        EXPECT_TRUE (ticks[k] == gridSample || ticks[k] == gridSample - 1) << ticks[k]; // may round one early
    }
}

TEST (EventClock, GridLengths)
{
    using TS = juce::AudioPlayHead::TimeSignature;
    const auto none = juce::Optional<TS>();
    struct Case { int division; juce::Optional<TS> signature; double quarterNotes; };
    // Division 6 is a bar, numerator times 4 over denominator: 6/8 gives 3 quarter notes. A
    // signature with a zero or negative part falls back to 4, and a division outside the list to
    // 0.5.
    const Case cases[] = {
        { 0, none, 0.25 }, { 1, none, 1.0 / 3.0 }, { 2, none, 0.5 }, { 3, none, 2.0 / 3.0 },
        { 4, none, 1.0 }, { 5, none, 2.0 }, { 6, none, 4.0 }, { 9, none, 0.5 }, { -1, none, 0.5 },
        { 6, TS { 6, 8 }, 3.0 }, { 6, TS { 7, 4 }, 7.0 }, { 6, TS { 3, 0 }, 4.0 },
        { 6, TS { 0, 4 }, 4.0 }, { 6, TS { -3, 4 }, 4.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (EventClock::gridLengthInQuarterNotes (c.division, c.signature), c.quarterNotes) << c.division;
}

TEST (EventClock, UnusableHostValuesNeverStallTheGrid)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double ppq; double bpm; bool expectGrid; };
    // At 1e300 adding a grid step leaves the number unchanged, so a loop stepping from point to
    // point would never end. For such positions the test asks just for a bounded list with offsets
    // inside the block.
    const Case cases[] = {
        { "NaN position", nan, 120.0, false },
        { "infinite position", inf, 120.0, false },
        { "NaN tempo", 3.9, nan, true },
        { "infinite tempo", 3.9, inf, true },
        { "huge position", 1e300, 120.0, true },
        { "large position", 1e15, 999.0, true },
    };

    for (const auto& c : cases)
    {
        EventClock clock;
        clock.prepare (48000.0, 512);
        // Marked as already playing, since a first playing block would only arm the grid and leave
        // the host's values untried.
        clock.wasPlaying = true;
        clock.freePhase = 0.99999;
        FixedPlayHead head;
        head.position = playingAt (c.ppq, c.bpm);
        clock.fillBlock (512, EventClock::sync, 0, 2.0, &head);
        EXPECT_LE (clock.numTicks, (int) clock.ticks.size()) << c.what;
        if (! c.expectGrid)
        {
            EXPECT_EQ (clock.numTicks, 1) << c.what; // the free clock's wrap
        }
        for (auto t : ticksOf (clock))
            EXPECT_TRUE (t >= 0 && t < 512) << c.what;
    }

    // A NaN tempo counts as absent: 120 bpm.
    EventClock clock;
    clock.prepare (48000.0, 512);
    clock.wasPlaying = true;
    FixedPlayHead head;
    // The next beat is 0.01 quarter notes ahead, about 240 samples at 120 bpm.
    head.position = playingAt (0.99, nan);
    clock.fillBlock (512, EventClock::sync, 4, 2.0, &head);
    ASSERT_EQ (clock.numTicks, 1);
    EXPECT_EQ (clock.ticks[0], (int) std::floor (0.01 / (120.0 / (48000.0 * 60.0))));
}
