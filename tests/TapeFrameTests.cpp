/*
 * Runs the complete processor on silence and checks the tape transport, the read head and the
 * activity mask between blocks. Each test prepares a processor at 48 kHz, writes a stop straight
 * into its transport and lets processBlock() carry the ramp on. Times are therefore counted in
 * samples: a 20 ms ramp takes 960 and a 150 ms ramp 7200.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TapeEvents.h"
#include "TestSupport.h"

namespace
{
// A stop starts from the speed the last sample was read at.
void startStop (KestruneAudioProcessor& p, double rampMs)
{
    startEvent (p.tapeTransport, TapeState::stopping, p.lastReadSpeed, 0.0, rampMs);
}

void run (KestruneAudioProcessor& p, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples; done += 512)
    {
        // The last view is cut short so that exactly numSamples are played: 14400 samples make 28
        // blocks of 512 and one of 64.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, std::min (512, numSamples - done));
        view.clear();
        p.processBlock (view, midi);
    }
}
} // namespace

TEST (TapeInTheFrame, AReturnEndingFarBehindLiveJumpsBackOtherwiseItCatchesUp)
{
    struct Case { const char* what; int heldSamples; bool hardEdges; bool expectJump; };
    // The lag is the hold plus half of each 960-sample ramp: 13440 + 480 + 480 = 14400 samples, or
    // 0.3 s, and 8640 + 960 = 9600, or 0.2 s. The two lie on either side of the 12000-sample
    // tapeResyncLag at 48 kHz.
    const Case cases[] = {
        { "0.3 s behind", 13440, false, true },
        { "0.3 s behind, hard edges", 13440, true, true },
        { "0.2 s behind", 8640, false, false },
    };

    for (const auto& c : cases)
    {
        auto p = makePreparedProcessor (48000.0, 512);
        setPlainValue (p->apvts, "HARD_EDGES", c.hardEdges ? 1.0f : 0.0f);
        run (*p, 4096);
        startStop (*p, 20.0);
        run (*p, 960 + c.heldSamples);
        EXPECT_EQ (p->activityMask.load() & 1, 1) << c.what;

        p->tapeTransport.returnToNormal (20.0);
        run (*p, 1024); // the 960-sample return ramp and a little more
        EXPECT_EQ (p->tapeTransport.state, TapeState::idle) << c.what;

        const auto lag = p->readHead.lagBehind (p->history);
        if (c.expectJump)
            EXPECT_LT (lag, 100.0) << c.what;
        else
            EXPECT_GT (lag, 9000.0) << c.what;

        run (*p, 512);
        EXPECT_EQ (p->activityMask.load(), 0) << c.what;
    }
}

TEST (TapeInTheFrame, SwitchingTapeOffReturnsARunningStopAtTheNextBlock)
{
    auto p = makePreparedProcessor (48000.0, 512);
    run (*p, 1024);
    startStop (*p, 150.0);
    run (*p, 512);
    EXPECT_EQ (p->tapeTransport.state, TapeState::stopping);

    setPlainValue (p->apvts, "TAPE_ENABLE", 0.0f);
    run (*p, 512);
    EXPECT_EQ (p->tapeTransport.state, TapeState::returning);
    // Longer than a 7200-sample ramp, so a 150 ms return has ended by then.
    run (*p, 8000);
    EXPECT_EQ (p->tapeTransport.state, TapeState::idle);
    EXPECT_DOUBLE_EQ (p->lastReadSpeed, p->readHead.speed);
}

TEST (TapeInTheFrame, ResetAndPrepareLeaveTheTapeAtRest)
{
    auto p = makePreparedProcessor (48000.0, 512);
    setPlainValue (p->apvts, "TAPE_WOW", 100.0f);
    setPlainValue (p->apvts, "TAPE_HISS", 100.0f);
    run (*p, 2048);
    startStop (*p, 150.0);
    run (*p, 2048);

    p->reset();
    EXPECT_EQ (p->tapeTransport.state, TapeState::idle);
    EXPECT_EQ (p->lastReadSpeed, 1.0);
    EXPECT_EQ (p->wowFlutter.depth, 0.0);
    EXPECT_EQ (p->tapeHiss.level, 0.0f);
    EXPECT_DOUBLE_EQ (p->tapeResyncLag, 12000.0);

    // The resync lag is 0.25 s in samples, so a new rate must change it: 0.25 * 96000 = 24000.
    p->prepareToPlay (96000.0, 256);
    EXPECT_DOUBLE_EQ (p->tapeResyncLag, 24000.0);
    EXPECT_EQ (p->tapeTransport.sampleRate, 96000.0);
}
