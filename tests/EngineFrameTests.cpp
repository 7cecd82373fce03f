/*
 * Runs whole blocks through the processor and compares the output, sample for sample, with an
 * expected signal, which in most tests is the input delayed by the latency. A helper cuts a buffer
 * into blocks and sends each one down the normal or the bypass path, so block size and bypass
 * switching can vary while the expectation stays the same. Processor state such as clock phase,
 * delay contents and random numbers carries over from block to block, so a comparison needs a
 * fresh instance or a reset. Setup always ends in prepareToPlay before audio is rendered, except
 * where unprepared behaviour is the subject.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "AudioCompare.h"
#include "engine/RingDelay.h"
#include "TestSupport.h"

using namespace audiotest;

namespace
{
// Runs input through the processor in blocks; bypassed(blockIndex) picks the bypass path.
juce::AudioBuffer<float> render (KestruneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 const std::vector<int>& blockSizes,
                                 const std::function<bool (int)>& bypassed = [] (int) { return false; })
{
    // The copy is processed in place: each view below points into its memory, so a block's result
    // is already in position when the call returns and the caller's input stays untouched.
    auto output = input;
    juce::MidiBuffer midi;
    int start = 0;
    // Sizes are reused in a cycle, so { 512, 100 } gives 512, 100, 512 and so on. The list must
    // not be empty, since its size is the divisor, and sizes must be positive, or start would
    // never reach the end.
    for (int block = 0; start < input.getNumSamples(); ++block)
    {
        // The last block is cut to what is left: 20000 samples in blocks of 512 give 39 full
        // blocks and one of 32.
        const auto size = std::min (blockSizes[(size_t) block % blockSizes.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        if (bypassed (block))
            processor.processBlockBypassed (view, midi);
        else
            processor.processBlock (view, midi);
        start += size;
    }
    return output;
}

} // namespace

TEST (EngineFrame, LatencyIsTwentyMillisecondsRoundedUp)
{
    // 20 ms is a whole number of samples at each of these rates, so the table also shows that
    // rounding up does not add a sample to an exact result.
    const std::pair<double, int> cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 88200.0, 1764 },
                                             { 96000.0, 1920 }, { 192000.0, 3840 }, { 22050.0, 441 } };
    for (const auto& [rate, latency] : cases)
    {
        auto processor = makePreparedProcessor (rate, 256);
        EXPECT_EQ (processor->getLatencySamples(), latency) << rate;
        // The processor's own copy must agree with the figure the host is told, or the host would
        // compensate for a different delay from the one applied.
        EXPECT_EQ (processor->latencySamples, latency) << rate;
    }
}

TEST (EngineFrame, WithoutEventsTheOutputIsTheInputDelayedByTheLatency)
{
    auto processor = makePreparedProcessor (48000.0, 512);
    // Kept short so that the default clock does not tick within it; an event could rightly make
    // the output differ from a plain delay.
    const auto input = noise (20000);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*processor, input, { 512 }), 960), 0);
}

TEST (EngineFrame, DryPathAloneIsTheDelayedInputAfterTheMixerGlide)
{
    // At 480 kHz the latency is 9600 samples, which a delay limited to 8192 could not hold.
    for (const double rate : { 44100.0, 96000.0, 480000.0 }) // 480 kHz needs more than the mixer's default 8192
    {
        auto processor = std::make_unique<KestruneAudioProcessor>();
        // With MIX at 0 the wet path is out of the output, so an error here can only come from the
        // dry delay or the mixer.
        setPlainValue (processor->apvts, "MIX", 0.0f);
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
        const auto latency = (int) std::ceil (0.02 * rate);
        // The length grows with the rate so that enough remains to compare once the glide is over:
        // at 96 kHz it is 11520 samples, of which the first 4801 are passed over.
        const auto input = noise (3 * latency + (int) (0.06 * rate));
        const auto output = render (*processor, input, { 512, 100 });
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, latency, (int) (0.05 * rate) + 1), 0) << rate;
    }
}

namespace
{
// Builds a processor whose output depends strongly on clock phase and random numbers, so that any
// slip in either shows. The free clock needs no play head and ticks every 2400 samples at 20 Hz
// and 48 kHz, while the fixed seed makes two instances comparable. Parameters are set before
// prepareToPlay, so processing starts from them. The caller owns the result.
std::unique_ptr<KestruneAudioProcessor> busyProcessor (int preparedBlockSize)
{
    auto processor = std::make_unique<KestruneAudioProcessor>();
    setPlainValue (processor->apvts, "CLOCK_MODE", 1.0f);
    setPlainValue (processor->apvts, "CLOCK_FREE_RATE", 20.0f);
    setPlainValue (processor->apvts, "TAPE_HISS", 100.0f);
    setPlainValue (processor->apvts, "TAPE_WOW", 100.0f);
    setPlainValue (processor->apvts, "SEED", 77.0f);
    processor->setRateAndBufferSizeDetails (48000.0, preparedBlockSize);
    processor->prepareToPlay (48000.0, preparedBlockSize);
    return processor;
}

} // namespace

TEST (EngineFrame, BlocksLongerThanPreparedRunInSlicesWithTheSameResult)
{
    const auto input = noise (30000);
    auto reference = busyProcessor (64);
    auto oversized = busyProcessor (64);
    // 1000 samples are 15 times 64 and 40 more, and the 7 shifts the later blocks against the
    // 64-sample grid, so the cuts fall in different places in the two runs.
    EXPECT_TRUE (identical (render (*reference, input, { 64 }), render (*oversized, input, { 1000, 7, 4096 })));
}

TEST (EngineFrame, SameSeedSameOutputAcrossBlockSizesInFreeMode)
{
    const auto input = noise (40000);
    auto a = busyProcessor (512);
    auto b = busyProcessor (512);
    const auto first = render (*a, input, { 512 });
    // These sizes add up to 644 a cycle, so ticks 2400 samples apart land at other offsets within
    // their blocks than in the first run.
    EXPECT_TRUE (identical (first, render (*b, input, { 32, 100, 511, 1 })));

    // Without a new prepare, reset alone has to bring back the clock phase, the random sequence
    // and the delay contents, or the second run would part from the first.
    a->reset();
    EXPECT_TRUE (identical (first, render (*a, input, { 64 })));
}

// The delays of the dry paths move whole runs at a time; every run must leave the output and
// the ring exactly as the sample-by-sample exchange does, across the ring's end, in runs longer
// than the ring and in place.
TEST (EngineFrame, RingDelayMatchesTheSampleBySampleExchange)
{
    struct Case { int length, startIndex, numSamples; };
    // { 3, 2, 7 } starts in the last slot and goes round the ring more than twice. { 7, 4, 3 }
    // stops exactly at the end, where the index must come back as 0 and not 7. { 5, 1, 0 } is an
    // empty run that must leave ring and index alone.
    const Case cases[] = { { 1, 0, 5 }, { 3, 2, 1 }, { 3, 2, 7 }, { 7, 0, 7 }, { 7, 4, 3 }, { 7, 6, 20 }, { 5, 1, 0 } };

    for (const auto& c : cases)
    {
        for (const bool inPlace : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "length " << c.length << ", start " << c.startIndex << ", run "
                                             << c.numSamples << (inPlace ? ", in place" : ""));
            std::vector<float> ring ((size_t) c.length), input ((size_t) c.numSamples);
            // The ring holds negative numbers and the input positive ones, all distinct, so a
            // wrong output sample shows at once which side and which position it came from.
            for (size_t i = 0; i < ring.size(); ++i)
                ring[i] = -1.0f - (float) i;
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = 1.0f + (float) i;

            // The expectation is worked out before the call under test, because the in-place run
            // overwrites input, which this loop still has to read.
            auto expectedRing = ring;
            auto expectedIndex = c.startIndex;
            std::vector<float> expectedOutput (input.size());
            // Each step hands out the oldest sample, stores the new one in its slot and moves on.
            // For { 3, 2, 7 } the ring -1, -2, -3 gives the output -3, -1, -2, 1, 2, 3, 4, ends as
            // 5, 6, 7, and the index ends at 0.
            for (size_t i = 0; i < input.size(); ++i)
            {
                expectedOutput[i] = expectedRing[(size_t) expectedIndex];
                expectedRing[(size_t) expectedIndex] = input[i];
                expectedIndex = (expectedIndex + 1) % c.length;
            }

            auto index = c.startIndex;
            std::vector<float> output (input.size(), 0.0f);
            auto* out = inPlace ? input.data() : output.data();
            // The function changes the ring through the pointer but returns the new index, so a
            // caller has to store the result for the next run to continue in the right slot.
            index = delayThroughRing (ring.data(), c.length, index, input.data(), out, c.numSamples);

            EXPECT_EQ (std::vector<float> (out, out + c.numSamples), expectedOutput);
            EXPECT_EQ (ring, expectedRing);
            EXPECT_EQ (index, expectedIndex);
        }
    }
}

TEST (EngineFrame, NonFiniteInputBecomesSilenceEverywhere)
{
    auto processor = makePreparedProcessor (48000.0, 256);
    auto input = noise (4000);
    // The three bad samples sit next to each other and on both channels, so a replacement that
    // spilled over to a neighbour or to the other channel would count as a mismatch.
    input.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 11, std::numeric_limits<float>::infinity());
    input.setSample (0, 12, -std::numeric_limits<float>::infinity());
    const auto output = render (*processor, input, { 256 });

    auto sanitised = input;
    sanitised.setSample (0, 10, 0.0f);
    sanitised.setSample (1, 11, 0.0f);
    sanitised.setSample (0, 12, 0.0f);
    EXPECT_EQ (mismatchesAgainstDelayedInput (sanitised, output, 960), 0);
    // The history is checked separately, since a correct output would not reveal a NaN kept there.
    EXPECT_EQ (processor->history.sampleAt (0, 10), 0.0f);
}

// Finite samples beyond +-1e4 are held at the bound before they reach the history, the dry path
// or the bypass ring; samples within it pass bit for bit.
TEST (EngineFrame, FiniteInputBeyondTheBoundIsHeldAtIt)
{
    struct Case { float in, held; };
    // Floats near 10000 lie 1/1024 apart, so 10000.001f is the first value above the bound and
    // -9999.999f the last one inside it. Together with 1.0e4f itself they pin the limit to a
    // single step.
    const Case cases[] = { { 1.0e19f, 1.0e4f }, { -3.0e38f, -1.0e4f }, { std::numeric_limits<float>::max(), 1.0e4f },
                           { 10000.001f, 1.0e4f }, { 1.0e4f, 1.0e4f }, { -9999.999f, -9999.999f },
                           { -0.0f, -0.0f } };

    for (const bool bypassed : { false, true })
    {
        auto processor = makePreparedProcessor (48000.0, 256);
        auto input = noise (4000);
        // Cases alternate between the channels at successive positions: 1.0e19f goes to channel 0
        // at sample 10, -3.0e38f to channel 1 at sample 11.
        for (int k = 0; k < (int) std::size (cases); ++k)
            input.setSample (k % 2, 10 + k, cases[k].in);

        const auto output = render (*processor, input, { 256 }, [bypassed] (int) { return bypassed; });

        auto held = input;
        for (int k = 0; k < (int) std::size (cases); ++k)
            held.setSample (k % 2, 10 + k, cases[k].held);
        EXPECT_EQ (mismatchesAgainstDelayedInput (held, output, 960), 0) << bypassed;
        if (! bypassed)
        {
            // Sample 10 of channel 0 went in as 1.0e19f, so finding the bound here shows that the
            // limit is applied before the history is written.
            EXPECT_EQ (processor->history.sampleAt (0, 10), 1.0e4f);
        }
    }
}

// Above 768 kHz (and at a rate that is no positive number) the engine is not run and nothing is
// sized beyond its 768 kHz size: every block, bypassed or not, is the input delayed by the
// latency reported, 20 ms of 768 kHz. Prepared again at an ordinary rate, it runs as usual.
TEST (EngineFrame, RatesTheEngineDoesNotRunAtGiveTheDelayedInput)
{
    // The first case lies just past the limit. The NaN fails every ordinary comparison, so a range
    // check written only as "too high or too low" would let it through.
    const double cases[] = { 768001.0, 2.2e8, 1.0e300, std::numeric_limits<double>::infinity(), 0.0, -48000.0,
                             std::numeric_limits<double>::quiet_NaN() };

    for (const auto rate : cases)
    {
        SCOPED_TRACE (rate);
        // Preparing at an ordinary rate first gives the history a buffer, so the checks below also
        // show that the second prepare releases it.
        auto processor = makePreparedProcessor (48000.0, 512);
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), 15360);
        EXPECT_FALSE (processor->history.isPrepared());
        EXPECT_EQ (processor->history.buffer.getNumSamples(), 0);
        EXPECT_EQ (processor->bypassDelay.getNumSamples(), 15360);

        // Blocks 3, 8, 13 and so on are bypassed while sizes alternate between 512 and 77, so both
        // paths must share one delay for the result to stay gapless.
        const auto input = noise (40000);
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*processor, input, { 512, 77 },
                                                                 [] (int block) { return block % 5 == 3; }), 15360), 0);
        // The same input must match from the start again, so what the first run left in the delay
        // must not carry over.
        processor->reset();
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*processor, input, { 512 }), 15360), 0);

        processor->prepareToPlay (48000.0, 512);
        EXPECT_EQ (processor->getLatencySamples(), 960);
        EXPECT_TRUE (processor->history.isPrepared());
        const auto shorter = noise (20000); // ends before the default clock's first tick
        EXPECT_EQ (mismatchesAgainstDelayedInput (shorter, render (*processor, shorter, { 512 }), 960), 0);
    }
}

// The history's ten seconds are bounded by the highest rate, so that no rate overflows its length.
TEST (EngineFrame, HistoryLengthIsBoundedByTheHighestRate)
{
    // The length is ten seconds and one sample: 48000 gives 480001. Ten times 2.2e8 would already
    // exceed the largest int, so the rate has to be limited before it is converted; a negative
    // rate counts as zero and leaves the one sample.
    const std::pair<double, int> cases[] = { { 48000.0, 480001 }, { 768000.0, 7680001 }, { 2.2e8, 7680001 },
                                             { 1.0e300, 7680001 }, { -1.0, 1 } };
    for (const auto& [rate, length] : cases)
    {
        HistoryBuffer history;
        history.prepare (rate);
        EXPECT_EQ (history.length, length) << rate;
        EXPECT_EQ (history.buffer.getNumSamples(), length) << rate;
    }
}

TEST (EngineFrame, EmptyBlocksAndUnpreparedCallsChangeNothing)
{
    // Never prepared, so there is no delay to run through: both paths must hand the block back as
    // it came, and the bypass call must not record a switch that a later prepared run would act
    // on.
    KestruneAudioProcessor unprepared;
    const auto input = noise (300);
    EXPECT_TRUE (identical (render (unprepared, input, { 100 }), input));
    EXPECT_TRUE (identical (render (unprepared, input, { 100 }, [] (int) { return true; }), input));
    EXPECT_FALSE (unprepared.wasBypassed);

    auto reference = busyProcessor (256);
    auto withEmptyBlocks = busyProcessor (256);
    const auto long_input = noise (5000);
    const auto expected = render (*reference, long_input, { 256 });
    // A marker value: an empty block that refreshed or cleared the mask would replace it.
    withEmptyBlocks->activityMask = 21;
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // This goes in before any audio, so if it moved the clock or drew a random number, the whole
    // render that follows would differ from the reference.
    withEmptyBlocks->processBlock (empty, midi);
    EXPECT_EQ (withEmptyBlocks->activityMask.load(), 21);
    EXPECT_TRUE (identical (expected, render (*withEmptyBlocks, long_input, { 256 })));
}

TEST (EngineFrame, BypassSwitchesKeepTheDelayedInputGaplessInBothDirections)
{
    struct Case { const char* what; std::vector<int> blocks; std::function<bool (int)> bypassed; };
    // Four blocks of 512 are 2048 samples, so the first case stays on a path for longer than the
    // 960-sample latency. Twelve blocks of 100 and 37 are 822, so the second switches while
    // samples from the previous path are still due. The third bypasses 2304 samples before the
    // normal path first runs.
    const Case cases[] = {
        { "long blocks", { 512 }, [] (int b) { return (b / 4) % 2 == 1; } },
        { "blocks shorter than the latency", { 100, 37 }, [] (int b) { return (b / 12) % 2 == 1; } },
        { "bypassed from the start", { 256 }, [] (int b) { return b < 9; } },
    };

    for (const auto& c : cases)
    {
        auto processor = std::make_unique<KestruneAudioProcessor>();
        // At MIX 0 both paths should yield the same delayed input, so a sample lost, repeated or
        // faded at a switch counts as a mismatch.
        setPlainValue (processor->apvts, "MIX", 0.0f);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        processor->reset(); // gains without the first prepare's glide
        const auto input = noise (20000);
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*processor, input, c.blocks, c.bypassed), 960), 0) << c.what;
    }
}

// Bypass covers samples 300 to 499 and 800 to 1999. During the second stretch the output has to
// deliver inputs 0 to 1039, which entered by the normal path, the first bypass, the normal path
// again and the current bypass, in that order. A hand-over that remembers just the latest switch
// would lose some of them.
TEST (EngineFrame, BypassSwitchedOnAgainBeforeTheLatencyHasPassedStillDeliversTheOwedSamples)
{
    // On for 2 blocks, off for 3 blocks of 100 (less than 960), on again, off again.
    const auto pattern = [] (int b) { return (b >= 3 && b < 5) || (b >= 8 && b < 20); };
    auto processor = std::make_unique<KestruneAudioProcessor>();
    setPlainValue (processor->apvts, "MIX", 0.0f);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    processor->reset();
    const auto input = noise (6000);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*processor, input, { 100 }, pattern), 960), 0);
}

TEST (EngineFrame, ResetDiscardsAPendingBypassHandOver)
{
    auto processor = makePreparedProcessor (48000.0, 256);
    const auto input = noise (2048);
    // Leaves the delay full of noise with the bypass still on, so the next normal block would have
    // to hand over 960 old samples if reset did not cancel it.
    render (*processor, input, { 256 }, [] (int) { return true; });
    processor->reset();
    EXPECT_FALSE (processor->wasBypassed);

    // Exactly one latency of silence: anything left from before the reset would come out within
    // these samples. The exact zero relies on the default settings adding no noise of their own.
    juce::AudioBuffer<float> silence (2, 960);
    silence.clear();
    const auto output = render (*processor, silence, { 256 });
    EXPECT_EQ (output.getMagnitude (0, 960), 0.0f);
}

TEST (EngineFrame, MonoInputFeedsBothChannels)
{
    KestruneAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be accepted before prepareToPlay; if it were refused, the rest would test
    // stereo input instead.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    auto input = noise (3000);
    // The buffer still has two channels, and the second is emptied so that passing it through
    // unchanged could not be mistaken for a copy of the mono input.
    input.clear (1, 0, 3000);
    const auto output = render (processor, input, { 256 });
    // Starts at the latency because i - 960 would be negative before it. ASSERT stops at the first
    // wrong sample instead of reporting thousands.
    for (int i = 960; i < 3000; ++i)
    {
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - 960));
        ASSERT_EQ (output.getSample (1, i), input.getSample (0, i - 960));
    }
}

namespace
{
// Every family on, each working hard: events at every tick of a fast free clock, packet loss with
// comfort noise, the codec, line noise and both crushers.
std::unique_ptr<KestruneAudioProcessor> makeProcessorWithEveryFamily()
{
    // Unlike busyProcessor, the settings are made after the prepare, so they reach an engine that
    // is already set up.
    auto processor = makePreparedProcessor (48000.0, 256);
    const std::pair<const char*, float> settings[] = {
        { "CLOCK_MODE", 1 },       { "CLOCK_FREE_RATE", 8 },  { "TAPE_PROB", 100 },     { "TAPE_STOP_PROB", 40 },
        { "TAPE_DROP", 50 },       { "TAPE_WOW", 100 },       { "TAPE_HISS", 100 },     { "CD_PROB", 100 },
        { "VINYL_PROB", 100 },     { "VINYL_WEAR", 100 },     { "VINYL_WARP", 100 },    { "ROT_ENABLE", 1 },
        { "ROT_PROB", 100 },       { "PACKET_ENABLE", 1 },    { "PACKET_LOSS", 60 },    { "PACKET_COMFORT", 100 },
        { "CODEC_ENABLE", 1 },     { "CODEC_MODE", 1 },       { "CODEC_NOISE", 100 },   { "CRUSH_ENABLE", 1 },
        { "CRUSH_BITS", 8 },       { "CRUSH_RATE", 8000 },    { "CRUSH_JITTER", 50 },   { "CRUSH_DITHER", 1 },
        { "CRUSH_ENV_AMT", -50 },  { "MIX", 80 },
    };

    for (const auto& [id, value] : settings)
        setPlainValue (processor->apvts, id, value);

    return processor;
}
} // namespace

// Whatever reaches a parameter's value (NaN, an infinity, a number far outside the range), each
// block is computed from a finite value inside the range: NaN counts as the default, anything
// else as the nearer end. The output is then exactly that of the parameter set to that value.
TEST (EngineFrame, ValuesOutsideARangeReachTheEngineAsTheDefaultOrTheNearerEnd)
{
    enum class ReadAs { defaultValue, lowest, highest };
    struct Case { const char* label; float stored; ReadAs readAs; };
    // A NaN has no nearer end, so it alone maps to the default, with either sign; infinities and
    // large finite numbers go to the end on their own side.
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), ReadAs::defaultValue },
        { "-NaN", -std::numeric_limits<float>::quiet_NaN(), ReadAs::defaultValue },
        { "+inf", std::numeric_limits<float>::infinity(), ReadAs::highest },
        { "-inf", -std::numeric_limits<float>::infinity(), ReadAs::lowest },
        { "1e30", 1.0e30f, ReadAs::highest },
        { "-1e30", -1.0e30f, ReadAs::lowest },
    };
    // At 8 Hz the clock ticks every 6000 samples, so this length takes in an event and some of
    // what follows it.
    const auto input = noise (9600);

    for (const auto& entry : ParameterPointers::entries())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (entry.id);
            SCOPED_TRACE (c.label);
            auto hostile = makeProcessorWithEveryFamily();
            // Stores straight into the atomic value behind the parameter, because setting it
            // through the parameter object could bring the number into range before the engine
            // reads it.
            hostile->apvts.getRawParameterValue (entry.id)->store (c.stored);
            const auto heard = render (*hostile, input, { 256 });

            auto reference = makeProcessorWithEveryFamily();
            const auto& parameter = *reference->apvts.getParameter (entry.id);
            const auto& range = parameter.getNormalisableRange();
            // The ends of the range are already plain values, while getDefaultValue is normalised
            // to 0 to 1 and has to be converted first.
            const auto expected = c.readAs == ReadAs::lowest    ? range.start
                                  : c.readAs == ReadAs::highest ? range.end
                                                                : parameter.convertFrom0to1 (parameter.getDefaultValue());
            setPlainValue (reference->apvts, entry.id, expected);
            const auto wanted = render (*reference, input, { 256 });

            // Checked as well as the comparison, since two renders that agree are not thereby
            // shown to be finite.
            auto finite = true;
            for (int channel = 0; channel < heard.getNumChannels(); ++channel)
                for (int i = 0; i < heard.getNumSamples(); ++i)
                    finite = finite && std::isfinite (heard.getSample (channel, i));

            EXPECT_TRUE (finite);
            EXPECT_EQ (firstDifference (heard, wanted), -1);
        }
}
