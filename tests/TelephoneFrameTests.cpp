#include <gtest/gtest.h>

#include "AudioCompare.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

using namespace audiotest;

namespace
{
juce::AudioBuffer<float> render (KestruneAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start,
                                       std::min (blockSize, input.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    return output;
}

// A processor prepared with the media families off and the given plain values already set.
std::unique_ptr<KestruneAudioProcessor> lineOnlyProcessor (std::initializer_list<std::pair<const char*, float>> values)
{
    auto processor = std::make_unique<KestruneAudioProcessor>();
    for (const auto* id : { "TAPE_ENABLE", "CD_ENABLE", "VINYL_ENABLE" })
        setPlainValue (processor->apvts, id, 0.0f);
    for (const auto& [id, value] : values)
        setPlainValue (processor->apvts, id, value);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    return processor;
}
} // namespace

// The packet stage's model runs and lights bit 3 while PACKET_ENABLE is off; the output is
// untouched by it, and the codec is not told of its losses.
TEST (TelephoneFrame, LossModelRunsAndShowsActivityWhilePacketLossIsOff)
{
    auto lossy = lineOnlyProcessor ({ { "PACKET_LOSS", 100.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f } });
    auto clean = lineOnlyProcessor ({ { "PACKET_LOSS", 0.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f } });
    const auto input = noise (48000);

    // The first frame is always good; the boundary after its last sample may lose the next.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> first (2, 959);
    first.clear();
    lossy->processBlock (first, midi);
    EXPECT_EQ (lossy->activityMask.load() & 8, 0);
    clean->processBlock (first, midi);

    EXPECT_TRUE (identical (render (*lossy, input, 480), render (*clean, input, 480)));
    EXPECT_NE (lossy->activityMask.load() & 8, 0);
    EXPECT_EQ (clean->activityMask.load() & 8, 0);
}

// With PACKET_ENABLE on the GSM decoder repeats the last good frame; the lost frames are heard
// through the codec instead of the packet stage's silence.
TEST (TelephoneFrame, LostPacketsReachTheGsmDecoderOnlyWhilePacketLossIsOn)
{
    const auto input = noise (48000);
    auto on = lineOnlyProcessor ({ { "PACKET_ENABLE", 1.0f }, { "PACKET_LOSS", 100.0f }, { "PACKET_CONCEAL", 0.0f },
                                   { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f } });
    render (*on, input, 512);
    EXPECT_GT (on->codecStage.lostFrames, 0);

    auto off = lineOnlyProcessor ({ { "PACKET_LOSS", 100.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f } });
    render (*off, input, 512);
    EXPECT_EQ (off->codecStage.lostFrames, 0);
}

// Prepare follows the parameters: enables at their values at once, the crusher's rate and
// depth where they are set; the engine reset restores the same.
TEST (TelephoneFrame, PrepareAndResetStartEveryStageAtTheCurrentSettings)
{
    auto processor = lineOnlyProcessor ({ { "PACKET_ENABLE", 1.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f },
                                          { "CODEC_MIX", 50.0f }, { "CODEC_AGC", 20.0f }, { "CRUSH_ENABLE", 1.0f },
                                          { "CRUSH_RATE", 4000.0f }, { "CRUSH_BITS", 5.0f } });

    const auto check = [&processor] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (processor->packetLoss.enable.value, 1.0f);
        EXPECT_EQ (processor->codecStage.enable.value, 1.0f);
        EXPECT_EQ (processor->codecStage.modeRamp.value, 1.0f);
        EXPECT_FLOAT_EQ (processor->codecStage.mix.getCurrentValue(), 0.5f);
        EXPECT_FLOAT_EQ (processor->codecStage.agcAmount.getCurrentValue(), 0.2f);
        EXPECT_EQ (processor->crushRate.enable.value, 1.0f);
        EXPECT_EQ (processor->crushBits.enable.value, 1.0f);
        EXPECT_NEAR (processor->crushRate.rateHz.getCurrentValue(), 4000.0, 1.0);
        EXPECT_DOUBLE_EQ (processor->crushBits.bits.getCurrentValue(), 5.0);
        EXPECT_EQ (processor->packetLoss.frameSamples, 960);
        EXPECT_EQ (processor->codecStage.delaySamples, 960);
    };

    check ("after prepare");
    render (*processor, noise (5000), 512);
    setPlainValue (processor->apvts, "CRUSH_BITS", 9.0f);
    processor->reset();
    EXPECT_DOUBLE_EQ (processor->crushBits.bits.getCurrentValue(), 9.0);
    setPlainValue (processor->apvts, "CRUSH_BITS", 5.0f);
    processor->reset();
    check ("after reset");
    EXPECT_EQ (processor->codecStage.gsmPosition, 0);
    EXPECT_EQ (processor->packetLoss.framePosition, 0);
}

// After releaseResources without a new prepare, blocks still run and the GSM path is silent;
// the next prepare brings the coders back.
TEST (TelephoneFrame, ReleasedCodersLeaveTheGsmPathSilentUntilTheNextPrepare)
{
    auto processor = lineOnlyProcessor ({ { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f } });
    processor->releaseResources();
    EXPECT_EQ (processor->codecStage.gsmEncoder, nullptr);

    // Only the dry part's leak at full mix remains (cos of the single-precision pi/2, -147 dB).
    const auto output = render (*processor, noise (24000), 512);
    EXPECT_LT (output.getMagnitude (12000, 12000), 1.0e-7f);

    processor->prepareToPlay (48000.0, 512);
    EXPECT_NE (processor->codecStage.gsmDecoder, nullptr);
    EXPECT_GT (render (*processor, noise (24000), 512).getMagnitude (12000, 12000), 0.01f);
}

// The coded path is one GSM frame (960 samples at 48 kHz) late, like the dry path: a click
// comes out of the GSM path near sample 960 plus the filters' own delay, not a frame later.
TEST (TelephoneFrame, GsmPathIsOneCoderFrameLate)
{
    auto processor = lineOnlyProcessor ({ { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f }, { "CODEC_AGC", 0.0f } });
    auto input = silence (4800);
    for (int i = 0; i < 48; ++i)
        for (int channel = 0; channel < 2; ++channel)
            input.setSample (channel, 100 + i, std::sin (juce::MathConstants<float>::pi * (float) i / 12.0f) * 0.8f);

    const auto output = render (*processor, input, 512);
    int loudest = 0;
    for (int i = 0; i < output.getNumSamples(); ++i)
        if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, loudest)))
            loudest = i;

    EXPECT_GT (loudest, 100 + 960);
    EXPECT_LT (loudest, 100 + 960 + 60);
}

// With the wet path alone heard, bypass switched on and off leaves no gap: on resume the codec
// stage's own delay continues with the samples the bypass ring still owed, while both coders run.
TEST (TelephoneFrame, ResumeFromBypassContinuesThroughTheCodecDelay)
{
    for (const auto& [enable, mix] : { std::pair { 0.0f, 100.0f }, std::pair { 1.0f, 0.0f } })
    {
        auto processor = lineOnlyProcessor ({ { "CODEC_ENABLE", enable }, { "CODEC_MODE", 1.0f }, { "CODEC_MIX", mix } });
        const auto input = noise (30000);
        auto output = input;
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < input.getNumSamples(); start += 300, ++block)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (300, input.getNumSamples() - start));
            if ((block / 7) % 2 == 1)
                processor->processBlockBypassed (view, midi);
            else
                processor->processBlock (view, midi);
        }
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, 960), 0) << enable;
    }
}
