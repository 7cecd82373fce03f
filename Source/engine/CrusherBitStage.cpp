#include "CrusherBitStage.h"

#include "BranchFree.h"

namespace
{
// The envelope can only leave this range through a fault upstream; it then starts again from 0.
constexpr double envelopeCeiling = 1.0e6;

float quantise (float input, float dither, double step) noexcept
{
    return (float) (std::floor (((double) dither + (double) input) / step + 0.5) * step);
}
} // namespace

void CrusherBitStage::prepare (double newSampleRate, bool enabled, double bitDepth) noexcept
{
    sampleRate = newSampleRate;
    attackCoeff = 1.0 - std::exp (-1.0 / (0.005 * sampleRate));
    releaseCoeff = 1.0 - std::exp (-1.0 / (0.12 * sampleRate));
    bits.reset ((int) std::floor (0.05 * sampleRate));
    bits.setCurrentAndTargetValue (bitDepth);
    enable.setImmediately (sampleRate, enabled);
    envelope = 0.0;
}

void CrusherBitStage::updateParameters (bool enabled, float crushBits, float crushDither, float crushEnvAmount) noexcept
{
    bits.setTargetValue (crushBits < 1.0f ? 1.0 : (double) juce::jmin (16.0f, crushBits));
    const auto dither = (double) crushDither * 0.5;
    ditherAmount = dither < 0.0 ? 0.0 : juce::jmin (1.0, dither);
    const auto amount = crushEnvAmount * 0.01f;
    envAmount = (double) std::abs (amount);
    envPositive = amount >= 0.0f;
    enable.enabled = enabled;
}

void CrusherBitStage::followEnvelope (float inL, float inR) noexcept
{
    auto peak = (double) juce::jmax (std::abs (inR), std::abs (inL));
    if (! std::isfinite (peak))
        peak = 0.0;

    envelope += (peak - envelope) * chooseIfGreater (peak, envelope, attackCoeff, releaseCoeff);

    if (! (envelope >= 0.0 && envelope < envelopeCeiling))
        envelope = 0.0;
}

double CrusherBitStage::envelopeAdjustedBits (double b) const noexcept
{
    return adjustedBits (b, envelope);
}

double CrusherBitStage::adjustedBits (double b, double envelopeAtSample) const noexcept
{
    if (envAmount <= 0.0)
        return b;

    auto level = juce::jlimit (0.0, 1.0, (20.0 * std::log10 (juce::jmax (1.0e-6, envelopeAtSample)) + 60.0) / 60.0);
    if (! envPositive)
        level = 1.0 - level;

    return juce::jmax (1.0, b - (b - 1.0) * envAmount * level);
}

// What every sample runs, heard or not: the draws, the envelope and the smoothing.
CrusherBitStage::SampleState CrusherBitStage::advance (float left, float right, RandomStream& ditherStream) noexcept
{
    SampleState state;
    const auto u1 = ditherStream.nextFloat();
    const auto u2 = ditherStream.nextFloat();
    state.ditherDraw = u1 - u2;

    followEnvelope (left, right);
    state.envelope = envelope;
    state.bits = bits.getNextValue();
    state.blend = enable.next();
    return state;
}

void CrusherBitStage::quantiseSample (float& left, float& right, const SampleState& state, double step) const noexcept
{
    const auto d = (float) (step * ditherAmount) * state.ditherDraw;

    const auto quantisedL = quantise (left, d, step);
    const auto quantisedR = quantise (right, d, step);

    left = EnableRamp::blend (state.blend, left, quantisedL);
    right = EnableRamp::blend (state.blend, right, quantisedR);
}

void CrusherBitStage::processSample (float& left, float& right, RandomStream& ditherStream) noexcept
{
    const auto state = advance (left, right, ditherStream);

    // Off, the blend gives the input back: the draws, the envelope and the smoothing above are
    // all the state there is, so the quantiser itself can rest.
    if (state.blend <= 0.0f)
        return;

    quantiseSample (left, right, state, stepFor (adjustedBits (state.bits, state.envelope)));
}

void CrusherBitStage::RunBuffers::setSize (int maximumRunLength)
{
    states.assign ((size_t) maximumRunLength, {});
    steps.assign ((size_t) maximumRunLength, 0.0);
}

void CrusherBitStage::processRun (float* left, float* right, int numSamples, RandomStream& ditherStream,
                                  RunBuffers& buffers) noexcept
{
    const auto n = (size_t) numSamples;
    auto* states = buffers.states.data();
    auto* steps = buffers.steps.data();

    // Off and staying off, the run only moves the state on (see processSample).
    if (! enable.enabled && enable.value <= 0.0f)
    {
        for (size_t i = 0; i < n; ++i)
            advance (left[i], right[i], ditherStream);

        return;
    }

    for (size_t i = 0; i < n; ++i)
        states[i] = advance (left[i], right[i], ditherStream);

    // While the depth follows the envelope, each step is a logarithm and a power of two that
    // need nothing from the sample before: in a loop of their own they overlap.
    for (size_t i = 0; i < n; ++i)
        if (states[i].blend > 0.0f)
            steps[i] = stepFor (adjustedBits (states[i].bits, states[i].envelope));

    for (size_t i = 0; i < n; ++i)
        if (states[i].blend > 0.0f)
            quantiseSample (left[i], right[i], states[i], steps[i]);
}

// The bit depth only moves while it glides or follows the envelope; otherwise the step of the
// previous sample is still the right one.
double CrusherBitStage::stepFor (double b) noexcept
{
    if (! juce::exactlyEqual (b, cachedStepBits))
    {
        cachedStepBits = b;
        cachedStep = 2.0 * std::exp2 (-b);
    }

    return cachedStep;
}
