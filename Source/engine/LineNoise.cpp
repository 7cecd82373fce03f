#include "LineNoise.h"
#include "LibmFastPath.h"

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// sqrt (3): a uniform draw on [-1, 1) times this has unit variance.
constexpr float uniformToUnitVariance = 1.7320508f;

// Brings the hum's sum of three harmonics to an RMS of 1.
constexpr float humNormalisation = 1.27906f;

float onePoleCoefficient (double hz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * hz / juce::jmax (sampleRate, 1.0)));
}

// The fundamental and its second and third harmonics, summed in this order.
double harmonicSum (double first, double second, double third) noexcept
{
    return (double) 0.4f * second + first + 0.25 * third;
}

// How far the sum from the angle formulas can lie from the sum of libm's three sines: each
// approximate harmonic is within about 2^-48 of the true one, libm's within 2^-53.
constexpr double humMargin = 0x1p-46;

float unitInterval (float value) noexcept
{
    return value < 0.0f ? 0.0f : juce::jmin (1.0f, value);
}
} // namespace

void LineNoise::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    lowCutCoeff = onePoleCoefficient (300.0, sampleRate);
    bandCoeff = onePoleCoefficient (3000.0, sampleRate);
    levelStep = (float) (1.0 / juce::jmax (0.03 * sampleRate, 1.0));
    mainsIncrement = twoPi * 50.0 / juce::jmax (sampleRate, 1.0);
    reset();
}

void LineNoise::reset() noexcept
{
    noiseLow = 0.0f;
    noiseBand = 0.0f;
    mainsPhase = 0.0;
    burstRemaining = 0;
    burstLength = 1;
    burstLevel = 0.0f;
    level = 0.0f;
    levelTarget = 0.0f;
}

void LineNoise::updateParameters (float codecNoise, int codecMains, bool codecEnabled, float codecMix) noexcept
{
    const auto noise = unitInterval (codecNoise * 0.01f);
    burstProbability = noise * 6.0f / (float) juce::jmax (sampleRate, 1.0);
    mainsIncrement = twoPi * (codecMains == 1 ? 60.0 : 50.0) / juce::jmax (sampleRate, 1.0);
    levelTarget = codecEnabled ? unitInterval (unitInterval (codecMix * 0.01f) * noise) : 0.0f;
}

// The burst's share falls linearly from full to nothing; the ratio is taken in floating point
// (an integer ratio would be 1 on the first sample and 0 on all the others).
float LineNoise::nextCrackle (float u2, RandomStream& lineStream) noexcept
{
    if (burstRemaining <= 0 && burstProbability > u2)
    {
        const auto u3 = lineStream.nextFloat();
        burstLength = burstRemaining = juce::jmax (1, (int) ((3.0f + 22.0f * u3) * 0.001 * sampleRate));
        const auto u4 = lineStream.nextFloat();
        burstLevel = 0.09f * u4 * u4;
    }

    if (burstRemaining <= 0)
        return 0.0f;

    const auto crackle = ((float) burstRemaining / (float) burstLength) * burstLevel * noiseBand;
    --burstRemaining;
    return crackle;
}

void LineNoise::advanceHum() noexcept
{
    mainsPhase += mainsIncrement;
    if (mainsPhase >= twoPi)
        mainsPhase -= twoPi;
}

float LineNoise::hum() const noexcept
{
    return harmonicsAt (mainsPhase) * humNormalisation;
}

float LineNoise::harmonicsAt (double phase) noexcept
{
    using namespace libmFastPath;

    // The harmonics from one sine and cosine by the double- and triple-angle formulas: when all
    // the sums libm's sines could give round to one float, that float is the one libm's give.
    if (std::abs (phase) <= largestReducedArgument)
    {
        const auto [s, c] = sinCosNear (phase);
        const auto sum = harmonicSum (s, 2.0 * s * c, s * (3.0 - 4.0 * s * s));

        if (roundsToOneFloat (sum - humMargin, sum + humMargin))
            return (float) sum;
    }

    return (float) harmonicSum (std::sin (phase), std::sin (2.0 * phase), std::sin (3.0 * phase));
}

void LineNoise::slewLevel() noexcept
{
    if (levelTarget > level)
        level = juce::jmin (level + levelStep, levelTarget);
    else if (level > levelTarget)
        level = juce::jmax (level - levelStep, levelTarget);
}

float LineNoise::nextSample (RandomStream& lineStream) noexcept
{
    const auto n = (2.0f * lineStream.nextFloat() - 1.0f) * uniformToUnitVariance;
    const auto u2 = lineStream.nextFloat();

    noiseLow += (n - noiseLow) * lowCutCoeff;
    noiseBand += ((n - noiseLow) - noiseBand) * bandCoeff;

    const auto crackle = nextCrackle (u2, lineStream);
    advanceHum();
    slewLevel();

    // The phase runs on while the line is silent; its sines are only needed when it is heard.
    if (juce::exactlyEqual (level, 0.0f))
        return -0.0f;

    return (hum() * 0.01f + crackle) * level;
}
