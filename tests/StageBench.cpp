// Prints what each stage of the engine costs per stereo frame at 48 kHz, for the default setting
// and with everything on (telephone line with GSM, crusher, tape wow and hiss, vinyl, rot).
// Each stage of a warmed-up processor runs alone in a loop on noise for a second of audio; the
// best of several runs counts. "whole block" is the full processBlock at 64-sample blocks, and
// "frame and mixer" is what the block costs beyond the stages listed. "worst call" is the slowest
// 64-sample call in thread CPU time (a loss run's pitch search or a GSM frame boundary); the pitch
// search is also timed alone, in the widest form this processor runs and in the common one.
//
//   KestruneStageBench                 the table
//   KestruneStageBench --profile NAME [BLOCK]  only renders NAME (default|everything) for a
//                                              profiler, in 64-sample blocks or BLOCK
//
// It is a measurement, not a test: ctest does not run it.

#include "PluginProcessor.h"
#include "TemporaryHome.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
int blockSize = 64;
constexpr int framesPerRun = 48000;
constexpr int runs = 7;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const Setting settings[] = {
    { "default", {} },
    { "everything",
      { { "TAPE_WOW", 100.0f }, { "TAPE_HISS", 100.0f }, { "PACKET_ENABLE", 1.0f }, { "PACKET_CONCEAL", 3.0f },
        { "PACKET_COMFORT", 100.0f }, { "CODEC_ENABLE", 1.0f }, { "CODEC_MODE", 1.0f }, { "CODEC_NOISE", 100.0f },
        { "CRUSH_ENABLE", 1.0f }, { "CRUSH_BITS", 8.0f }, { "CRUSH_JITTER", 50.0f }, { "CRUSH_ENV_AMT", 50.0f },
        { "CRUSH_DITHER", 1.0f }, { "VINYL_WEAR", 100.0f }, { "VINYL_WARP", 100.0f }, { "ROT_ENABLE", 1.0f } } },
};

std::unique_ptr<KestruneAudioProcessor> warmedUp (const Setting& setting, const juce::AudioBuffer<float>& input)
{
    auto processor = std::make_unique<KestruneAudioProcessor>();
    for (const auto& [id, value] : setting.values)
        setPlainValue (processor->apvts, id, value);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int offset = 0; offset + blockSize <= input.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, offset, blockSize);
        processor->processBlock (block, midi);
    }
    return processor;
}

// The best of several runs, in nanoseconds per frame.
double bestNanosecondsPerFrame (const std::function<void (int frame)>& perFrame, int frames = framesPerRun)
{
    auto best = 1.0e300;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            perFrame (i);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        best = std::min (best, 1.0e9 * seconds / frames);
    }
    return best;
}

volatile float sink = 0.0f;

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e6 * (double) now.tv_sec + 1.0e-3 * (double) now.tv_nsec;
}

// The slowest single block call in thread CPU time over a second of audio, the lowest of several
// runs (a run's slowest call is also the one a preemption or a page fault lands in).
double worstCallMicroseconds (KestruneAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto wrap = input.getNumSamples();
    auto lowest = 1.0e300;

    for (int run = 0; run < runs; ++run)
    {
        auto worst = 0.0;

        for (int b = 0; b < framesPerRun / blockSize; ++b)
        {
            const auto offset = (b * blockSize) % (wrap - blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, offset, blockSize);

            const auto start = threadCpuMicroseconds();
            processor.processBlock (block, midi);
            worst = std::max (worst, threadCpuMicroseconds() - start);
        }

        lowest = std::min (lowest, worst);
    }

    return lowest;
}

void printTable (const juce::AudioBuffer<float>& input)
{
    std::vector<std::pair<std::string, std::vector<double>>> rows;
    std::vector<double> totals;
    std::vector<double> worstCalls;

    auto add = [&rows] (int column, const std::string& name, double value)
    {
        auto found = std::find_if (rows.begin(), rows.end(), [&name] (const auto& row) { return row.first == name; });
        if (found == rows.end())
        {
            rows.push_back ({ name, std::vector<double> (2, 0.0) });
            found = rows.end() - 1;
        }
        found->second[(size_t) column] = value;
    };

    const auto* inL = input.getReadPointer (0);
    const auto* inR = input.getReadPointer (1);
    const auto wrap = input.getNumSamples();

    for (int column = 0; column < 2; ++column)
    {
        auto processor = warmedUp (settings[column], input);
        auto& p = *processor;
        auto& streams = p.randomStreams;
        double sum = 0.0;

        auto stage = [&] (const std::string& name, const std::function<void (int)>& perFrame)
        {
            const auto cost = bestNanosecondsPerFrame (perFrame);
            sum += cost;
            add (column, name, cost);
        };

        stage ("history write + read head", [&] (int i) {
            p.history.write (inL[i % wrap], inR[i % wrap]);
            const auto frame = p.readHead.readAndAdvance (p.history, 0.0, 1.0, false, false);
            sink = frame.left + frame.right;
        });
        stage ("wow/flutter + warp", [&] (int) {
            // As the engine runs them: estimates, libm's cosines only for the rare ambiguous read.
            sink = (float) (p.wowFlutter.nextOffsetEstimate (streams[kStreamWow]).value
                            + p.vinylWarp.nextOffsetEstimate().value);
        });
        stage ("tape darkening + dropout", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.tapeDarkening.process (1.0, p.tapeTransport, l, r);
            p.tapeDropout.process (l, r);
            sink = l + r;
        });
        stage ("cd engine + locked groove", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.cdEngine.process (l, r, p.readHead, p.history, p.clickSynth, false);
            p.lockedGroove.process (p.readHead, p.history, false, p.clickSynth, streams);
            sink = l + r;
        });
        stage ("vinyl noise + clicks", [&] (int) {
            sink = p.vinylNoise.process (streams[kStreamCrackle]) + p.clickSynth.process (streams[kStreamScratch]);
        });
        stage ("tape hiss", [&] (int) {
            const auto hiss = p.tapeHiss.process (p.tapeDarkening.gain, streams[kStreamHiss]);
            sink = hiss.first + hiss.second;
        });
        stage ("rot", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.rotEngine.process (l, r, streams[kStreamRot]);
            sink = l + r;
        });
        stage ("packet loss", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.packetLoss.processSample (l, r, streams[kStreamPacket], streams[kStreamComfort]);
            sink = l + r;
        });
        // The codec and the crusher's bits as the engine runs them, a whole block at a time: each
        // frame gathers its input, the last of a block runs the stage.
        std::vector<float> blockLeft ((size_t) blockSize), blockRight ((size_t) blockSize);
        auto blockStage = [&] (const std::string& name, const std::function<void()>& runBlock)
        {
            stage (name, [&] (int i) {
                const auto k = (size_t) (i % blockSize);
                blockLeft[k] = inL[i % wrap];
                blockRight[k] = inR[i % wrap];
                if ((int) k + 1 < blockSize)
                    return;

                runBlock();
                sink = blockLeft[0] + blockRight[0];
            });
        };

        const std::vector<char> noneLost ((size_t) blockSize, 0);
        CodecStage::RunBuffers codecBuffers;
        codecBuffers.setSize (blockSize);
        blockStage ("codec", [&] {
            p.codecStage.processRun (blockLeft.data(), blockRight.data(), noneLost.data(), blockSize, codecBuffers);
        });
        stage ("line noise", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.lineNoise.processSample (l, r, streams[kStreamLine]);
            sink = l + r;
        });
        stage ("crusher rate", [&] (int i) {
            auto l = inL[i % wrap], r = inR[i % wrap];
            p.crushRate.processSample (l, r, streams[kStreamJitter]);
            sink = l + r;
        });
        CrusherBitStage::RunBuffers crusherBuffers;
        crusherBuffers.setSize (blockSize);
        blockStage ("crusher bits", [&] {
            p.crushBits.processRun (blockLeft.data(), blockRight.data(), blockSize, streams[kStreamDither], crusherBuffers);
        });

        // The whole call: a fresh processor so the stages above have not moved its state on.
        auto whole = warmedUp (settings[column], input);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto wholeCost = bestNanosecondsPerFrame ([&] (int b) {
            const auto offset = (b * blockSize) % (wrap - blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, offset, blockSize);
            whole->processBlock (block, midi);
        }, framesPerRun / blockSize) / blockSize;
        add (column, "frame and mixer", wholeCost - sum);
        totals.push_back (wholeCost);
        worstCalls.push_back (worstCallMicroseconds (*whole, input));
    }

    std::printf ("ns per stereo frame at 48 kHz, 64-sample blocks, best of %d\n", runs);
    std::printf ("%-28s %10s %12s\n", "stage", settings[0].name, settings[1].name);
    for (const auto& [name, values] : rows)
        std::printf ("%-28s %10.1f %12.1f\n", name.c_str(), values[0], values[1]);
    std::printf ("%-28s %10.1f %12.1f\n", "whole block", totals[0], totals[1]);
    std::printf ("%-28s %10.1f %12.1f\n", "worst call, CPU us", worstCalls[0], worstCalls[1]);

    // The pitch search a loss run starts with, on the previous frame the everything column left.
    auto processor = warmedUp (settings[1], input);
    for (const auto wide : { true, false })
    {
        auto best = 1.0e300;
        for (int run = 0; run < 200; ++run)
        {
            const auto start = threadCpuMicroseconds();
            sink = (float) processor->packetLoss.lagDifferences (wide).size();
            best = std::min (best, threadCpuMicroseconds() - start);
        }
        std::printf ("pitch search, CPU us, %s %6.1f\n", wide ? "widest form  " : "common form  ", best);
    }
}

void profile (const char* name, const juce::AudioBuffer<float>& input)
{
    for (const auto& setting : settings)
        if (std::strcmp (setting.name, name) == 0)
        {
            for (int repeat = 0; repeat < 4; ++repeat)
                warmedUp (setting, input);
            return;
        }
    std::fprintf (stderr, "unknown setting %s\n", name);
}
} // namespace

int main (int argc, char** argv)
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::AudioBuffer<float> input (2, 48000);
    juce::Random noise (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, noise.nextFloat() * 2.0f - 1.0f);

    if (argc >= 3 && std::strcmp (argv[1], "--profile") == 0)
    {
        if (argc >= 4)
            blockSize = juce::jlimit (1, 4096, std::atoi (argv[3]));
        profile (argv[2], input);
    }
    else
        printTable (input);
    return 0;
}
