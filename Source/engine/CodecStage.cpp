#include "CodecStage.h"

#include "BranchFree.h"
#include "FilterCutoffLimit.h"
#include "RingDelay.h"

#include <gsm.h>
#include <malloc.h>

#include <cstring>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float singlePi = 3.1415927f;

// Damping of the two sections of a fourth-order Butterworth filter.
constexpr float dampingFirst = 1.8477458f;
constexpr float dampingSecond = 0.76534516f;

// The gain control is unity at this envelope (-6.67 dB) and 10 dB up below 0.1.
constexpr float agcRestingEnvelope = 0.4641589f;
constexpr float decibelsToNepers = 0.11512925f;

// Each further lost coder frame repeats the last good one 3 dB lower; from this many losses in a
// row the GSM path is silent.
constexpr float lostFrameGain = 0.70794576f;
constexpr int silentAfterLostFrames = 16;

// The 8 kHz coders' sample rate and the per-tick gain ramp across a 160-sample frame.
constexpr double coderRate = 8000.0;
constexpr float frameRampPerTick = 0.00625f;

// The ITU reference expansion: the code's bits inverted, mantissa and bias shifted by segment.
float expandMuLaw (unsigned char code) noexcept
{
    const int inverted = ~code & 0xFF;
    auto magnitude = ((inverted & 0x0F) << 3) + 0x84;
    magnitude <<= (inverted & 0x70) >> 4;
    const auto value = (inverted & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84;
    return (float) value / 32768.0f;
}

const std::array<float, 256> muLawTable = []
{
    std::array<float, 256> table {};
    for (int code = 0; code < 256; ++code)
        table[(size_t) code] = expandMuLaw ((unsigned char) code);
    return table;
}();

Coefficients::Ptr highPassSection (float K, float q)
{
    const auto n = 1.0f / (1.0f + q * K + K * K);
    return new Coefficients (n, -2.0f * n, n, 1.0f, 2.0f * n * (K * K - 1.0f), n * (1.0f - q * K + K * K));
}

Coefficients::Ptr lowPassSection (float K, float q)
{
    const auto n = 1.0f / (1.0f + q * K + K * K);
    return new Coefficients (n, 2.0f * n, n, 1.0f, 2.0f * n * (1.0f - K * K), n * (1.0f - q * K + K * K));
}

void setSection (CodecBiquad& filter, Coefficients::Ptr coefficients)
{
    filter.setCoefficients (std::move (coefficients));
}

void destroyState (CodecStage::GsmHandle& state) noexcept
{
    if (state != nullptr)
        gsm_destroy (state);

    state = nullptr;
}

float unitInterval (float value) noexcept
{
    return value < 0.0f ? 0.0f : juce::jmin (1.0f, value);
}
} // namespace

//==============================================================================
CodecStage::CodecStage()
{
    // Sized and designed for the 48 kHz defaults already, so that no call before the first
    // prepare can index an empty delay or run a filter without coefficients.
    dryDelay.setSize (2, delaySamples);
    dryDelay.clear();
    muDelay.assign ((size_t) delaySamples, 0.0f);
    designFilters();
}

CodecStage::~CodecStage()
{
    destroyCoders();
}

void CodecStage::destroyCoders() noexcept
{
    destroyState (gsmEncoder);
    destroyState (gsmDecoder);
    destroyState (pristineGsm);
    pristineGsmBytes = 0;
}

void CodecStage::releaseCoders() noexcept
{
    destroyCoders();
}

void CodecStage::designFilters()
{
    // Below about 7.6 kHz the band's upper corner would reach the Nyquist frequency, where the
    // prewarp turns over and the filters diverge; both corners stay below it.
    const auto rate = (float) sampleRate;
    const auto lowCorner = (float) limitCutoff (300.0, sampleRate);
    const auto highCorner = (float) limitCutoff (3400.0, sampleRate);
    const auto lowCut = std::tan (singlePi * lowCorner / rate);
    const auto highCut = 1.0f / std::tan (singlePi * highCorner / rate);

    setSection (highPass1, highPassSection (lowCut, dampingFirst));
    setSection (highPass2, highPassSection (lowCut, dampingSecond));
    setSection (lowPass1, lowPassSection (highCut, dampingFirst));
    setSection (lowPass2, lowPassSection (highCut, dampingSecond));
    setSection (postLowPass1, lowPassSection (highCut, dampingFirst));
    setSection (postLowPass2, lowPassSection (highCut, dampingSecond));
}

void CodecStage::prepare (double newSampleRate, int latencySamples, bool enabled, bool gsmSelected,
                          float mixAmount, float agc)
{
    sampleRate = newSampleRate;
    delaySamples = std::max (1, latencySamples);
    dryDelay.setSize (2, delaySamples, false, true, true);
    muDelay.assign ((size_t) delaySamples, 0.0f);
    decimationStep = std::min (coderRate / sampleRate, 0.5);
    designFilters();

    // The library offers no in-place reset, so a third, untouched state is kept to copy from.
    // All three come from the same request, so the allocator's size of each covers the record.
    destroyCoders();
    gsmEncoder = gsm_create();
    gsmDecoder = gsm_create();
    pristineGsm = gsm_create();

    if (gsmEncoder != nullptr && gsmDecoder != nullptr && pristineGsm != nullptr)
        pristineGsmBytes = std::min ({ malloc_usable_size (pristineGsm), malloc_usable_size (gsmEncoder),
                                       malloc_usable_size (gsmDecoder) });

    agcAttack = (float) std::exp (-1.0 / (0.001 * sampleRate));
    agcRelease = (float) std::exp (-1.0 / (0.05 * sampleRate));

    const auto smoothingSamples = (int) std::floor (0.02 * sampleRate);
    mix.reset (smoothingSamples);
    agcAmount.reset (smoothingSamples);

    clearSignalState();
    setRamps (enabled, gsmSelected, mixAmount, agc);
}

void CodecStage::reset (bool enabled, bool gsmSelected, float mixAmount, float agc) noexcept
{
    clearSignalState();

    for (auto* filter : { &highPass1, &highPass2, &lowPass1, &lowPass2, &postLowPass1, &postLowPass2 })
        filter->reset();

    resetGsmState (gsmEncoder);
    resetGsmState (gsmDecoder);
    setRamps (enabled, gsmSelected, mixAmount, agc);
}

void CodecStage::clearSignalState() noexcept
{
    dryDelay.clear();
    dryIndex = 0;
    std::fill (muDelay.begin(), muDelay.end(), 0.0f);
    muIndex = 0;
    decimator.clear();
    muOutput = 0.0f;
    gsmOutput = 0.0f;
    gsmPosition = 0;
    gsmInput.fill (0);
    gsmDecoded.fill (0);
    lastGoodFrame.fill (0);
    hasLastGoodFrame = false;
    lostFrames = 0;
    gainStart = 1.0f;
    gainEnd = 1.0f;
    agcEnvelope = agcRestingEnvelope;
}

void CodecStage::setRamps (bool enabled, bool gsmSelected, float mixAmount, float agc) noexcept
{
    enable.setImmediately (sampleRate, enabled);
    modeRamp.setImmediately (sampleRate, gsmSelected);
    mix.setCurrentAndTargetValue (unitInterval (mixAmount));
    agcAmount.setCurrentAndTargetValue (unitInterval (agc));
}

void CodecStage::resetGsmState (GsmHandle state) const noexcept
{
    if (state != nullptr && pristineGsm != nullptr && state != pristineGsm)
        std::memcpy (static_cast<void*> (state), static_cast<const void*> (pristineGsm), pristineGsmBytes);
}

void CodecStage::loadDryDelay (const juce::AudioBuffer<float>& ring, int startIndex) noexcept
{
    const auto n = delaySamples;

    if (ring.getNumSamples() != n || ring.getNumChannels() < 2 || dryDelay.getNumSamples() != n)
        return;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* source = ring.getReadPointer (channel);
        auto* destination = dryDelay.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
            destination[(dryIndex + i) % n] = source[(startIndex + i) % n];
    }
}

void CodecStage::updateParameters (bool enabled, int codecMode, float codecMix, float codecAgc) noexcept
{
    enable.enabled = enabled;
    modeRamp.enabled = codecMode == 1;
    mix.setTargetValue (unitInterval (codecMix * 0.01f));
    agcAmount.setTargetValue (unitInterval (codecAgc * 0.01f));
}

//==============================================================================
int CodecStage::roundHalfUp (double value) noexcept
{
    return (int) std::lround (value + 1.5e-8);
}

unsigned char CodecStage::muLawEncode (int sample) noexcept
{
    const auto v = sample >> 2;
    const auto mask = v >= 0 ? 0xFF : 0x7F;
    const auto magnitude = std::min (v >= 0 ? v : -v, 8159) + 33;

    // The reference coder counts the segment ends (0x3F, 0x7F, ... 0x1FFF, each twice the last
    // plus one) below the magnitude; that count is the bit length of magnitude / 64, found here
    // without a search whose exit no branch predictor can learn.
    const auto octaves = (unsigned int) magnitude >> 6;
    const auto segment = octaves == 0 ? 0 : 32 - __builtin_clz (octaves);

    if (segment == 8)
        return (unsigned char) (0x7F ^ mask);

    return (unsigned char) (((segment << 4) | ((magnitude >> (segment + 1)) & 0x0F)) ^ mask);
}

float CodecStage::muLawDecode (unsigned char code) noexcept
{
    return muLawTable[code];
}

int CodecStage::muLawInput (float held) noexcept
{
    const auto h = juce::jlimit (-1.0f, 1.0f, held);
    return juce::jlimit (-32768, 32767, roundHalfUp ((double) h * 32768.0));
}

short CodecStage::gsmInputWord (float held) noexcept
{
    const auto h = juce::jlimit (-1.0f, 1.0f, held);
    return (short) (juce::jlimit (-4095, 4095, roundHalfUp ((double) h * 4096.0)) * 8);
}

//==============================================================================
void CodecStage::RunBuffers::setSize (int maximumRunLength)
{
    for (auto* values : { &band, &decoded, &dryLeft, &dryRight })
        values->assign ((size_t) maximumRunLength, 0.0f);
}

void CodecStage::processRun (float* left, float* right, const char* packetLost, int numSamples,
                             RunBuffers& buffers) noexcept
{
    bandLimit (left, right, buffers.band.data(), numSamples);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
        buffers.decoded[i] = codeBandLimited (buffers.band[i], packetLost[i] != 0);

    delayDry (left, right, buffers.dryLeft.data(), buffers.dryRight.data(), numSamples);

    // The levelling calls libm on every sample; the filters after it run in a loop of their own,
    // on local copies whose state a call would otherwise push out to memory.
    for (size_t i = 0; i < (size_t) numSamples; ++i)
        buffers.decoded[i] = levelled (buffers.decoded[i]);

    auto p1 = static_cast<BiquadSection> (postLowPass1);
    auto p2 = static_cast<BiquadSection> (postLowPass2);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
        mixDelayed (postFilter (buffers.decoded[i], p1, p2), buffers.dryLeft[i], buffers.dryRight[i], left[i], right[i]);

    static_cast<BiquadSection&> (postLowPass1) = p1;
    static_cast<BiquadSection&> (postLowPass2) = p2;
}

// A section whose state has left the finite range would stay there; all four start again from
// silence and the sample they gave is dropped.
float CodecStage::limitBand (float x, BiquadSection& h1, BiquadSection& h2, BiquadSection& l1, BiquadSection& l2) noexcept
{
    x = l2.processSample (l1.processSample (h2.processSample (h1.processSample (x))));

    if (std::isfinite (x))
        return x;

    h1.reset();
    h2.reset();
    l1.reset();
    l2.reset();
    return 0.0f;
}

void CodecStage::bandLimit (const float* left, const float* right, float* band, int numSamples) noexcept
{
    // The sections run as local copies: held in members, their state would go through memory
    // between one sample and the next, on the path every sample waits for.
    auto h1 = static_cast<BiquadSection> (highPass1);
    auto h2 = static_cast<BiquadSection> (highPass2);
    auto l1 = static_cast<BiquadSection> (lowPass1);
    auto l2 = static_cast<BiquadSection> (lowPass2);

    for (int i = 0; i < numSamples; ++i)
        band[i] = limitBand ((left[i] + right[i]) * 0.5f, h1, h2, l1, l2);

    static_cast<BiquadSection&> (highPass1) = h1;
    static_cast<BiquadSection&> (highPass2) = h2;
    static_cast<BiquadSection&> (lowPass1) = l1;
    static_cast<BiquadSection&> (lowPass2) = l2;
}

float CodecStage::codeBandLimited (float x, bool packetLost) noexcept
{
    const auto g = modeRamp.next();

    float held, heldCopy;
    if (decimator.process (x, x, decimationStep, 1.0, held, heldCopy))
        codeTick (held, packetLost);

    // The mu-law path has no frame delay of its own; it is delayed to line up with GSM's.
    const auto m = muDelay[(size_t) muIndex];
    muDelay[(size_t) muIndex] = muOutput;
    if (++muIndex == delaySamples)
        muIndex = 0;

    return g * gsmOutput + (1.0f - g) * m;
}

void CodecStage::delayDry (const float* left, const float* right, float* dryLeft, float* dryRight,
                          int numSamples) noexcept
{
    delayThroughRing (dryDelay.getWritePointer (0), delaySamples, dryIndex, left, dryLeft, numSamples);
    dryIndex = delayThroughRing (dryDelay.getWritePointer (1), delaySamples, dryIndex, right, dryRight, numSamples);
}

void CodecStage::finishDelayed (float coded, float dL, float dR, float& left, float& right) noexcept
{
    mixDelayed (postFilter (levelled (coded), postLowPass1, postLowPass2), dL, dR, left, right);
}

// The levelled sample through the two low-pass sections; sections that have left the finite
// range start again from silence and the sample they gave is dropped.
float CodecStage::postFilter (float levelledSample, BiquadSection& p1, BiquadSection& p2) noexcept
{
    const auto wet = p2.processSample (p1.processSample (levelledSample));

    if (std::isfinite (wet))
        return wet;

    p1.reset();
    p2.reset();
    return 0.0f;
}

void CodecStage::mixDelayed (float wet, float dL, float dR, float& left, float& right) noexcept
{
    const auto e = enable.next();
    const auto mx = mix.getNextValue();

    // The mix rarely moves, so its equal-power gains are kept until it does.
    if (! juce::exactlyEqual (mx, gainsMix))
    {
        gainsMix = mx;
        const auto t = mx * 1.5707964f;
        wetGain = std::sin (t);
        dryGain = std::cos (t);
    }

    const auto outL = wetGain * wet + dryGain * dL;
    const auto outR = wetGain * wet + dryGain * dR;

    left = EnableRamp::blend (e, dL, outL);
    right = EnableRamp::blend (e, dR, outR);
}

void CodecStage::codeTick (float held, bool packetLost) noexcept
{
    muOutput = muLawDecode (muLawEncode (muLawInput (held)));
    gsmInput[(size_t) gsmPosition] = gsmInputWord (held);

    const auto gain = gainStart + (gainEnd - gainStart) * (float) gsmPosition * frameRampPerTick;
    gsmOutput = (float) (gsmDecoded[(size_t) gsmPosition] >> 3) / 4096.0f * gain;

    if (++gsmPosition == gsmFrameLength)
    {
        gsmPosition = 0;
        gainStart = gainEnd;
        gsmFrameStep (packetLost);
    }
}

// Once per 160 ticks. The encoder codes whatever it receives; while the packet stage loses
// frames only the decoder is fed the last good frame, 3 dB lower each time.
void CodecStage::gsmFrameStep (bool packetLost) noexcept
{
    if (gsmEncoder == nullptr || gsmDecoder == nullptr)
    {
        gsmDecoded.fill (0);
        hasLastGoodFrame = false;
        gainStart = gainEnd = 1.0f;
        lostFrames = 0;
        return;
    }

    gsm_encode (gsmEncoder, gsmInput.data(), codedFrame.data());

    if (! packetLost)
    {
        gsm_decode (gsmDecoder, codedFrame.data(), gsmDecoded.data());
        lastGoodFrame = codedFrame;
        hasLastGoodFrame = true;
        gainEnd = 1.0f;
        lostFrames = 0;
        return;
    }

    ++lostFrames;

    if (hasLastGoodFrame && lostFrames < silentAfterLostFrames)
    {
        gsm_decode (gsmDecoder, lastGoodFrame.data(), gsmDecoded.data());
        gainEnd = lostFrames <= 1 ? 1.0f : gainEnd * lostFrameGain;
    }
    else
    {
        gsmDecoded.fill (0);
        gainEnd = 0.0f;
    }
}

float CodecStage::levelled (float coded) noexcept
{
    const auto a = agcAmount.getNextValue();
    const auto level = std::abs (coded);
    agcEnvelope = level + (agcEnvelope - level) * chooseIfGreater (level, agcEnvelope, agcAttack, agcRelease);

    const auto gainDb = agcEnvelope <= 0.1f ? 10.0f : 10.0f + (-20.0f * std::log10 (agcEnvelope) - 20.0f) * 0.75f;
    return coded * std::exp (gainDb * a * decibelsToNepers);
}
