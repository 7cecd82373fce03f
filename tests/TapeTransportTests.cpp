/*
 * Steps the transport on its own, one sample at a time, and checks its ramps, its state changes
 * and the one-sample `finished` flag. Events are written into its fields by startEvent(), then
 * process() is called with a lag supplied by the test, which stands for the distance behind live
 * and decides whether a speed-up turns back early. A stop or speed change holds its target once
 * its ramp is over; only a return ends in idle. Many checks compare doubles exactly, because a
 * ramp has to land on its target without leftover rounding error.
 */
#include <gtest/gtest.h>

#include "TapeEvents.h"

#include "engine/TapeTransport.h"

namespace
{
constexpr double sampleRate = 48000.0;

// Starts a stop or a speed change the way the scheduler does: a ramp from the previous sample's
class TapeTransportTest : public testing::Test
{
protected:
    void SetUp() override { transport.prepare (sampleRate); }

    // The frame's step while the transport runs: read the speed, then read and clear `finished`.
    double step (double lag = 0.0)
    {
        const auto speed = transport.process (lag);
        // The flag is copied before it is cleared, so lastFinished describes the latest step alone
        // and a flag raised earlier cannot leak into a later check.
        lastFinished = transport.finished;
        transport.finished = false;
        return speed;
    }

    void runFor (int numSamples, double lag = 0.0)
    {
        for (int i = 0; i < numSamples; ++i)
            step (lag);
    }

    TapeTransport transport;
    bool lastFinished = false;
};
} // namespace

//==============================================================================
TEST (TapeTransportRamp, LengthIsTruncatedAndNeverBelowOneSample)
{
    struct Case { double rampMs, rate; int expected; };

    // The floor of one sample matters because the speed step is the speed difference divided by
    // this length. At 20 ms and 1 Hz the product is 0.02, which truncates to 0 and would divide by
    // zero.
    const Case cases[] = {
        { 150.0, 48000.0, 7200 },
        { 20.0, 48000.0, 960 },
        { 150.0, 44100.0, 6615 },
        { 145.0, 48000.0, 6959 },   // 145 * 0.001 * 48000 = 6959.999...: truncated, not rounded
        { 72.5, 48000.0, 3479 },
        { 0.001, 48000.0, 1 },
        { 0.0, 48000.0, 1 },
        { -20.0, 48000.0, 1 },
        { 20.0, 1.0, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TapeTransport::rampLengthSamples (c.rampMs, c.rate), c.expected)
            << c.rampMs << " ms at " << c.rate << " Hz";
}

TEST_F (TapeTransportTest, StopLandsExactlyOnZeroAfterTheRampAndHolds)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 150.0);

    // After 7199 steps the speed is still about 1/7200. Step 7200 must give exactly 0, so the
    // rounding error of repeated subtraction may not remain.
    for (int i = 1; i < 7200; ++i)
        ASSERT_GT (step(), 0.0) << "sample " << i;

    EXPECT_EQ (step(), 0.0);
    runFor (1000);
    EXPECT_EQ (transport.speed, 0.0);
    EXPECT_EQ (transport.state, TapeState::stopping);
}

//==============================================================================
TEST_F (TapeTransportTest, SpeedUpReturnsEarlyOnceTheLagFitsTheReturnRamp)
{
    // At 150 ms and speed 2 the return ramp gains 0.5 * 7200 samples; with the 64-sample margin
    // the transport must turn back once the head is at most 3664 samples behind live.
    struct Case { double target, lag; bool returns; };

    // The same sum at speed 1.5 gives 0.5 * 0.5 * 7200 + 64 = 1864 samples, so 1864 returns and
    // 1865 does not.
    const Case cases[] = {
        { 2.0, 3665.0, false },
        { 2.0, 3664.5, false },
        { 2.0, 3664.0, true },
        { 2.0, 100.0, true },
        { 1.5, 1864.0, true },
        { 1.5, 1865.0, false },
        { 0.67, 0.0, false },   // a slow-down falls behind and never returns early
    };

    for (const auto& c : cases)
    {
        transport.prepare (sampleRate);
        // Starting at the target makes the speed step 0, which puts the transport directly at its
        // held speed.
        startEvent (transport, TapeState::changingSpeed, c.target, c.target, 150.0);
        transport.stepsLeft = 0;    // the ramp up has finished; the speed holds its target

        // The sample that triggers the return is still read at the target speed. The return's
        // first step belongs to the next sample, which is why all 7200 steps are left below.
        EXPECT_EQ (step (c.lag), c.target);

        if (c.returns)
        {
            EXPECT_EQ (transport.state, TapeState::returning) << c.target << " at lag " << c.lag;
            EXPECT_EQ (transport.stepsLeft, 7200);
            EXPECT_DOUBLE_EQ (transport.speedStep, (1.0 - c.target) / 7200.0);
            EXPECT_EQ (transport.rampMs, 150.0);
        }
        else
        {
            EXPECT_EQ (transport.state, TapeState::changingSpeed) << c.target << " at lag " << c.lag;
        }
    }
}

TEST_F (TapeTransportTest, SpeedUpAtLiveReturnsOnItsFirstSampleOverTheFullRamp)
{
    startEvent (transport, TapeState::changingSpeed, 1.0, 2.0, 150.0);

    const auto firstSpeed = step (0.0);
    EXPECT_DOUBLE_EQ (firstSpeed, 1.0 + 1.0 / 7200.0);
    EXPECT_EQ (transport.state, TapeState::returning);

    auto previous = firstSpeed;

    // The return spreads a fall of only 1/7200 over 7200 samples, about 1.9e-8 per step. That is
    // far above the resolution of a double near 1, so each speed can be required to be strictly
    // lower than the one before.
    for (int i = 1; i < 7200; ++i)
    {
        const auto speed = step (0.0);
        ASSERT_LT (speed, previous);
        ASSERT_GT (speed, 1.0);
        ASSERT_FALSE (lastFinished);
        previous = speed;
    }

    EXPECT_EQ (step (0.0), 1.0);
    EXPECT_TRUE (lastFinished);
    EXPECT_EQ (transport.state, TapeState::idle);
}

//==============================================================================
TEST_F (TapeTransportTest, StopAfterAFinishedStopStaysStopped)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 150.0);
    runFor (7200);

    // The next tick chooses another stop: it ramps from the previous read speed, which is 0.
    startEvent (transport, TapeState::stopping, transport.speed, 0.0, 150.0);

    // 8000 samples cover the whole 7200-sample ramp from 0 to 0 and some of the hold after it.
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ (step(), 0.0) << "sample " << i;

    EXPECT_EQ (transport.state, TapeState::stopping);
}

TEST_F (TapeTransportTest, SpeedChangeFromAStopRampsUpFromZero)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 20.0);
    runFor (960);

    startEvent (transport, TapeState::changingSpeed, transport.speed, 1.5, 20.0);

    // Far behind live, so the speed-up has room and does not return early.
    const auto farBehind = 100000.0;
    EXPECT_DOUBLE_EQ (step (farBehind), 1.5 / 960.0);

    // With the step above this makes 959 of 960 samples, leaving the speed near 1.5 * 959 / 960 =
    // 1.4984. The next step must land on 1.5 exactly.
    runFor (958, farBehind);
    EXPECT_LT (transport.speed, 1.5);

    EXPECT_EQ (step (farBehind), 1.5);
    // Returning early from 1.5 with a 20 ms ramp would need a lag of at most 0.5 * 0.5 * 960 + 64
    // = 304 samples, so at 100000 the speed-up holds.
    runFor (100, farBehind);
    EXPECT_EQ (transport.speed, 1.5);
    EXPECT_EQ (transport.state, TapeState::changingSpeed);
}

//==============================================================================
TEST_F (TapeTransportTest, ReturnToNormalOnlyEndsAStopOrSpeedChange)
{
    struct Case { TapeState state; bool starts; };

    const Case cases[] = {
        { TapeState::idle, false },
        { TapeState::returning, false },
        { TapeState::stopping, true },
        { TapeState::changingSpeed, true },
    };

    for (const auto& c : cases)
    {
        transport.prepare (sampleRate);
        startEvent (transport, c.state, 0.6, 0.2, 150.0);
        // 123 differs from both ramp lengths, 7200 and 960, so it shows whether returnToNormal()
        // rewrote the ramp or left it alone.
        transport.stepsLeft = 123;

        transport.returnToNormal (20.0);

        if (c.starts)
        {
            EXPECT_EQ (transport.state, TapeState::returning);
            EXPECT_EQ (transport.targetSpeed, 1.0);
            EXPECT_EQ (transport.rampMs, 20.0);
            EXPECT_EQ (transport.stepsLeft, 960);
            EXPECT_DOUBLE_EQ (transport.speedStep, 0.4 / 960.0);   // from the transport's own speed
            // returnToNormal() only sets up the ramp; the speed itself first moves at the next
            // process() call.
            EXPECT_EQ (transport.speed, 0.6);
        }
        else
        {
            EXPECT_EQ (transport.state, c.state);
            EXPECT_EQ (transport.rampMs, 150.0);
            EXPECT_EQ (transport.stepsLeft, 123);
            EXPECT_EQ (transport.targetSpeed, 0.2);
        }
    }
}

TEST_F (TapeTransportTest, ReturnFromAStopEndsIdleAtSpeedOneWithFinishedForOneSample)
{
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 20.0);
    // The stop is interrupted after 500 of its 960 samples, at a speed of about 0.48, yet the
    // return still takes the full 960.
    runFor (500);

    transport.returnToNormal (20.0);

    for (int i = 1; i < 960; ++i)
    {
        // A return ends when its ramp does, whatever the lag: the head is still reported 50000
        // samples behind when the state becomes idle.
        step (50000.0);
        ASSERT_FALSE (lastFinished) << "sample " << i;
        ASSERT_EQ (transport.state, TapeState::returning);
    }

    EXPECT_EQ (step (50000.0), 1.0);
    EXPECT_TRUE (lastFinished);
    EXPECT_EQ (transport.state, TapeState::idle);
}

TEST_F (TapeTransportTest, ResetLeavesTheTransportIdleAtSpeedOneAndKeepsTheRate)
{
    // A rate other than the fixture's 48000 shows that reset() keeps the prepared rate rather than
    // restoring a default.
    transport.prepare (44100.0);
    startEvent (transport, TapeState::stopping, 1.0, 0.0, 20.0);
    runFor (100);
    // Raised by hand because step() clears the flag after every sample, so the check after reset()
    // would otherwise hold even if reset() ignored it.
    transport.finished = true;

    transport.reset();

    EXPECT_EQ (transport.state, TapeState::idle);
    EXPECT_EQ (transport.speed, 1.0);
    EXPECT_EQ (transport.targetSpeed, 1.0);
    EXPECT_EQ (transport.speedStep, 0.0);
    EXPECT_EQ (transport.stepsLeft, 0);
    // The stop set 20 ms, so 150 here shows that the ramp time is restored too.
    EXPECT_EQ (transport.rampMs, 150.0);
    EXPECT_FALSE (transport.finished);
    EXPECT_FALSE (transport.stopStarted);
    EXPECT_EQ (transport.sampleRate, 44100.0);
}
