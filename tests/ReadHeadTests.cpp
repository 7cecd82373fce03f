/*
 * Checks how audio is read back from a ring of past samples: the cubic interpolation, the wrap at
 * the ring's end, and the head that moves, jumps, crossfades and catches up. A ramp is written
 * into the history, so a value read back is also the position it came from. A frame is written
 * first and read second, and the head then moves on, which leaves it one past the newest sample
 * between steps. Most expectations are exact, because whole-number positions are read without
 * interpolation.
 */
#include <gtest/gtest.h>

#include "engine/ReadHead.h"

namespace
{
// A history whose sample at position p holds the value p (left) and -p (right), so every read
// shows where it came from.
struct RampHistory
{
    explicit RampHistory (double sampleRate = 48000.0)
    {
        // The history goes first because the head is prepared from it: the expected maxLag is the
        // ring length less a tenth of a second.
        history.prepare (sampleRate);
        head.prepare (sampleRate, history);
    }

    // The count is an absolute total, not a number of samples to add, so a total already reached
    // writes nothing.
    void writeUpTo (juce::int64 count)
    {
        while (history.totalWritten < count)
        {
            // A float holds whole numbers exactly up to 2^24, about 16.7 million. The totals in
            // these tests stay far below that, which is what allows exact comparisons.
            const auto value = (float) history.totalWritten;
            history.write (value, -value);
        }
    }

    // One frame step at speed 1 with no modulation: write, then read and advance.
    ReadHead::Frame step (bool hardEdges = false)
    {
        writeUpTo (history.totalWritten + 1);
        return head.readAndAdvance (history, 0.0, 1.0, hardEdges, false);
    }

    HistoryBuffer history;
    ReadHead head;
};

// The cubic read written out literally, one modulo per neighbour.
float referenceCubic (const HistoryBuffer& h, int channel, double x)
{
    // In C++ the remainder of a negative number is negative, so the length is added and the
    // remainder taken again. With a length of 10, k = -1 gives -1, then 9, the last slot.
    const auto slot = [&h] (juce::int64 k) { return (int) (((k % h.length) + h.length) % h.length); };
    const auto i = (juce::int64) std::floor (x);
    const auto t = x - std::floor (x);
    const auto newest = h.totalWritten - 1;
    const auto y0 = h.buffer.getSample (channel, slot (i));
    if (t <= 0)
        return y0;
    const auto ym1 = h.buffer.getSample (channel, slot (i - 1));
    // Later neighbours stop at the newest sample, since the slots after it still hold old audio or
    // nothing. The earlier neighbour needs no such limit.
    const auto y1 = h.buffer.getSample (channel, slot (std::min (i + 1, newest)));
    const auto y2 = h.buffer.getSample (channel, slot (std::min (i + 2, newest)));
    const auto tf = (float) t;
    // A Catmull-Rom segment: it gives y0 at t = 0 and y1 at t = 1. The grouping of the terms
    // matters, because the results are compared without a tolerance and another order could round
    // differently.
    const float a1 = 0.5f * (y1 - ym1);
    const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return ((a3 * tf + a2) * tf + a1) * tf + y0;
}
} // namespace

TEST (HistoryBuffer, SizesAndPreparedHeadValuesFollowTheSampleRate)
{
    // The expected values follow from times: a ring of ten seconds plus one sample, a resync lag
    // of 1.2 s, and fades of 3 ms and 0.5 ms cut to whole samples. At 44100 Hz, 3 ms are 132.3
    // samples and give 132.
    struct Case { double rate; int length; double maxLag, resyncLag; int defaultFade, shortFade; };
    const Case cases[] = {
        { 44100.0, 441001, 441001 - 4410.0, 52920.0, 132, 22 },
        { 48000.0, 480001, 475201.0, 57600.0, 144, 24 },
        { 96000.0, 960001, 950401.0, 115200.0, 288, 48 },
    };
    for (const auto& c : cases)
    {
        RampHistory r (c.rate);
        EXPECT_EQ (r.history.length, c.length);
        EXPECT_DOUBLE_EQ (r.head.maxLag, c.maxLag);
        EXPECT_DOUBLE_EQ (r.head.resyncLag, c.resyncLag);
        EXPECT_EQ (r.head.defaultCrossfade, c.defaultFade);
        EXPECT_EQ (r.head.shortCrossfade, c.shortFade);
        EXPECT_DOUBLE_EQ (r.head.catchUpDistance, 0.05 * c.rate);
    }
}

TEST (HistoryBuffer, CubicReadIsExactAtIntegersAndNeverReadsPastTheNewestSample)
{
    RampHistory r;
    r.writeUpTo (1000);
    EXPECT_EQ (r.history.readCubic (0, 500.0), 500.0f);
    EXPECT_EQ (r.history.readCubic (1, 999.0), -999.0f);

    // At newest - 0.5 both later neighbours are the newest sample.
    const auto x = 999.0 - 0.5;
    // Here a1 = 1, a2 = 0.5 and a3 = -0.5, so the result is 998.5625. An unclamped ramp would give
    // 998.5, and the difference comes from repeating 999 for the missing neighbour.
    const float ym1 = 997.0f, y0 = 998.0f, y1 = 999.0f, y2 = 999.0f, t = 0.5f;
    const float a1 = 0.5f * (y1 - ym1), a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2,
                a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    EXPECT_EQ (r.history.readCubic (0, x), ((a3 * t + a2) * t + a1) * t + y0);
}

TEST (HistoryBuffer, WrappedNeighbourReadsMatchTheLiteralModuloForm)
{
    RampHistory r (4800.0); // a short ring, so that the test wraps it several times
    juce::Random random (7);

    for (int round = 0; round < 4; ++round)
    {
        // Three samples short of a full turn, so the newest sample sits in a different slot in
        // each round.
        r.writeUpTo (r.history.totalWritten + r.history.length - 3);
        const auto newest = (double) r.history.newestPosition();
        // These cover the newest end, positions before zero, and the two seams. The seventh lies
        // just after the oldest sample, so its earlier neighbour wraps onto the newest one. The
        // last is half a sample before a multiple of the length, between the final slot and slot
        // 0.
        const double positions[] = { newest, newest - 0.25, newest - 1.75, newest - 2.5, -0.5, -3.25,
                                     newest - r.history.length + 1.5, newest - (double) (r.history.totalWritten % r.history.length) + 0.5 };
        for (auto x : positions)
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (r.history.readCubic (channel, x), referenceCubic (r.history, channel, x)) << x;

        for (int i = 0; i < 2000; ++i)
        {
            // The range runs ten samples past the oldest one. Both forms must still choose the
            // same slots there.
            const auto x = newest - random.nextDouble() * (r.history.length + 10);
            ASSERT_EQ (r.history.readCubic (0, x), referenceCubic (r.history, 0, x)) << x;
        }
    }
}

TEST (ReadHead, FollowsLiveAtSpeedOne)
{
    RampHistory r;
    for (int i = 0; i < 100; ++i)
    {
        const auto frame = r.step();
        EXPECT_EQ (frame.left, (float) i);
        EXPECT_EQ (frame.right, (float) -i);
    }
    EXPECT_DOUBLE_EQ (r.head.lagBehind (r.history), -1.0); // position is one past newest until the next write
}

TEST (ReadHead, HardEdgesSwitchAtOnceSoftJumpsCrossfadeOverTheirLength)
{
    struct Case { bool hardEdges; int crossfade; int expectedLength; };
    // A crossfade of 0 asks for the head's default, 144 samples at 48 kHz, and hard edges override
    // either length.
    const Case cases[] = { { true, 0, 0 }, { false, 0, 144 }, { false, 24, 24 } };

    for (const auto& c : cases)
    {
        RampHistory r;
        r.writeUpTo (10000);
        r.head.position = 10000.0;
        r.head.jumpTo (5000.0, r.history.totalWritten, c.hardEdges, c.crossfade);

        int fadedSamples = 0;
        for (int i = 0; i < 400; ++i)
        {
            const auto frame = r.step();
            const auto newHead = (float) (5000 + i);
            // A hard jump never enters this branch, so the division by an expected length of 0 is
            // not reached. For a soft jump, frame 0 already has gain 1/144.
            if (! juce::exactlyEqual (frame.left, newHead))
            {
                const auto oldHead = (float) (10000 + i);
                const auto g = (float) (i + 1) / (float) c.expectedLength;
                EXPECT_EQ (frame.left, (1.0f - g) * oldHead + g * newHead) << i;
                ++fadedSamples;
            }
        }
        // The last faded sample has gain 1, so it reads as the new head alone.
        EXPECT_EQ (fadedSamples, std::max (0, c.expectedLength - 1)) << c.expectedLength;
        EXPECT_FALSE (r.head.crossfading);
    }
}

TEST (ReadHead, ASecondJumpEarlyInAFadeKeepsFadingOutThePreBurstHead)
{
    RampHistory r;
    r.writeUpTo (20000);
    r.head.position = 20000.0;
    r.head.jumpTo (15000.0, r.history.totalWritten, false, 0);

    for (int i = 0; i < 50; ++i)
        r.step();

    // Fifty of 144 samples is before half-way, so the second jump replaces the target but leaves
    // the counter and the outgoing head alone. Restarting the fade would cut off the old head
    // while it is still the louder one.
    r.head.jumpTo (12000.0, r.history.totalWritten, false, 0);
    EXPECT_EQ (r.head.crossfadeCounter, 50);
    EXPECT_DOUBLE_EQ (r.head.oldPosition, 20050.0);

    for (int i = 50; i < 143; ++i)
    {
        const auto frame = r.step();
        const auto g = (float) (i + 1) / 144.0f;
        EXPECT_EQ (frame.left, (1.0f - g) * (float) (20000 + i) + g * (float) (12000 + i - 50)) << i;
    }
    r.step();
    EXPECT_FALSE (r.head.crossfading); // ended 144 samples after the first jump

    // Past half-way a new jump starts a fresh fade from the current head.
    r.head.jumpTo (11000.0, r.history.totalWritten, false, 0);
    // Eighty samples is past the half-way mark of 72.
    for (int i = 0; i < 80; ++i)
        r.step();
    const auto before = r.head.position;
    r.head.jumpTo (9000.0, r.history.totalWritten, false, 0);
    EXPECT_EQ (r.head.crossfadeCounter, 0);
    EXPECT_DOUBLE_EQ (r.head.oldPosition, before);
}

TEST (ReadHead, JumpTargetsStayInsideTheAllowedWindow)
{
    RampHistory r;
    // More than the ring holds, so the full window exists: the limits come to 599999 and 599999 -
    // 475201 = 124798.
    r.writeUpTo (600000);
    const auto total = r.history.totalWritten;
    r.head.jumpTo (1e12, total, true, 0);
    EXPECT_DOUBLE_EQ (r.head.position, (double) (total - 1));
    r.head.jumpTo (-1e12, total, true, 0);
    EXPECT_DOUBLE_EQ (r.head.position, (double) (total - 1) - r.head.maxLag);
}

TEST (ReadHead, CatchUpRisesToTwoPercentWithinItsSlewAndStopsWhileALoopPlays)
{
    RampHistory r;
    double speed = 1.0;
    // 2400 samples is the head's catchUpDistance at 48 kHz, where the full 2 % applies. The rate
    // is kept in the head and builds up call by call, so the number of calls matters as well as
    // the distance.
    for (int i = 0; i < 480; ++i)
        speed = r.head.catchUpSpeed (2400.0, false);
    EXPECT_NEAR (speed, 1.02, 1e-12);
    EXPECT_LT (r.head.catchUpSpeed (2400.0, false), 1.0200000001);

    RampHistory partial;
    for (int i = 0; i < 240; ++i)
        speed = partial.head.catchUpSpeed (1200.0, false);
    EXPECT_NEAR (speed, 1.01, 1e-12); // half the distance, half the extra speed

    // A playing loop drops the extra speed at once, with no ramp down, and clears the stored rate.
    EXPECT_EQ (r.head.catchUpSpeed (2400.0, true), 1.0);
    EXPECT_EQ (r.head.catchUpRate, 0.0);

    RampHistory live;
    EXPECT_EQ (live.head.catchUpSpeed (0.0, false), 1.0);
}

TEST (ReadHead, AHeadHeldBeyondTheMaximumLagIsPutBackToTheResyncLag)
{
    RampHistory r;
    r.writeUpTo (1000);
    r.head.position = 1000.0;

    // A stopped tape: the head does not move while the history fills.
    while (juce::exactlyEqual (r.head.position, 1000.0))
    {
        // At speed 0 only the resync can move the head. It happens at a total of 476202, where
        // 476202 - 1000 is one more than the maximum lag of 475201.
        r.writeUpTo (r.history.totalWritten + 1);
        r.head.readAndAdvance (r.history, 0.0, 0.0, true, false);
    }
    EXPECT_EQ (r.history.totalWritten, 1000 + 475202); // the first sample beyond the maximum lag
    EXPECT_DOUBLE_EQ (r.head.position, (double) r.history.totalWritten - 57600.0);

    // While a loop holds the head the rule is suspended.
    RampHistory held;
    held.writeUpTo (500000);
    held.head.position = 1000.0;
    held.writeUpTo (held.history.totalWritten + 1);
    held.head.readAndAdvance (held.history, 0.0, 0.0, true, true);
    EXPECT_DOUBLE_EQ (held.head.position, 1000.0);
}
