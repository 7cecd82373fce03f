// The bundle against the engine it is built from, in one process: a program of its own, which
// neither exports its symbols (the loaded plug-in must bind only to its own copies of the engine and
// its page data) nor replaces the allocator.

#include <gtest/gtest.h>

#include "HostRender.h"
#include "PluginProcessor.h"

using namespace hosttest;

// The shipped bundle's engine is optimised across its files at link time; the test programs link the
// same engine without that step. Both must give the same bits, every stage and family sounding.
TEST (HostBundle, RendersBitForBitAsTheLinkedEngine)
{
    const std::pair<const char*, float> everything[] = {
        { "CLOCK_MODE", 1.0f }, { "CLOCK_FREE_RATE", 20.0f }, { "SEED", 4711.0f },
        { "TAPE_PROB", 100.0f }, { "TAPE_STOP_PROB", 50.0f }, { "TAPE_DROP", 50.0f }, { "TAPE_WOW", 100.0f },
        { "TAPE_HISS", 100.0f }, { "CD_PROB", 100.0f }, { "VINYL_PROB", 100.0f }, { "VINYL_WEAR", 100.0f },
        { "VINYL_WARP", 100.0f }, { "ROT_ENABLE", 1.0f }, { "ROT_PROB", 100.0f }, { "PACKET_ENABLE", 1.0f },
        { "PACKET_LOSS", 60.0f }, { "PACKET_COMFORT", 100.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f },
        { "CODEC_NOISE", 100.0f }, { "CRUSH_ENABLE", 1.0f }, { "CRUSH_BITS", 6.0f }, { "CRUSH_RATE", 4000.0f },
        { "CRUSH_JITTER", 100.0f }, { "CRUSH_ENV_AMT", 100.0f }, { "CRUSH_DITHER", 2.0f }, { "MIX", 80.0f },
    };

    // Both are prepared first and set afterwards, so that both ramp from the defaults alike.
    KestruneAudioProcessor linked;
    linked.setRateAndBufferSizeDetails (48000.0, 512);
    linked.prepareToPlay (48000.0, 512);
    for (const auto& [id, value] : everything)
    {
        auto* parameter = linked.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    auto hosted = load();
    ASSERT_NE (hosted, nullptr);
    for (auto* parameter : linked.getParameters())
        for (auto* hostedParameter : hosted->getParameters())
            if (hostedParameter->getName (100) == parameter->getName (100))
                hostedParameter->setValue (parameter->getValue());

    const auto input = noise (96000);
    const auto expected = render (linked, input, { 64, 512, 13 });
    const auto output = render (*hosted, input, { 64, 512, 13 });
    EXPECT_EQ (firstDifference (expected, output), -1);
    EXPECT_FALSE (identical (expected, input));
}
