/*
 * Runs the whole processor with an allocation and lock counter switched on around the audio calls,
 * and expects both counts to stay at zero. A Guard marks the stretch that stands for the audio
 * thread, while parameter changes and buffer setup stay outside it, as they would on a host's
 * other threads. The counter is cleared after setup and read at the end. The last test triggers
 * the counter on purpose, because a counter that noticed nothing would let the others pass.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

namespace
{
struct ParameterMove
{
    const char* id;
    // In the parameter's own units, not normalised to 0..1.
    float plainValue;
};

// The CD and vinyl transitions, called on the audio thread as the event scheduler calls them.
void startCdAndVinylEvents (KestruneAudioProcessor& p, int block)
{
    auto& streams = p.randomStreams;
    // The parity of block also decides the parity of block % 6, so cases 0, 2 and 4 run with hard
    // edges and the others with soft ones.
    const auto hardEdges = block % 2 == 0;

    switch (block % 6)
    {
        case 0:
            p.cdEngine.startLoopStutter (streams[kStreamCd], 1.0, 10.0, p.readHead, p.history, p.clickSynth, hardEdges);
            break;
        case 1:
            p.cdEngine.startGlitch (streams[kStreamCd], streams[kStreamClicks], 0.7, p.readHead, p.history,
                                    p.clickSynth, hardEdges);
            break;
        case 2:
            p.cdEngine.startMuffle (streams[kStreamCd], p.readHead, p.history, hardEdges);
            break;
        case 3:
            p.lockedGroove.recordHit (1.0f, block % 3, streams[kStreamVinyl], p.readHead, p.history);
            p.lockedGroove.startLockedGroove (p.readHead, p.history, hardEdges, p.clickSynth, streams);
            break;
        // Called with rising numbers, this follows case 0 of the same round, so a stutter started
        // there can be ended here.
        case 4:
            p.cdEngine.endLoopStutter (p.readHead, p.history, hardEdges);
            p.lockedGroove.jumpForward (p.readHead, p.history, hardEdges, p.clickSynth, streams);
            break;
        default:
            p.lockedGroove.stop();
            p.lockedGroove.jumpToLive (p.readHead, p.history, hardEdges, p.clickSynth, streams);
            break;
    }
}
} // namespace

// Blocks are processed while bypass toggles, SEED changes and parameters move, as a host would
// do it; the audio thread's calls must neither allocate nor lock.
TEST (RealtimeSafety, ProcessingNeverAllocatesOrLocks)
{
    auto processor = makePreparedProcessor (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);

    // A move comes every 30 blocks, which makes 20 moves in 600 blocks, so the first two of these
    // 18 entries come round again. Order matters: the engines run for a while with extreme
    // settings before they are switched off.
    const ParameterMove moves[] = {
        { "SEED", 12.0f }, { "MIX", 40.0f }, { "TAPE_WOW", 100.0f }, { "TAPE_HISS", 80.0f },
        { "CLOCK_MODE", 1.0f }, { "CLOCK_FREE_RATE", 20.0f }, { "TAPE_ENABLE", 0.0f },
        { "HARD_EDGES", 1.0f }, { "TAPE_PROB", 100.0f }, { "TAPE_DROP", 100.0f }, { "SEED", 9999.0f },
        { "VINYL_WEAR", 100.0f }, { "VINYL_WARP", 100.0f }, { "VINYL_RPM", 2.0f }, { "CD_ENABLE", 0.0f },
        { "VINYL_ENABLE", 0.0f }, { "VINYL_RPM", 1.0f }, { "HARD_EDGES", 0.0f },
    };

    // Every event family on and firing often, so that the scheduler and every event it starts run
    // under the counter.
    for (const auto& setting : { ParameterMove { "ROT_ENABLE", 1.0f }, ParameterMove { "ROT_PROB", 100.0f },
                                 ParameterMove { "CD_PROB", 100.0f }, ParameterMove { "VINYL_PROB", 100.0f },
                                 ParameterMove { "CD_SEVERITY", 0.9f }, ParameterMove { "CLOCK_MODE", 1.0f },
                                 ParameterMove { "CLOCK_FREE_RATE", 15.0f } })
        setPlainValue (processor->apvts, setting.id, setting.plainValue);

    // Building and preparing the processor may allocate freely. Clearing here starts the totals at
    // zero after that.
    AllocationCounter::clear();

    for (int block = 0; block < 600; ++block)
    {
        if (block % 30 == 7)
        {
            const auto& move = moves[(size_t) (block / 30) % std::size (moves)];
            setPlainValue (processor->apvts, move.id, move.plainValue);
        }

        // Sizes run from 1 to 512, the prepared maximum, so odd and very short blocks occur as
        // well.
        const auto size = 1 + random.nextInt (512);
        // The view borrows the channel pointers of buffer and copies no audio, so filling it
        // writes into memory allocated before the loop.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, size);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                view.setSample (channel, i, random.nextFloat() - 0.5f);

        // Bypass covers blocks 13 to 25 of each 39, so the run crosses between the two process
        // calls many times.
        const bool bypassed = (block / 13) % 3 == 1;
        {
            AllocationCounter::Guard audioThread;
            // Blocks 2, 7, 12 and so on pass 0, 1, 2, ..., which gives 120 calls, or twenty rounds
            // of the six cases.
            if (block % 5 == 2)
                startCdAndVinylEvents (*processor, block / 5);
            if (bypassed)
                processor->processBlockBypassed (view, midi);
            else
                processor->processBlock (view, midi);
        }
    }

    // Oversized blocks are sliced without allocating either.
    juce::AudioBuffer<float> large (2, 3000);
    // At 3000 samples the block is almost six times the prepared size. It is allocated before the
    // guard begins.
    large.clear();
    {
        AllocationCounter::Guard audioThread;
        processor->processBlock (large, midi);
    }

    const auto counts = AllocationCounter::counted();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

// The telephone and crusher families with every concealment, both coders and the bypass resume:
// the resume resets the GSM coders in place on the audio thread.
TEST (RealtimeSafety, TelephoneAndCrusherNeverAllocateIncludingAResumeWithGsmRunning)
{
    auto processor = makePreparedProcessor (48000.0, 256);
    const ParameterMove setup[] = {
        { "PACKET_ENABLE", 1.0f }, { "PACKET_LOSS", 70.0f }, { "PACKET_COMFORT", 100.0f }, { "CODEC_ENABLE", 1.0f },
        { "CODEC_MODE", 1.0f }, { "CODEC_NOISE", 100.0f }, { "CRUSH_ENABLE", 1.0f }, { "CRUSH_JITTER", 100.0f },
        { "CRUSH_BITS", 4.5f }, { "CRUSH_ENV_AMT", -60.0f }, { "CRUSH_DITHER", 2.0f },
    };
    for (const auto& move : setup)
        setPlainValue (processor->apvts, move.id, move.plainValue);

    // A move every 60 blocks gives 25 moves, so the 11 entries run through twice and three are
    // used again. CODEC_MODE alternates and PACKET_CONCEAL takes four values along the way.
    const ParameterMove moves[] = {
        { "PACKET_CONCEAL", 3.0f }, { "CODEC_MODE", 0.0f }, { "PACKET_CONCEAL", 1.0f }, { "CODEC_MODE", 1.0f },
        { "HARD_EDGES", 1.0f }, { "PACKET_CONCEAL", 0.0f }, { "CRUSH_RATE", 900.0f }, { "CODEC_MAINS", 1.0f },
        { "PACKET_CONCEAL", 2.0f }, { "CODEC_MIX", 30.0f }, { "CODEC_AGC", 0.0f },
    };

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (8);
    AllocationCounter::clear();

    for (int block = 0; block < 1500; ++block)
    {
        if (block % 60 == 5)
            setPlainValue (processor->apvts, moves[(size_t) (block / 60) % std::size (moves)].id,
                           moves[(size_t) (block / 60) % std::size (moves)].plainValue);

        const auto size = 1 + random.nextInt (256);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, size);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                view.setSample (channel, i, std::sin ((float) (block * 256 + i) * 0.05f) * 0.5f);

        // The last ten blocks of each hundred are bypassed, so block 100 is the first resume and
        // 1400 the last, 14 in all.
        const bool bypassed = block % 100 >= 90;
        // Declared after view, so it is destroyed first and only the process call falls inside it.
        AllocationCounter::Guard audioThread;
        if (bypassed)
            processor->processBlockBypassed (view, midi);
        else
            processor->processBlock (view, midi);
    }

    // Shows that GSM coder state exists. Without it, zero counts would say nothing about resetting
    // the coders on resume.
    EXPECT_GT (processor->codecStage.gsmStateBytes(), 0u);
    const auto counts = AllocationCounter::counted();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

TEST (RealtimeSafety, TheCounterSeesAllocationsAndLocks)
{
    AllocationCounter::clear();
    {
        // The vector and the lock are created after the guard, so both fall inside its scope. Only
        // a lower bound is checked below, since a library may allocate or lock more than once.
        AllocationCounter::Guard guard;
        std::vector<int> allocating (100);
        std::mutex mutex;
        std::lock_guard<std::mutex> lock (mutex);
        juce::ignoreUnused (allocating);
    }
    EXPECT_GE (AllocationCounter::counted().allocations, 1u);
    EXPECT_GE (AllocationCounter::counted().locks, 1u);
}
