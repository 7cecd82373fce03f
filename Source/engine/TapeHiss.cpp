/*
 * Turns two random draws per sample into a stereo pair of shaped noise. Each channel runs through
 * its own pair of one-pole filter states, and both share one level that glides towards its target.
 * The darkening's gain is applied last, outside that glide, so it acts at once.
 */
#include "TapeHiss.h"

#include <cmath>

namespace
{
    // 2 pi * 60 Hz and 2 pi * 3500 Hz.
    constexpr double lowCutOmega = 376.99111843077515;
    constexpr double highCutOmega = 21991.14857512855;

    // Scales the shaped unit-variance noise to the hiss's full level.
    constexpr float fullLevelScale = 0.0064820847f;

    // sqrt (3): a uniform draw on [-1, 1) times this has unit variance.
    constexpr float uniformToUnitVariance = 1.7320508f;

    float onePoleCoefficient (double omega, double sampleRate) noexcept
    {
        // At 48 kHz this gives about 0.0078 for the low cut and 0.37 for the high cut. The minimum
        // rate of 1 avoids dividing by zero.
        return (float) (1.0 - std::exp (-omega / juce::jmax (sampleRate, 1.0)));
    }

    float nextNoise (RandomStream& stream) noexcept
    {
        return (2.0f * stream.nextFloat() - 1.0f) * uniformToUnitVariance;
    }
}

void TapeHiss::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    lowCutCoeff = onePoleCoefficient (lowCutOmega, sampleRate);
    highCutCoeff = onePoleCoefficient (highCutOmega, sampleRate);
    levelScale = fullLevelScale;
    // A full swing from 0 to 1 takes 30 ms, or 1440 samples at 48 kHz; smaller changes take
    // proportionally less.
    slewStep = 1.0f / (float) juce::jmax (0.03 * sampleRate, 1.0);
    reset();
}

void TapeHiss::reset() noexcept
{
    level = 0.0f;
    // The target is cleared too, so the bed stays silent after a reset until a new target is set.
    targetLevel = 0.0f;
    lowCutLeft = 0.0f;
    highCutLeft = 0.0f;
    lowCutRight = 0.0f;
    highCutRight = 0.0f;
}

float TapeHiss::shapeNoise (float noise, float& lowCutState, float& highCutState) const noexcept
{
    // The state follows the slow part of the noise, and subtracting it leaves a high-pass.
    lowCutState += (noise - lowCutState) * lowCutCoeff;
    const auto aboveLowCut = noise - lowCutState;

    highCutState += (aboveLowCut - highCutState) * highCutCoeff;
    return (aboveLowCut - highCutState) * 0.35f + highCutState;
}

void TapeHiss::slewLevel() noexcept
{
    // Clamping to the target stops the last step from overshooting and then hunting around it.
    if (targetLevel > level)
        level = juce::jmin (level + slewStep, targetLevel);
    else if (level > targetLevel)
        level = juce::jmax (level - slewStep, targetLevel);
}

std::pair<float, float> TapeHiss::process (float darkeningGain, RandomStream& hissStream) noexcept
{
    // Both draws first, left then right, on every sample.
    const auto noiseLeft = nextNoise (hissStream);
    const auto noiseRight = nextNoise (hissStream);

    const auto left = shapeNoise (noiseLeft, lowCutLeft, highCutLeft);
    const auto right = shapeNoise (noiseRight, lowCutRight, highCutRight);

    slewLevel();

    const auto g = juce::jlimit (0.0f, 1.0f, darkeningGain) * level * levelScale;
    return { left * g, right * g };
}
