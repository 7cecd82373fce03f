/*
 * Lowers the rate of a stereo signal by sample and hold, then blends the held signal with the
 * input. prepare comes first, as it sizes the glide and the on/off ramp from the sample rate.
 * updateParameters only sets targets, which processSample then approaches sample by sample.
 */
#include "CrusherRateStage.h"

void CrusherRateStage::prepare (double newSampleRate, bool enabled, double rate) noexcept
{
    sampleRate = newSampleRate;
    // The effective rate is never negative, so the first sample always divides out a fresh
    // increment.
    incrementRate = -1.0;
    rateHz.reset ((int) std::floor (0.05 * sampleRate));
    rateHz.setCurrentAndTargetValue (rate);
    enable.setImmediately (sampleRate, enabled);
    hold.clear();
}

void CrusherRateStage::updateParameters (bool enabled, float crushRate, float crushJitter) noexcept
{
    rateHz.setTargetValue ((double) crushRate);
    const auto amount = crushJitter * 0.01f;
    jitter = amount < 0.0f ? 0.0 : (double) juce::jmin (1.0f, amount);
    enable.enabled = enabled;
}

void CrusherRateStage::processSample (float& left, float& right, RandomStream& jitterStream) noexcept
{
    const auto u = jitterStream.nextFloat();
    const auto r = rateHz.getNextValue();
    const auto effectiveRate = r < lowestRate ? lowestRate : juce::jmin (0.5 * sampleRate, r);
    // With jitter 0.5, u = 0.25 gives 0.75 and u = 0.5 gives 1.
    const auto factor = juce::jmax (0.0, 1.0 + (double) (2.0f * u - 1.0f) * jitter);

    // The rate only moves while it glides, so its increment is divided out once per change.
    if (! juce::exactlyEqual (effectiveRate, incrementRate))
    {
        incrementRate = effectiveRate;
        increment = effectiveRate / sampleRate;
    }

    float heldL, heldR;
    hold.process (left, right, increment, factor, heldL, heldR);

    const auto v = enable.next();
    left = EnableRamp::blend (v, left, heldL);
    right = EnableRamp::blend (v, right, heldR);
}
