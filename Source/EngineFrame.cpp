// The engine frame: activation, reset and per-block processing of the processor.

#include "PluginProcessor.h"

#include "engine/RingDelay.h"
#include "engine/SampleRateLimit.h"

struct KestruneAudioProcessor::BlockSettings
{
    int seed = 0;
    bool hardEdges = false;
    int clockMode = 0;
    int clockSyncDivision = 0;
    double clockFreeRate = 2.0;
    bool tapeEnabled = true;
    double tapeRampMs = 150.0;
    double wowDepth = 0.0;
    float hissLevel = 0.0f;
    bool cdEnabled = true;
    bool vinylEnabled = true;
    int vinylRpmIndex = 0;
    float vinylWear = 0.0f;
    double warpDepth = 0.0;
    float mix = 1.0f;
    bool packetEnabled = false;
    float packetLoss = 20.0f, packetBurst = 30.0f, packetComfort = 0.0f;
    int packetConceal = 2;
    bool codecEnabled = false;
    int codecMode = 0;
    float codecMix = 100.0f, codecAgc = 100.0f, codecNoise = 0.0f;
    int codecMains = 0;
    bool crushEnabled = false;
    float crushRate = 20000.0f, crushJitter = 0.0f, crushBits = 16.0f, crushDither = 0.0f, crushEnvAmount = 0.0f;
    SchedulerSettings scheduler;
};

namespace
{
// Bit 0 of the activity mask: a tape event or a dropout is running.
constexpr int tapeActivity = 1;
// Bit 1: the CD engine is in any state but idle.
constexpr int cdActivity = 2;
// Bit 2: a locked groove, a vinyl click or thump, or a scratch.
constexpr int vinylActivity = 4;
// Bit 3: the packet stage's current frame is lost or its loss model is in the bad state.
constexpr int packetActivity = 8;
// Bit 4: a rot event is running.
constexpr int rotActivity = 16;

// Input samples are held within this bound, far above any musical level: beyond about 1e19 a
// sample's square leaves the float range, and a power tracker, a level tracker or a filter state
// that meets it stays infinite or NaN until the next reset.
constexpr float inputLimit = 1.0e4f;

bool isOn (const ParameterValue& value) noexcept { return value.load() > 0.5f; }
int asInt (const ParameterValue& value) noexcept { return (int) value.load(); }
float unitLevel (const ParameterValue& percent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, percent.load() * 0.01f);
}
float plain (const ParameterValue& value) noexcept { return value.load(); }

// Event probabilities and shares keep double precision until the scheduler compares them.
double fraction (const ParameterValue& percent) noexcept
{
    return (double) percent.load() * 0.01;
}
} // namespace

//==============================================================================
void KestruneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maximumBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    if (! SampleRateLimit::engineRunsAt (sampleRate))
    {
        prepareDelayOnly (maximumBlockSize);
        return;
    }

    delayOnly = false;
    latencySamples = (int) std::ceil (0.02 * sampleRate);
    setLatencySamples (latencySamples);

    history.prepare (sampleRate);
    readHead.prepare (sampleRate, history);
    eventClock.prepare (sampleRate, maximumBlockSize);

    tapeTransport.prepare (sampleRate);
    tapeDropout.prepare (sampleRate);
    tapeDarkening.prepare (sampleRate);
    wowFlutter.prepare (sampleRate);
    vinylWarp.prepare (sampleRate, asInt (params.vinylRpm));
    tapeHiss.prepare (sampleRate);
    vinylNoise.prepare (sampleRate);
    lineNoise.prepare (sampleRate);
    cdEngine.prepare (sampleRate);
    lockedGroove.prepare (sampleRate);
    clickSynth.prepare (sampleRate);
    rotEngine.prepare (sampleRate);
    packetLoss.prepare (sampleRate, latencySamples, isOn (params.packetEnable));
    codecStage.prepare (sampleRate, latencySamples, isOn (params.codecEnable), asInt (params.codecMode) == 1,
                        plain (params.codecMix) * 0.01f, plain (params.codecAgc) * 0.01f);
    crushRate.prepare (sampleRate, isOn (params.crushEnable), (double) plain (params.crushRate));
    crushBits.prepare (sampleRate, isOn (params.crushEnable), (double) plain (params.crushBits));

    // Above 409.6 kHz the latency outgrows what the mixer was first built for; it is built
    // afresh then, and starts its gains the way a new mixer does.
    if (latencySamples > dryWetCapacity)
    {
        dryWetCapacity = latencySamples;
        dryWet = juce::dsp::DryWetMixer<float>();
    }

    // The mixer's dry path is delayed here by exactly the latency (see delayDry), so the mixer
    // adds no delay of its own.
    dryWet.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
    dryWet.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWet.setWetMixProportion (unitLevel (params.mix));
    dryDelay.setSize (2, std::max (1, latencySamples), false, true, true);
    dryDelay.clear();
    dryDelayIndex = 0;

    reseedStreams (asInt (params.seed));

    lastReadSpeed = 1.0;
    tapeResyncLag = 0.25 * sampleRate;

    bypassDelay.setSize (2, std::max (1, latencySamples), false, true, true);
    bypassDelay.clear();
    scratchBuffer.setSize (2, maximumBlockSize, false, true, true);
    scratchBuffer.clear();
    sliceValues.setSize (maximumBlockSize);
    bypassDelayIndex = 0;
    wasBypassed = false;
    preparedBlockSize = maximumBlockSize;
}

// At a rate the engine does not run at, no stage is prepared and nothing is sized beyond its size
// at the highest rate: every block passes through the bypass ring unchanged, delayed by the
// latency of the highest rate, which is what the host is told.
void KestruneAudioProcessor::prepareDelayOnly (int maximumBlockSize)
{
    delayOnly = true;
    latencySamples = SampleRateLimit::latencyAt (SampleRateLimit::highest);
    setLatencySamples (latencySamples);
    history.release();

    bypassDelay.setSize (2, latencySamples, false, true, true);
    bypassDelay.clear();
    bypassDelayIndex = 0;
    wasBypassed = false;
    preparedBlockSize = maximumBlockSize;
    activityMask.store (0);
}

void KestruneAudioProcessor::SliceValues::setSize (int maximumBlockSize)
{
    const auto size = (size_t) maximumBlockSize;
    pitchModulation.setSize (maximumBlockSize);

    for (auto* values : { &vinylBed, &lineNoise, &lineLeft, &lineRight })
        values->assign (size, 0.0f);

    packetLost.assign (size, 0);
    codecBuffers.setSize (maximumBlockSize);
    crusherBuffers.setSize (maximumBlockSize);
}

void KestruneAudioProcessor::releaseResources()
{
    codecStage.releaseCoders();
}

void KestruneAudioProcessor::reset()
{
    resetEngine (snapshotParameters());
    bypassDelay.clear();
    bypassDelayIndex = 0;
    wasBypassed = false;
}

void KestruneAudioProcessor::resetEngine (const BlockSettings& settings)
{
    if (getSampleRate() <= 0.0 || ! history.isPrepared())
        return;

    history.clear();
    readHead.reset();
    eventClock.reset();
    tapeTransport.reset();
    tapeDropout.reset();
    tapeDarkening.reset();
    wowFlutter.reset();
    vinylWarp.reset (settings.vinylRpmIndex);
    tapeHiss.reset();
    vinylNoise.reset();
    lineNoise.reset();
    cdEngine.reset();
    lockedGroove.reset();
    clickSynth.reset();
    rotEngine.reset();
    packetLoss.reset();
    packetLoss.enable.setImmediately (packetLoss.sampleRate, settings.packetEnabled);
    codecStage.reset (settings.codecEnabled, settings.codecMode == 1, settings.codecMix * 0.01f,
                      settings.codecAgc * 0.01f);
    crushRate.prepare (crushRate.sampleRate, settings.crushEnabled, (double) settings.crushRate);
    crushBits.prepare (crushBits.sampleRate, settings.crushEnabled, (double) settings.crushBits);

    dryWet.setWetMixProportion (settings.mix);
    dryWet.reset();
    dryDelay.clear();
    dryDelayIndex = 0;

    reseedStreams (settings.seed);
    lastReadSpeed = 1.0;
}

void KestruneAudioProcessor::reseedStreams (int seed) noexcept
{
    lastSeed = seed;
    seedRandomStreams (randomStreams, seed);
}

//==============================================================================
void KestruneAudioProcessor::clearUnusedOutputs (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto end = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < end; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void KestruneAudioProcessor::sanitiseInput (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        // The limits are written as the comparisons the vector max and min make, and finiteness
        // as a comparison of the magnitude, so that the loop runs several samples at a time; the
        // result is the clamp's, -0 included.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto aboveFloor = x > -inputLimit ? x : -inputLimit;
            const auto clamped = aboveFloor < inputLimit ? aboveFloor : inputLimit;
            samples[i] = std::abs (x) <= std::numeric_limits<float>::max() ? clamped : 0.0f;
        }
    }

    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

KestruneAudioProcessor::BlockSettings KestruneAudioProcessor::snapshotParameters() const noexcept
{
    BlockSettings settings;
    settings.seed = asInt (params.seed);
    settings.hardEdges = isOn (params.hardEdges);
    settings.clockMode = asInt (params.clockMode);
    settings.clockSyncDivision = asInt (params.clockSyncDiv);
    settings.clockFreeRate = (double) params.clockFreeRate.load();
    settings.tapeEnabled = isOn (params.tapeEnable);
    settings.tapeRampMs = (double) params.tapeRamp.load();
    settings.wowDepth = settings.tapeEnabled ? juce::jlimit (0.0, 1.0, (double) params.tapeWow.load() * 0.01) : 0.0;
    settings.hissLevel = settings.tapeEnabled ? unitLevel (params.tapeHiss) : 0.0f;
    settings.cdEnabled = isOn (params.cdEnable);
    settings.vinylEnabled = isOn (params.vinylEnable);
    settings.vinylRpmIndex = asInt (params.vinylRpm);
    settings.vinylWear = settings.vinylEnabled ? unitLevel (params.vinylWear) : 0.0f;
    settings.warpDepth = settings.vinylEnabled ? juce::jlimit (0.0, 1.0, (double) params.vinylWarp.load() * 0.01) : 0.0;
    settings.mix = unitLevel (params.mix);
    settings.packetEnabled = isOn (params.packetEnable);
    settings.packetLoss = plain (params.packetLoss);
    settings.packetBurst = plain (params.packetBurst);
    settings.packetConceal = asInt (params.packetConceal);
    settings.packetComfort = plain (params.packetComfort);
    settings.codecEnabled = isOn (params.codecEnable);
    settings.codecMode = asInt (params.codecMode);
    settings.codecMix = plain (params.codecMix);
    settings.codecAgc = plain (params.codecAgc);
    settings.codecNoise = plain (params.codecNoise);
    settings.codecMains = asInt (params.codecMains);
    settings.crushEnabled = isOn (params.crushEnable);
    settings.crushRate = plain (params.crushRate);
    settings.crushJitter = plain (params.crushJitter);
    settings.crushBits = plain (params.crushBits);
    settings.crushDither = plain (params.crushDither);
    settings.crushEnvAmount = plain (params.crushEnvAmt);
    settings.scheduler = snapshotSchedulerSettings (settings);
    return settings;
}

// The values the frame also uses come from its snapshot, not from a second read: a change between
// two reads would give a block in which the frame and the scheduler disagree.
SchedulerSettings KestruneAudioProcessor::snapshotSchedulerSettings (const BlockSettings& frame) const noexcept
{
    SchedulerSettings scheduler;
    scheduler.tapeEnabled = frame.tapeEnabled;
    scheduler.cdEnabled = frame.cdEnabled;
    scheduler.vinylEnabled = frame.vinylEnabled;
    scheduler.tapeProbability = fraction (params.tapeProb);
    scheduler.cdProbability = fraction (params.cdProb);
    scheduler.vinylProbability = fraction (params.vinylProb);
    scheduler.stopShare = fraction (params.tapeStopProb);
    scheduler.tapeDropoutShare = fraction (params.tapeDrop);
    scheduler.tapeRampMs = frame.tapeRampMs;
    scheduler.cdSeverity = (double) params.cdSeverity.load();
    scheduler.cdSegmentMs = (double) params.cdSegment.load();
    scheduler.vinylRpmIndex = frame.vinylRpmIndex;
    scheduler.vinylPop = params.vinylPop.load() * 0.01f;
    scheduler.rotEnabled = isOn (params.rotEnable);
    scheduler.rotProbability = fraction (params.rotProb);
    scheduler.rotStickyShare = fraction (params.rotStick);
    scheduler.rotGarbleShare = fraction (params.rotGarble);
    scheduler.rotDepth = fraction (params.rotDepth);
    return scheduler;
}

void KestruneAudioProcessor::applyBlockSettings (const BlockSettings& settings) noexcept
{
    if (settings.seed != lastSeed)
        reseedStreams (settings.seed);

    wowFlutter.targetDepth = settings.wowDepth;
    tapeHiss.targetLevel = settings.hissLevel;
    vinylNoise.update (settings.vinylWear, settings.vinylRpmIndex);
    vinylWarp.targetDepth = settings.warpDepth;
    vinylWarp.setRpm (settings.vinylRpmIndex);
    lineNoise.updateParameters (settings.codecNoise, settings.codecMains, settings.codecEnabled, settings.codecMix);
    packetLoss.updateParameters (settings.packetEnabled, settings.packetLoss, settings.packetBurst,
                                 settings.packetConceal, settings.packetComfort, settings.hardEdges);
    codecStage.updateParameters (settings.codecEnabled, settings.codecMode, settings.codecMix, settings.codecAgc);
    crushRate.updateParameters (settings.crushEnabled, settings.crushRate, settings.crushJitter);
    crushBits.updateParameters (settings.crushEnabled, settings.crushBits, settings.crushDither,
                                settings.crushEnvAmount);

    // A running stop or speed change always ramps home rather than freezing where it was.
    if (! settings.tapeEnabled)
        tapeTransport.returnToNormal (settings.tapeRampMs);

    // A loop must not outlive its family; muffles, glitches and seeks play to their end.
    if (! settings.cdEnabled)
        cdEngine.endLoopStutter (readHead, history, settings.hardEdges);

    if (! settings.vinylEnabled)
        lockedGroove.stop();

    dryWet.setWetMixProportion (settings.mix);
}

//==============================================================================
void KestruneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    clearUnusedOutputs (buffer);

    if (delayOnly)
    {
        processBlockBypassed (buffer, midi);
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples == 0 || numChannels < 1 || ! history.isPrepared())
        return;

    // One read of every parameter serves the whole block, the engine reset on resume included.
    const auto settings = snapshotParameters();

    if (wasBypassed)
    {
        wasBypassed = false;
        resetEngine (settings);
        flushBypassDelay();
    }

    sanitiseInput (buffer);
    applyBlockSettings (settings);

    // Hosts may exceed the block size they announced; the mixer and the tick list are sized for
    // it, so such a block runs as consecutive slices rather than dropping samples or ticks.
    int mask = 0;

    if (numSamples <= preparedBlockSize)
    {
        mask = processSlice (buffer, settings, 0);
    }
    else
    {
        for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
        {
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), numChannels, offset,
                                            std::min (preparedBlockSize, numSamples - offset));
            mask |= processSlice (slice, settings, offset);
        }
    }

    activityMask.store (mask);
}

int KestruneAudioProcessor::processSlice (juce::AudioBuffer<float>& buffer, const BlockSettings& settings,
                                          int sliceOffset)
{
    juce::dsp::AudioBlock<float> block (buffer);
    const auto numSamples = buffer.getNumSamples();
    auto delayedDry = juce::dsp::AudioBlock<float> (scratchBuffer)
                          .getSubsetChannelBlock (0, std::min<size_t> (2, block.getNumChannels()))
                          .getSubBlock (0, (size_t) numSamples);
    delayDry (block, delayedDry);
    dryWet.pushDrySamples (delayedDry);

    eventClock.fillBlock (numSamples, settings.clockMode, settings.clockSyncDivision, settings.clockFreeRate,
                          getPlayHead(), sliceOffset);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    int mask = 0;
    int nextTick = 0;

    runGenerators (numSamples);

    // The media stages, sample by sample: events start and end in them mid-block.
    for (int t = 0; t < numSamples; ++t)
    {
        const auto inL = left[t];
        const auto inR = right != nullptr ? right[t] : inL;
        history.write (inL, inR);

        nextTick = runTicksAt (t, nextTick, settings);

        const auto readSpeed = nextReadSpeed (settings.hardEdges);
        lastReadSpeed = readSpeed;

        const auto holdAtLoop = tapeTransport.state == TapeState::idle && loopPlaying();
        const auto pitchOffset = sliceValues.pitchModulation.offsetFor (t, readHead);
        const auto frame = readHead.readAndAdvance (history, pitchOffset, readSpeed, settings.hardEdges, holdAtLoop);
        auto outL = frame.left;
        auto outR = frame.right;

        tapeDarkening.process (readSpeed, tapeTransport, outL, outR);
        tapeDropout.process (outL, outR);
        cdEngine.process (outL, outR, readHead, history, clickSynth, settings.hardEdges);
        lockedGroove.process (readHead, history, settings.hardEdges, clickSynth, randomStreams);

        const auto clicks = clickSynth.process (randomStreams[kStreamScratch]);
        const auto voices = sliceValues.vinylBed[(size_t) t] + clicks;

        const auto hiss = tapeHiss.process (tapeDarkening.gain, randomStreams[kStreamHiss]);
        outL = outL + (hiss.first + voices);
        outR = outR + (hiss.second + voices);

        rotEngine.process (outL, outR, randomStreams[kStreamRot]);

        sliceValues.lineLeft[(size_t) t] = outL;
        sliceValues.lineRight[(size_t) t] = outR;

        if (tapeTransport.state != TapeState::idle || tapeDropout.isRunning())
            mask |= tapeActivity;
        if (! cdEngine.isIdle())
            mask |= cdActivity;
        if (lockedGroove.active || clickSynth.isVinylVoiceSounding())
            mask |= vinylActivity;
        if (rotEngine.isRunning())
            mask |= rotActivity;
    }

    // The line stages follow over the whole slice, one loop each: none of them feeds anything back
    // to a stage before it or draws from another stage's stream, so every sample meets the same
    // state as in one loop, and each short loop lets the processor overlap one sample's work with
    // the next one's.
    mask |= runPacketStage (numSamples, settings.packetEnabled);
    codecStage.processRun (sliceValues.lineLeft.data(), sliceValues.lineRight.data(), sliceValues.packetLost.data(),
                           numSamples, sliceValues.codecBuffers);
    runCrusher (left, right, numSamples);

    dryWet.mixWetSamples (block);
    return mask;
}

// Wow, flutter and warp, the vinyl's noise bed and the line's noise answer only to the block's
// settings, never to an event or to the signal: they run ahead over the slice, together, each
// sample's values kept for the loops that use them.
void KestruneAudioProcessor::runGenerators (int numSamples) noexcept
{
    sliceValues.pitchModulation.startSlice (wowFlutter, vinylWarp, randomStreams[kStreamWow]);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        sliceValues.pitchModulation.set (i, wowFlutter.nextOffsetEstimate (randomStreams[kStreamWow]),
                                         vinylWarp.nextOffsetEstimate());
        sliceValues.vinylBed[i] = vinylNoise.process (randomStreams[kStreamCrackle]);
        sliceValues.lineNoise[i] = lineNoise.nextSample (randomStreams[kStreamLine]);
    }
}

int KestruneAudioProcessor::runPacketStage (int numSamples, bool packetEnabled) noexcept
{
    int mask = 0;

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        // The codec hears of a loss only while the packet stage is on; the flag is the frame
        // this sample belongs to, before the packet stage steps past it.
        sliceValues.packetLost[i] = packetEnabled && packetLoss.isLost();
        packetLoss.processSample (sliceValues.lineLeft[i], sliceValues.lineRight[i], randomStreams[kStreamPacket],
                                  randomStreams[kStreamComfort]);

        if (packetLoss.isLost() || packetLoss.isBad())
            mask |= packetActivity;
    }

    return mask;
}

// The line's noise joins the codec's output, and the crusher writes the slice's wet output.
void KestruneAudioProcessor::runCrusher (float* left, float* right, int numSamples) noexcept
{
    // A mono output still crushes both channels of the line, as the streams and state expect.
    auto* outRight = right != nullptr ? right : sliceValues.lineRight.data();

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        auto outL = sliceValues.lineLeft[i] + sliceValues.lineNoise[i];
        auto outR = sliceValues.lineRight[i] + sliceValues.lineNoise[i];
        crushRate.processSample (outL, outR, randomStreams[kStreamJitter]);
        left[i] = outL;
        outRight[i] = outR;
    }

    crushBits.processRun (left, outRight, numSamples, randomStreams[kStreamDither], sliceValues.crusherBuffers);
}

// The dry signal exactly latencySamples late (silence before the first input after a prepare
// or reset). Input and output may be the same block.
void KestruneAudioProcessor::delayDry (const juce::dsp::AudioBlock<float>& input,
                                       juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = std::min<size_t> (output.getNumChannels(), 2);
    const auto numSamples = (int) output.getNumSamples();

    const auto start = dryDelayIndex;

    for (size_t channel = 0; channel < numChannels; ++channel)
        dryDelayIndex = delayThroughRing (dryDelay.getWritePointer ((int) channel), dryDelay.getNumSamples(), start,
                                          input.getChannelPointer (channel), output.getChannelPointer (channel),
                                          numSamples);
}

// Every tick that falls on sample t, in list order (two ticks on one sample run the scheduler
// twice); returns the index of the first tick still to come.
int KestruneAudioProcessor::runTicksAt (int t, int nextTick, const BlockSettings& settings) noexcept
{
    for (; nextTick < eventClock.numTicks && eventClock.ticks[(size_t) nextTick] == t; ++nextTick)
    {
        const SchedulerTargets targets { tapeTransport, tapeDropout, cdEngine, lockedGroove, readHead, history,
                                         clickSynth, rotEngine, lastReadSpeed, settings.hardEdges };
        scheduleEvents (randomStreams, settings.scheduler, targets);
    }

    return nextTick;
}

// The read speed of this sample: the tape transport's while a tape event runs, else the read
// head's catch-up. A return that ends far behind live jumps back instead of crawling there.
double KestruneAudioProcessor::nextReadSpeed (bool hardEdges) noexcept
{
    const auto lag = readHead.lagBehind (history);
    double speed;

    if (tapeTransport.state != TapeState::idle)
    {
        readHead.catchUpRate = 0.0;
        speed = tapeTransport.process (lag);
    }
    else
    {
        speed = readHead.catchUpSpeed (lag, loopPlaying());
    }

    if (std::exchange (tapeTransport.finished, false) && lag > tapeResyncLag)
        readHead.jumpToLive (history, hardEdges);

    return speed;
}

// A CD loop stutter or a locked groove holds the head a fixed distance behind live.
bool KestruneAudioProcessor::loopPlaying() const noexcept
{
    return cdEngine.isLoopStuttering() || lockedGroove.active;
}

//==============================================================================
void KestruneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    clearUnusedOutputs (buffer);

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto ringLength = bypassDelay.getNumSamples();

    if (numSamples == 0 || numChannels < 1 || ringLength < 1 || latencySamples < 1)
        return;

    sanitiseInput (buffer);

    if (! wasBypassed)
    {
        fillBypassDelayFromHistory();
        bypassDelayIndex = 0;
    }

    auto* ringLeft = bypassDelay.getWritePointer (0);
    auto* ringRight = bypassDelay.getWritePointer (1);
    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int t = 0; t < numSamples; ++t)
    {
        const auto inL = left[t];
        const auto inR = right != nullptr ? right[t] : inL;
        left[t] = ringLeft[bypassDelayIndex];
        if (right != nullptr)
            right[t] = ringRight[bypassDelayIndex];

        ringLeft[bypassDelayIndex] = inL;
        ringRight[bypassDelayIndex] = inR;

        if (++bypassDelayIndex == ringLength)
            bypassDelayIndex = 0;
    }

    wasBypassed = true;
}

// The bypassed output continues the dry path without a gap: the ring starts with the last
// ringLength inputs. Positions before the history's last clear are the samples a resume from
// bypass left in the ring (in order, oldest first), or silence after a reset or prepare.
void KestruneAudioProcessor::fillBypassDelayFromHistory() noexcept
{
    const auto ringLength = bypassDelay.getNumSamples();
    const auto firstPosition = history.totalWritten - ringLength;

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* ring = bypassDelay.getWritePointer (channel);

        // Ascending order: entry i reads ring[i + totalWritten] before that slot is overwritten.
        for (int i = 0; i < ringLength; ++i)
        {
            const auto position = firstPosition + i;
            ring[i] = position >= 0 ? history.sampleAt (channel, position)
                                    : ring[(size_t) (position + ringLength)];
        }
    }
}

void KestruneAudioProcessor::flushBypassDelay()
{
    const auto ringLength = bypassDelay.getNumSamples();

    if (ringLength < 1)
        return;

    codecStage.loadDryDelay (bypassDelay, bypassDelayIndex);

    // Push the pending samples through the freshly reset mixer so that its dry delay holds them.
    const auto chunkLength = scratchBuffer.getNumSamples();

    for (int done = 0; done < ringLength; done += chunkLength)
    {
        const auto count = std::min (chunkLength, ringLength - done);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* ring = bypassDelay.getReadPointer (channel);
            auto* scratch = scratchBuffer.getWritePointer (channel);

            for (int i = 0; i < count; ++i)
                scratch[i] = ring[(bypassDelayIndex + done + i) % ringLength];
        }

        auto chunk = juce::dsp::AudioBlock<float> (scratchBuffer).getSubBlock (0, (size_t) count);
        delayDry (chunk, chunk);
        dryWet.pushDrySamples (chunk);
        dryWet.mixWetSamples (chunk);
    }

    // Keep the handed-over samples, oldest first, so that a bypass switched on again before the
    // history has refilled can still deliver them instead of silence.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* ring = bypassDelay.getWritePointer (channel);
        std::rotate (ring, ring + bypassDelayIndex, ring + ringLength);
    }

    bypassDelayIndex = 0;
}
