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
    if (envAmount <= 0.0)
        return b;

    auto level = juce::jlimit (0.0, 1.0, (20.0 * std::log10 (juce::jmax (1.0e-6, envelope)) + 60.0) / 60.0);
    if (! envPositive)
        level = 1.0 - level;

    return juce::jmax (1.0, b - (b - 1.0) * envAmount * level);
}

void CrusherBitStage::processSample (float& left, float& right, RandomStream& ditherStream) noexcept
{
    const auto u1 = ditherStream.nextFloat();
    const auto u2 = ditherStream.nextFloat();

    followEnvelope (left, right);

    const auto smoothedBits = bits.getNextValue();
    const auto v = enable.next();

    // Off, the blend gives the input back: the draws, the envelope and the smoothing above are
    // all the state there is, so the quantiser itself can rest.
    if (v <= 0.0f)
        return;

    const auto step = stepFor (envelopeAdjustedBits (smoothedBits));
    const auto d = (float) (step * ditherAmount) * (u1 - u2);

    const auto quantisedL = quantise (left, d, step);
    const auto quantisedR = quantise (right, d, step);

    left = EnableRamp::blend (v, left, quantisedL);
    right = EnableRamp::blend (v, right, quantisedR);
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
