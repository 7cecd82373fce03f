#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

namespace
{
struct ParameterMove
{
    const char* id;
    float plainValue;
};
} // namespace

// Blocks are processed while bypass toggles, SEED changes and parameters move, as a host would
// do it; the audio thread's calls must neither allocate nor lock.
TEST (RealtimeSafety, ProcessingNeverAllocatesOrLocks)
{
    auto processor = makePreparedProcessor (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);

    const ParameterMove moves[] = {
        { "SEED", 12.0f }, { "MIX", 40.0f }, { "TAPE_WOW", 100.0f }, { "TAPE_HISS", 80.0f },
        { "CLOCK_MODE", 1.0f }, { "CLOCK_FREE_RATE", 20.0f }, { "TAPE_ENABLE", 0.0f },
        { "HARD_EDGES", 1.0f }, { "TAPE_PROB", 100.0f }, { "TAPE_DROP", 100.0f }, { "SEED", 9999.0f },
    };

    // Every event family on and firing often, so that the scheduler and every event it starts run
    // under the counter.
    for (const auto& setting : { ParameterMove { "ROT_ENABLE", 1.0f }, ParameterMove { "ROT_PROB", 100.0f },
                                 ParameterMove { "CD_PROB", 100.0f }, ParameterMove { "VINYL_PROB", 100.0f },
                                 ParameterMove { "CD_SEVERITY", 0.9f }, ParameterMove { "CLOCK_MODE", 1.0f },
                                 ParameterMove { "CLOCK_FREE_RATE", 15.0f } })
        setPlainValue (processor->apvts, setting.id, setting.plainValue);

    AllocationCounter::clear();

    for (int block = 0; block < 600; ++block)
    {
        if (block % 50 == 7)
        {
            const auto& move = moves[(size_t) (block / 50) % std::size (moves)];
            setPlainValue (processor->apvts, move.id, move.plainValue);
        }

        const auto size = 1 + random.nextInt (512);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, size);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                view.setSample (channel, i, random.nextFloat() - 0.5f);

        const bool bypassed = (block / 13) % 3 == 1;
        {
            AllocationCounter::Guard audioThread;
            if (bypassed)
                processor->processBlockBypassed (view, midi);
            else
                processor->processBlock (view, midi);
        }
    }

    // Oversized blocks are sliced without allocating either.
    juce::AudioBuffer<float> large (2, 3000);
    large.clear();
    {
        AllocationCounter::Guard audioThread;
        processor->processBlock (large, midi);
    }

    const auto counts = AllocationCounter::counted();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

TEST (RealtimeSafety, TheCounterSeesAllocationsAndLocks)
{
    AllocationCounter::clear();
    {
        AllocationCounter::Guard guard;
        std::vector<int> allocating (100);
        std::mutex mutex;
        std::lock_guard<std::mutex> lock (mutex);
        juce::ignoreUnused (allocating);
    }
    EXPECT_GE (AllocationCounter::counted().allocations, 1u);
    EXPECT_GE (AllocationCounter::counted().locks, 1u);
}
