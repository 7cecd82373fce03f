#include <gtest/gtest.h>

#include "engine/CodecStage.h"
#include "engine/FloatBits.h"
#include "engine/PacketLossEngine.h"

#include <gsm.h>

#include <cstring>
#include <numeric>

namespace
{
constexpr double rate = 48000.0;
constexpr int frame = 960;

//==============================================================================
// A packet engine whose losses the test scripts frame by frame: the loss model stays in the good
// state and its loss probability is set to 1 or 0 just before each boundary.
class ScriptedPacketLoss : public testing::Test
{
protected:
    void prepare (int conceal, bool hardEdges, float comfort = 0.0f)
    {
        engine.prepare (rate, frame, true);
        engine.updateParameters (true, 20.0f, 30.0f, conceal, comfort, hardEdges);
        engine.pGoodToBad = 0.0;
    }

    // Runs whole frames of the input; lostFrames[k] decides whether frame k + 1 is lost.
    std::vector<float> run (const std::function<float (int)>& input, const std::vector<bool>& lostFrames)
    {
        std::vector<float> output;
        for (size_t k = 0; k < lostFrames.size(); ++k)
        {
            for (int p = 0; p < frame; ++p)
            {
                if (p == frame - 1)
                    engine.lossGood = lostFrames[k] ? 1.0 : 0.0;
                float l = input ((int) output.size()), r = l;
                engine.processSample (l, r, packetStream, comfortStream);
                output.push_back (l);
            }
        }
        return output;
    }

    PacketLossEngine engine;
    RandomStream packetStream { 21 }, comfortStream { 22 };
};

// Exactly periodic, so that the period and its multiples tie and the shortest must win.
float sineWithPeriod200 (int i)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (i % 200) / 200.0);
}

std::vector<std::array<unsigned char, 33>> codedFrames (CodecStage& stage, const std::vector<float>& input)
{
    std::vector<std::array<unsigned char, 33>> frames;
    for (const auto x : input)
    {
        float l = x, r = x;
        const auto before = stage.gsmPosition;
        stage.processSample (l, r, false);
        if (stage.gsmPosition == 0 && before == CodecStage::gsmFrameLength - 1)
            frames.push_back (stage.codedFrame);
    }
    return frames;
}

std::vector<float> speechLikeNoise (int count, int seed)
{
    std::vector<float> samples ((size_t) count);
    RandomStream random (seed);
    for (auto& s : samples)
        s = 0.6f * (random.nextFloat() * 2.0f - 1.0f);
    return samples;
}
} // namespace

//==============================================================================
TEST (PacketLossModel, StateProbabilitiesFollowLossAndBurstiness)
{
    struct Case { float loss, burst; double badToGood, goodToBad, lossBad, lossGood; };
    const Case cases[] = {
        { 20.0f, 30.0f, 1.0 / 3.1, 0.0756671, 0.6, 0.002 },
        { 0.0f, 30.0f, 1.0 / 3.1, 0.0, 0.5, 0.0 },
        { 100.0f, 0.0f, 1.0, 1.0, 1.0, 0.9 },
        { 100.0f, 100.0f, 0.125, 1.0, 1.0, 0.9 },
        { 0.0f, 100.0f, 0.125, 0.0, 0.5, 0.0 },
        { 87.5f, 0.0f, 1.0, 1.0, 0.9375, 0.00875 + 0.25 * (0.9 - 0.00875) },
    };

    for (const auto& c : cases)
    {
        PacketLossEngine engine;
        engine.updateParameters (true, c.loss, c.burst, 2, 0.0f, false);
        SCOPED_TRACE (c.loss);
        SCOPED_TRACE (c.burst);
        EXPECT_NEAR (engine.pBadToGood, c.badToGood, 1e-6);
        EXPECT_NEAR (engine.pGoodToBad, c.goodToBad, 1e-6);
        EXPECT_NEAR (engine.lossBad, c.lossBad, 1e-6);
        EXPECT_NEAR (engine.lossGood, c.lossGood, 1e-6);
    }
}

TEST (PacketLossModel, PrepareDerivesFrameFadeAndLagsFromTheRate)
{
    struct Case { double rate; int latency; int frame, fade, minLag, maxLag; };
    const Case cases[] = { { 48000.0, 960, 960, 144, 96, 720 }, { 44100.0, 882, 882, 132, 88, 661 },
                           { 8000.0, 160, 160, 24, 16, 120 }, { 192000.0, 3840, 3840, 576, 384, 2880 },
                           { 48000.0, 10, 16, 4, 96, 14 } };
    for (const auto& c : cases)
    {
        PacketLossEngine engine;
        engine.prepare (c.rate, c.latency, false);
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (engine.frameSamples, c.frame);
        EXPECT_EQ (engine.fadeSamples, c.fade);
        EXPECT_EQ (engine.minLag, c.minLag);
        EXPECT_EQ (engine.maxLag, c.maxLag);
        EXPECT_EQ (engine.frames[0].getNumSamples(), c.frame);
    }

    // Before any prepare the frames are already there, so a sample can be processed.
    PacketLossEngine unprepared;
    RandomStream a (1), b (2);
    float l = 0.5f, r = 0.5f;
    unprepared.processSample (l, r, a, b);
    EXPECT_EQ (unprepared.frames[1].getNumSamples(), 960);
}

// Long-run share of lost frames: 0.95 loss of the frames spend time in the bad state, where half
// and more are lost.
TEST (PacketLossModel, LongRunLossRateFollowsTheModel)
{
    PacketLossEngine engine;
    engine.prepare (8000.0, 16, false);
    engine.updateParameters (false, 20.0f, 30.0f, 2, 0.0f, false);
    RandomStream packet (5), comfort (6);
    int lostFrames = 0, badFrames = 0;
    constexpr int frames = 100000;

    for (int f = 0; f < frames; ++f)
        for (int p = 0; p < 16; ++p)
        {
            float l = 0.0f, r = 0.0f;
            engine.processSample (l, r, packet, comfort);
            if (p == 15)
            {
                lostFrames += engine.isLost() ? 1 : 0;
                badFrames += engine.isBad() ? 1 : 0;
            }
        }

    EXPECT_NEAR ((double) badFrames / frames, 0.19, 0.01);
    EXPECT_NEAR ((double) lostFrames / frames, 0.19 * 0.6 + 0.81 * 0.002, 0.01);
}

//==============================================================================
// Decay on a constant input without a period: the gain ramps across each lost frame from 1 to
// -6 dB, to -12 dB, to 0, and stays at 0; the first good frame is the input again.
TEST_F (ScriptedPacketLoss, DecayRampsTheRepeatedFrameDownFrameByFrame)
{
    prepare (PacketLossEngine::decay, true);
    const auto out = run ([] (int) { return 1.0f; }, { true, true, true, true, false, false });
    const std::pair<float, float> gains[] = { { 1.0f, 0.5011872f }, { 0.5011872f, 0.2511886f },
                                              { 0.2511886f, 0.0f }, { 0.0f, 0.0f } };

    EXPECT_EQ (out[frame - 1], 1.0f);
    for (int k = 0; k < 4; ++k)
    {
        const auto [start, end] = gains[k];
        for (const int p : { 0, 240, 480, 959 })
            EXPECT_NEAR (out[(size_t) ((k + 1) * frame + p)], start + (end - start) * (float) p / frame, 1e-6) << k << " " << p;
    }
    EXPECT_EQ (out[(size_t) (5 * frame)], 1.0f);
}

// Every concealment replaces the lost frame as heard, hard edges on.
TEST_F (ScriptedPacketLoss, EveryConcealmentModeReplacesTheLostFrame)
{
    const auto ramp = [] (int i) { return (float) (i % frame) / frame - 0.5f; };

    // Silence: zeros.
    prepare (PacketLossEngine::silence, true);
    auto out = run (ramp, { true, false, false });
    for (int p = 0; p < frame; ++p)
        ASSERT_EQ (out[(size_t) (frame + p)], 0.0f) << p;
    EXPECT_EQ (out[(size_t) (2 * frame + 5)], ramp (2 * frame + 5));

    // Repeat: the last good frame unchanged, once per lost frame.
    prepare (PacketLossEngine::repeat, true);
    out = run ([] (int i) { return (float) i * 1.0e-4f; }, { true, true, false });
    for (int p = 0; p < frame; p += 7)
    {
        ASSERT_EQ (out[(size_t) (frame + p)], (float) p * 1.0e-4f) << p;
        ASSERT_EQ (out[(size_t) (2 * frame + p)], (float) p * 1.0e-4f) << p;
    }

    // Substitute: the last pitch period of the good frame looped, each repetition 1 dB lower.
    prepare (PacketLossEngine::substitute, true);
    out = run (sineWithPeriod200, { true, false });
    EXPECT_EQ (engine.mode, PacketLossEngine::substitute);
    ASSERT_EQ (engine.periodSamples, 200);
    EXPECT_EQ (engine.crossfadeSamples, 48);
    const auto base = frame - 200;
    for (int q = 0; q < 152; q += 9)
        ASSERT_FLOAT_EQ (out[(size_t) (frame + q)], sineWithPeriod200 (base + q)) << q;
    // The second repetition starts after the crossfade samples at 0.89125097.
    for (int q = 48; q < 152; q += 9)
        ASSERT_NEAR (out[(size_t) (frame + 200 + q - 48)], 0.89125097f * sineWithPeriod200 (base + q), 1e-6) << q;

    // Decay with a period loops it at the decaying gain.
    prepare (PacketLossEngine::decay, true);
    out = run (sineWithPeriod200, { true, false });
    EXPECT_TRUE (engine.periodic);
    EXPECT_NEAR (out[(size_t) (frame + 100)], sineWithPeriod200 (base + 100) * (1.0f - 0.4988128f * 100.0f / frame), 1e-6);

    // Substitute after a silent frame finds no period and decays instead.
    prepare (PacketLossEngine::substitute, true);
    out = run ([] (int) { return 0.0f; }, { true, false });
    EXPECT_EQ (engine.mode, PacketLossEngine::decay);
    EXPECT_FALSE (engine.periodic);
}

// Without hard edges the loss fades in over 144 samples and back out at the first good frame,
// where the concealment stays at the gain it had reached.
TEST_F (ScriptedPacketLoss, TransitionsCrossfadeUnlessHardEdges)
{
    prepare (PacketLossEngine::silence, false);
    auto out = run ([] (int) { return 1.0f; }, { true, false, false });
    EXPECT_FLOAT_EQ (out[(size_t) frame], 1.0f);                  // t = 0: all input
    EXPECT_FLOAT_EQ (out[(size_t) frame + 72], 0.5f);             // halfway: t = 72/144
    EXPECT_EQ (out[(size_t) frame + 144], 0.0f);
    EXPECT_FLOAT_EQ (out[(size_t) (2 * frame + 36)], 0.25f);      // back out: t = 36/144
    EXPECT_EQ (out[(size_t) (2 * frame + 144)], 1.0f);

    prepare (PacketLossEngine::decay, false);
    out = run ([] (int) { return 1.0f; }, { true, false, false });
    EXPECT_NEAR (out[(size_t) (2 * frame + 72)], 0.5f * 0.5011872f + 0.5f, 1e-6);
}

// From the third lost frame on a comfort noise fades in at -30 dB under the level heard before
// the loss (PACKET_COMFORT 100); never in the first two frames.
TEST_F (ScriptedPacketLoss, ComfortNoiseSitsThirtyDecibelsUnderTheSignalBeforeTheLoss)
{
    prepare (PacketLossEngine::silence, true, 100.0f);
    RandomStream signal (8);
    std::vector<float> input (48000 * 3);
    for (auto& s : input)
        s = 0.5f * (signal.nextFloat() * 2.0f - 1.0f);

    std::vector<bool> losses (100, false);
    for (size_t k = 49; k < 99; ++k)
        losses[k] = true; // frames 50 .. 99 lost

    const auto out = run ([&] (int i) { return input[(size_t) i % input.size()]; }, losses);

    for (int i = 50 * frame; i < 52 * frame; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);

    double sum = 0.0;
    const int from = 55 * frame, to = 99 * frame;
    for (int i = from; i < to; ++i)
        sum += (double) out[(size_t) i] * out[(size_t) i];

    const auto signalRms = 0.5 / std::sqrt (3.0);
    EXPECT_NEAR (std::sqrt (sum / (to - from)) / signalRms, 0.0316228, 0.0316228 * 0.15);
}

//==============================================================================
// The pitch search sums many lags side by side in the widest registers the processor has; every
// lag's mean difference must be the one the form every processor runs gives, to the last bit, or
// the chosen period (and so the output) would depend on the machine.
TEST (PacketPitchSearch, EveryFormOfTheSearchGivesTheSameDifferences)
{
    const std::function<float (int, RandomStream&)> signals[] = {
        [] (int i, RandomStream& r) { return 0.6f * (float) std::sin (0.0283 * i) + 0.2f * (r.nextFloat() - 0.5f); },
        [] (int, RandomStream& r) { return 2.0f * r.nextFloat() - 1.0f; },
        [] (int i, RandomStream& r) { return (i % 97 < 3 ? 1.0e4f : 1.0e-6f) * (r.nextFloat() - 0.5f); },
        [] (int, RandomStream&) { return 0.0f; },
    };

    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (size_t s = 0; s < std::size (signals); ++s)
        {
            PacketLossEngine engine;
            engine.prepare (sampleRate, (int) std::ceil (0.02 * sampleRate), true);
            RandomStream random (31 + (int) s);
            auto& previous = engine.frames[engine.previousFrame];

            for (int i = 0; i < engine.frameSamples; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    previous.setSample (channel, i, signals[s] (i + 7 * channel, random));

            const auto wide = engine.lagDifferences (true);
            const auto common = engine.lagDifferences (false);

            ASSERT_EQ (wide.size(), (size_t) ((engine.maxLag - engine.minLag) / 2 + 1)) << sampleRate;
            ASSERT_EQ (wide.size(), common.size()) << sampleRate;
            EXPECT_EQ (std::memcmp (wide.data(), common.data(), wide.size() * sizeof (double)), 0)
                << "signal " << s << " at " << sampleRate << " Hz";
        }
    }
}

TEST (MuLawCoder, CodesAndDecodedValuesFollowTheReferenceCoder)
{
    struct Case { int sample; unsigned char code; float decoded; };
    const Case cases[] = {
        { 0, 0xFF, 0.0f },           { -1, 0x7E, -8.0f / 32768.0f },  { 100, 0xF2, 104.0f / 32768.0f },
        { 1000, 0xCE, 988.0f / 32768.0f }, { 32767, 0x80, 0.9803467f }, { -32768, 0x00, -0.9803467f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (CodecStage::muLawEncode (c.sample), c.code) << c.sample;
        EXPECT_FLOAT_EQ (CodecStage::muLawDecode (c.code), c.decoded) << c.sample;
    }

    EXPECT_NEAR (CodecStage::muLawDecode (0x7E), -0.00024414f, 1e-8f);
    EXPECT_EQ (CodecStage::muLawDecode (0x7F), 0.0f);
    EXPECT_EQ (CodecStage::muLawDecode (0xFF), 0.0f);

    // Every 16-bit sample against the reference coder's own segment search.
    for (int sample = -32768; sample <= 32767; ++sample)
    {
        static constexpr int segmentEnds[] = { 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF };
        const auto v = sample >> 2;
        const auto mask = v >= 0 ? 0xFF : 0x7F;
        const auto magnitude = std::min (v >= 0 ? v : -v, 8159) + 33;
        int segment = 0;
        while (segment < 8 && segmentEnds[segment] < magnitude)
            ++segment;
        const auto reference = segment == 8 ? 0x7F ^ mask : ((segment << 4) | ((magnitude >> (segment + 1)) & 0x0F)) ^ mask;
        ASSERT_EQ (CodecStage::muLawEncode (sample), reference) << sample;
    }

    // Every code's decoded value codes back to the same code (0x7F is the second zero).
    for (int code = 0; code < 256; ++code)
    {
        const auto back = CodecStage::muLawEncode (CodecStage::muLawInput (CodecStage::muLawDecode ((unsigned char) code)));
        EXPECT_EQ (back, code == 0x7F ? 0xFF : code) << code;
    }
}

TEST (MuLawCoder, HalvesRoundUpAndInputsClampToFullScale)
{
    const std::pair<double, int> rounding[] = { { 2.5, 3 }, { -2.5, -2 }, { 0.5, 1 }, { -0.5, 0 }, { 2.49, 2 }, { -2.51, -3 } };
    for (const auto& [value, expected] : rounding)
        EXPECT_EQ (CodecStage::roundHalfUp (value), expected) << value;

    EXPECT_EQ (CodecStage::muLawInput (2.5f / 32768.0f), 3);
    EXPECT_EQ (CodecStage::muLawInput (1.0f), 32767);
    EXPECT_EQ (CodecStage::muLawInput (-3.0f), -32768);

    const std::pair<float, short> words[] = { { 1.0f, 32760 }, { 7.0f, 32760 }, { -1.0f, -32760 }, { -2.0f, -32760 },
                                            { 0.5f / 4096.0f, 8 }, { -0.5f / 4096.0f, 0 }, { 0.25f, 8192 } };
    for (const auto& [held, word] : words)
        EXPECT_EQ (CodecStage::gsmInputWord (held), word) << held;
}

//==============================================================================
TEST (CodecFilters, EveryFilterIsStableAtEveryRate)
{
    // Below 7.6 kHz the corners are held at 0.45 of the rate; 768 kHz is the highest rate run.
    for (const double sampleRate : { 1000.0, 4000.0, 6000.0, 6800.0, 7000.0, 8000.0, 11025.0, 44100.0, 48000.0,
                                     96000.0, 192000.0, 768000.0 })
    {
        CodecStage stage;
        stage.prepare (sampleRate, (int) std::ceil (0.02 * sampleRate), true, false, 1.0f, 1.0f);
        for (auto* filter : { &stage.highPass1, &stage.highPass2, &stage.lowPass1, &stage.lowPass2,
                              &stage.postLowPass1, &stage.postLowPass2 })
        {
            const auto* c = filter->coefficients->getRawCoefficients();
            const auto a1 = c[3], a2 = c[4];
            EXPECT_LT (std::abs (a2), 1.0f) << sampleRate;
            EXPECT_LT (std::abs (a1), 1.0f + a2) << sampleRate;
        }
        EXPECT_DOUBLE_EQ (stage.decimationStep, std::min (8000.0 / sampleRate, 0.5));
    }
}

// At 48 kHz after a reset the coder ticks first at the seventh sample and then every sixth.
TEST (CodecStageTest, TicksComeAtEightKilohertz)
{
    CodecStage stage;
    stage.prepare (rate, 960, true, false, 1.0f, 0.0f);
    std::vector<int> ticks;
    for (int i = 0; i < 100; ++i)
    {
        const auto before = stage.decimator.phase;
        float l = 0.0f, r = 0.0f;
        stage.processSample (l, r, false);
        if (stage.decimator.phase < before)
            ticks.push_back (i);
    }
    ASSERT_GE (ticks.size(), 3u);
    EXPECT_EQ (ticks[0], 6);
    EXPECT_EQ (ticks[1], 12);
    EXPECT_EQ (ticks[2], 18);
}

// Where the coder frame boundaries fall against the packet frames (20 ms, L samples): on the
// first sample of each packet frame at 48 and 192 kHz, on the last sample of the frame before at
// 44.1 and 96 kHz; below 16 kHz the coders run at half the rate, so a GSM frame spans two packet
// frames (320 samples at 8 kHz, twice the latency).
TEST (CodecStageTest, GsmFramesAgainstPacketFramesAtEachRate)
{
    struct Case { double rate; int period; int firstBoundary; };
    const Case cases[] = { { 48000.0, 960, 960 }, { 192000.0, 3840, 3840 }, { 44100.0, 882, 881 },
                           { 96000.0, 1920, 1919 }, { 8000.0, 320, 319 } };

    for (const auto& c : cases)
    {
        const auto latency = (int) std::ceil (0.02 * c.rate);
        CodecStage stage;
        stage.prepare (c.rate, latency, true, true, 1.0f, 1.0f);
        std::vector<int> boundaries;
        for (int i = 0; i < (int) c.rate * 20; ++i)
        {
            const auto before = stage.gsmPosition;
            float l = 0.0f, r = 0.0f;
            stage.processSample (l, r, false);
            if (stage.gsmPosition == 0 && before != 0)
                boundaries.push_back (i);
        }

        SCOPED_TRACE (c.rate);
        ASSERT_FALSE (boundaries.empty());
        EXPECT_EQ (boundaries.front(), c.firstBoundary);
        for (size_t k = 0; k < boundaries.size(); ++k)
            ASSERT_EQ (boundaries[k], c.firstBoundary + (int) k * c.period) << k;
    }
}

TEST (CodecStageTest, OffAndMixZeroGiveTheInputDelayedExactly)
{
    for (const auto& [enabled, mix] : { std::pair { false, 1.0f }, std::pair { true, 0.0f } })
    {
        CodecStage stage;
        stage.prepare (rate, 960, enabled, true, mix, 1.0f);
        const auto input = speechLikeNoise (5000, 3);
        for (int i = 0; i < 5000; ++i)
        {
            float l = input[(size_t) i], r = -input[(size_t) i];
            stage.processSample (l, r, false);
            const auto expected = i >= 960 ? input[(size_t) i - 960] : 0.0f;
            ASSERT_EQ (l, expected) << i;
            ASSERT_EQ (r, -expected) << i;
        }
    }
}

TEST (CodecStageTest, HalfMixGivesEqualPowerGains)
{
    const auto t = 0.5f * 1.5707964f;
    EXPECT_FLOAT_EQ (std::sin (t), 0.7071068f);
    EXPECT_FLOAT_EQ (std::cos (t), 0.7071068f);

    // Half mix: both the coded part (the full mix's output) and the delayed input at 0.7071068.
    CodecStage half, full;
    half.prepare (rate, 960, true, false, 0.5f, 0.0f);
    full.prepare (rate, 960, true, false, 1.0f, 0.0f);
    const auto input = speechLikeNoise (4000, 13);

    for (int i = 0; i < 4000; ++i)
    {
        float l = input[(size_t) i], r = l, wl = l, wr = l;
        half.processSample (l, r, false);
        full.processSample (wl, wr, false);
        const auto dry = i >= 960 ? input[(size_t) i - 960] : 0.0f;
        ASSERT_NEAR (l, 0.7071068f * (wl + dry), 1e-5f) << i;
    }
}

//==============================================================================
// The reset must not allocate, so it copies a state kept untouched since prepare over each live
// coder: the copy must cover the library's whole state record (760 bytes in Debian's 1.0.22 on
// a 64-bit machine), and coders reset that way must code exactly as newly created ones.
TEST (GsmCoderState, TheRestoredSizeCoversTheLibrarysStateRecord)
{
    CodecStage stage;
    EXPECT_EQ (stage.gsmStateBytes(), 0u);
    stage.prepare (rate, 960, true, true, 1.0f, 1.0f);
    ASSERT_NE (stage.gsmEncoder, nullptr);
    ASSERT_NE (stage.gsmDecoder, nullptr);

#if GSM_MAJOR == 1 && GSM_MINOR == 0 && GSM_PATCHLEVEL == 22 && defined (__LP64__)
    EXPECT_GE (stage.gsmStateBytes(), 760u);
#endif

    // Coding dirties both states; the reset gives back exactly what gsm_create makes.
    gsm fresh = gsm_create();
    codedFrames (stage, speechLikeNoise (48000, 4));
    const auto bytes = stage.gsmStateBytes();
    EXPECT_NE (std::memcmp (stage.gsmEncoder, fresh, bytes), 0);
    EXPECT_NE (std::memcmp (stage.gsmDecoder, fresh, bytes), 0);

    stage.reset (true, true, 1.0f, 1.0f);
    EXPECT_EQ (std::memcmp (stage.gsmEncoder, fresh, bytes), 0);
    EXPECT_EQ (std::memcmp (stage.gsmDecoder, fresh, bytes), 0);
    gsm_destroy (fresh);
}

TEST (GsmCoderState, FramesCodedAfterAResetEqualThoseOfFreshCoders)
{
    const auto signal = speechLikeNoise (48000, 9);

    CodecStage used;
    used.prepare (rate, 960, true, true, 1.0f, 1.0f);
    codedFrames (used, speechLikeNoise (48000 * 2, 10));
    used.reset (true, true, 1.0f, 1.0f);

    CodecStage fresh;
    fresh.prepare (rate, 960, true, true, 1.0f, 1.0f);

    const auto afterReset = codedFrames (used, signal);
    const auto fromFresh = codedFrames (fresh, signal);
    ASSERT_EQ (afterReset.size(), 49u);
    EXPECT_TRUE (afterReset == fromFresh);

    // The whole stage's output after the reset matches a fresh one, bit for bit.
    used.reset (true, true, 1.0f, 1.0f);
    fresh.reset (true, true, 1.0f, 1.0f);
    for (const auto x : signal)
    {
        float a = x, b = x, c = x, d = x;
        used.processSample (a, b, false);
        fresh.processSample (c, d, false);
        ASSERT_EQ (a, c);
    }
}

// The run form is the one-sample form over a run: the same samples through GSM and mu-law, a
// mix and a levelling that move mid-run, lost frames and the enable switching, in runs of several
// lengths.
TEST (CodecStageRuns, GiveTheSamplesOfOneSampleAtATime)
{
    const auto signal = speechLikeNoise (48000, 21);
    constexpr int longestRun = 160;

    for (const auto gsmSelected : { true, false })
    {
        SCOPED_TRACE (gsmSelected ? "GSM" : "mu-law");
        CodecStage single, run;
        single.prepare (rate, 960, true, gsmSelected, 1.0f, 1.0f);
        run.prepare (rate, 960, true, gsmSelected, 1.0f, 1.0f);
        CodecStage::RunBuffers buffers;
        buffers.setSize (longestRun);

        size_t position = 0;
        int runIndex = 0;

        while (position + longestRun <= signal.size())
        {
            const int lengths[] = { 1, 64, 13, longestRun, 37 };
            const auto length = lengths[runIndex % 5];
            const auto enabled = runIndex % 7 != 3;
            const auto mixAmount = runIndex % 4 == 1 ? 55.0f : 100.0f;
            const auto agc = runIndex % 3 == 2 ? 30.0f : 100.0f;
            single.updateParameters (enabled, gsmSelected ? 1 : 0, mixAmount, agc);
            run.updateParameters (enabled, gsmSelected ? 1 : 0, mixAmount, agc);

            std::vector<float> left ((size_t) length), right ((size_t) length);
            std::vector<char> lost ((size_t) length);
            for (size_t i = 0; i < (size_t) length; ++i)
            {
                left[i] = signal[position + i];
                right[i] = 0.5f * signal[position + i];
                lost[i] = (position + i) / 960 % 5 == 2;
            }

            auto expectedLeft = left, expectedRight = right;
            for (size_t i = 0; i < (size_t) length; ++i)
                single.processSample (expectedLeft[i], expectedRight[i], lost[i] != 0);

            run.processRun (left.data(), right.data(), lost.data(), length, buffers);

            for (size_t i = 0; i < (size_t) length; ++i)
            {
                ASSERT_EQ (floatBits (left[i]), floatBits (expectedLeft[i])) << "sample " << position + i;
                ASSERT_EQ (floatBits (right[i]), floatBits (expectedRight[i])) << "sample " << position + i;
            }

            position += (size_t) length;
            ++runIndex;
        }
    }
}

// A loss repeats the last good frame: at full gain at the first boundary, 3 dB lower at each
// further one; from the 16th boundary in a row the GSM path is silent.
TEST (GsmCoderState, LostFramesRepeatTheLastGoodFrameWithFallingGain)
{
    CodecStage stage;
    stage.prepare (rate, 960, true, true, 1.0f, 0.0f);
    const auto input = speechLikeNoise (960 * 3, 11);
    for (const auto x : input)
    {
        float l = x, r = x;
        stage.processSample (l, r, false);
    }
    ASSERT_TRUE (stage.hasLastGoodFrame);

    std::vector<float> gainEnds;
    for (int i = 0; i < 960 * 18; ++i)
    {
        float l = input[(size_t) i % input.size()], r = l;
        const auto before = stage.lostFrames;
        stage.processSample (l, r, true);
        if (stage.lostFrames != before)
            gainEnds.push_back (stage.gainEnd);
    }

    ASSERT_GE (gainEnds.size(), 16u);
    EXPECT_EQ (gainEnds[0], 1.0f);
    EXPECT_FLOAT_EQ (gainEnds[1], 0.70794576f);
    EXPECT_FLOAT_EQ (gainEnds[2], 0.70794576f * 0.70794576f);
    EXPECT_EQ (gainEnds[15], 0.0f);
    EXPECT_TRUE (std::all_of (stage.gsmDecoded.begin(), stage.gsmDecoded.end(), [] (short s) { return s == 0; }));

    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 960; ++i)
        stage.processSample (l, r, false);
    EXPECT_EQ (stage.lostFrames, 0);
    EXPECT_EQ (stage.gainEnd, 1.0f);
}

// Before any prepare the stage already runs at 48 kHz with a one-sample dry delay; the GSM path
// is silent without coder states.
TEST (GsmCoderState, AnUnpreparedStageRunsWithSilentGsm)
{
    CodecStage stage;
    stage.enable.setImmediately (rate, true);
    stage.modeRamp.setImmediately (rate, true);
    stage.mix.setCurrentAndTargetValue (0.0f);
    float l = 0.5f, r = -0.5f;
    stage.processSample (l, r, false);
    EXPECT_EQ (l, 0.0f);
    l = 0.25f;
    stage.processSample (l, r, true);
    EXPECT_EQ (l, 0.5f);

    stage.mix.setCurrentAndTargetValue (1.0f);
    for (int i = 0; i < 4000; ++i)
    {
        float a = 0.3f, b = 0.3f;
        stage.processSample (a, b, false);
        ASSERT_NEAR (a, 0.0f, 1e-6f) << i;
    }
}

// After release (and before any prepare) the GSM path is silent; everything else runs on.
TEST (GsmCoderState, WithoutCoderStatesTheGsmPathIsSilent)
{
    CodecStage stage;
    stage.prepare (rate, 960, true, true, 1.0f, 0.0f);
    stage.releaseCoders();
    EXPECT_EQ (stage.gsmEncoder, nullptr);
    stage.reset (true, true, 1.0f, 0.0f);

    const auto input = speechLikeNoise (48000, 12);
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = input[i];
        stage.processSample (l, r, false);
        ASSERT_TRUE (std::isfinite (l));
        if (i > 2000)
        {
            ASSERT_NEAR (l, 0.0f, 1e-6f) << i;
        }
    }
}

//==============================================================================
// A level that leaves the float range (or is not a number) restarts the comfort trackers: from
// the next sample on they follow the signal exactly as fresh ones do.
TEST (ComfortNoiseTrackers, TrackersThatMeetANonFiniteLevelStartAgainFromSilence)
{
    const float cases[] = { 3.0e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (const auto hostile : cases)
    {
        SCOPED_TRACE (hostile);
        ComfortNoise comfort, fresh;
        comfort.prepare (rate);
        fresh.prepare (rate);

        comfort.track (hostile, hostile);
        EXPECT_EQ (comfort.meanSquare, 0.0f);
        EXPECT_EQ (comfort.lowState, 0.0f);

        const auto input = speechLikeNoise (3000, 5);
        for (const auto x : input)
        {
            comfort.track (x, -0.5f * x);
            fresh.track (x, -0.5f * x);
        }
        EXPECT_EQ (comfort.meanSquare, fresh.meanSquare);
        EXPECT_EQ (comfort.lowMeanSquare, fresh.lowMeanSquare);
        EXPECT_EQ (comfort.highMeanSquare, fresh.highMeanSquare);
        EXPECT_EQ (comfort.lowState, fresh.lowState);
    }
}

// A sample that drives the band filters out of the finite range restarts them: the coded path
// goes on exactly as if the sample had been silence. Only the dry path, one delay later, still
// carries the sample itself.
TEST (CodecStageTest, BandFiltersThatLeaveTheFiniteRangeStartAgainFromSilence)
{
    const float cases[] = { 3.0e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (const auto* mode : { "mu-law", "GSM" })
        for (const auto hostile : cases)
        {
            SCOPED_TRACE (mode);
            SCOPED_TRACE (hostile);
            const auto gsmSelected = std::string (mode) == "GSM";
            CodecStage stage, reference;
            stage.prepare (rate, 960, true, gsmSelected, 1.0f, 1.0f);
            reference.prepare (rate, 960, true, gsmSelected, 1.0f, 1.0f);

            const auto input = speechLikeNoise (6000, 9);
            for (int i = 0; i < 6000; ++i)
            {
                const auto x = input[(size_t) i];
                float l = i == 0 ? hostile : x, r = l, rl = i == 0 ? 0.0f : x, rr = rl;
                stage.processSample (l, r, false);
                reference.processSample (rl, rr, false);
                if (i == 960)
                    continue;
                ASSERT_EQ (l, rl) << i;
                ASSERT_EQ (r, rr) << i;
            }
        }
}
