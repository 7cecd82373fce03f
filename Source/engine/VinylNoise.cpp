#include "VinylNoise.h"
#include "LibmFastPath.h"

#include "FilterCutoffLimit.h"
#include "LockedGroove.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // sqrt (3): a uniform draw on [-1, 1) times this has unit variance.
    constexpr float uniformToUnitVariance = 1.7320508f;

    constexpr float fullRumbleLevel = 0.01936113f;
    constexpr float crackleResonance = 0.9f;

    float onePoleCoefficient (double cutoffHz, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-twoPi * cutoffHz / juce::jmax (sampleRate, 1.0)));
    }
}

void VinylNoise::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    noiseCoeff = onePoleCoefficient (120.0, sampleRate);
    rumbleCoeff = onePoleCoefficient (55.0, sampleRate);

    // A one-pole low-pass with coefficient a keeps a / (2 - a) of white noise's power.
    noiseNormalise = 1.0f / std::max (std::sqrt (noiseCoeff / std::max (2.0f - noiseCoeff, 1e-9f)), 1e-9f);
    rumbleLevel = fullRumbleLevel;

    crackleFilter.prepare (sampleRate);
    crackleFilter.setResonance (crackleResonance);
    crackleFilter.setCutoffFrequency ((float) limitCutoff (4000.0, sampleRate));

    slewStep = 1.0f / (float) juce::jmax (0.03 * sampleRate, 1.0);
    reset();
}

void VinylNoise::reset() noexcept
{
    noiseState = 0.0f;
    rumbleState1 = 0.0f;
    rumbleState2 = 0.0f;
    rotationPhase = 0.0;
    level = 0.0f;
    targetLevel = 0.0f;
    crackleFilter.reset();
}

void VinylNoise::update (float wear, int rpmIndex) noexcept
{
    wear = juce::jlimit (0.0f, 1.0f, wear);
    const auto is78 = rpmIndex == 2;
    const auto rate = juce::jmax (sampleRate, 1.0);

    // Shellac is noisier and darker than vinyl.
    crackleDensity = (float) ((is78 ? 1.6 : 1.0) * 140.0 * wear / rate);
    crackleBandLow = is78 ? 1500.0 : 2000.0;
    crackleBandHigh = is78 ? 4000.0 : 6000.0;
    rotationStep = revolutionsPerSecond (rpmIndex) * twoPi / rate;
    targetLevel = juce::jlimit (0.0f, 1.0f, wear);
}

float VinylNoise::process (RandomStream& crackleStream) noexcept
{
    const auto a = crackleStream.nextFloat();
    const auto b = crackleStream.nextFloat();

    const auto white = (2.0f * a - 1.0f) * uniformToUnitVariance;
    advanceRumble (white);
    // Between crackles the filter soon comes to rest, where a +0 impulse leaves it and gives +0.
    const auto impulse = nextCrackleImpulse (b, crackleStream);
    const auto crackle = (floatBits (impulse) | crackleFilter.stateBits()) == 0 ? 0.0f
                                                                                : crackleFilter.processSample (impulse);

    slewLevel();

    // A silent bed still runs its filters and draws, but needs no sine.
    if (juce::exactlyEqual (level, 0.0f))
        return 0.0f;

    return (crackle + currentRumble()) * level;
}

// Low-passed noise, low-passed twice more at 55 Hz.
void VinylNoise::advanceRumble (float white) noexcept
{
    noiseState += (white - noiseState) * noiseCoeff;
    const auto x = noiseState * noiseNormalise;
    rumbleState1 += (x - rumbleState1) * rumbleCoeff;
    rumbleState2 += (rumbleState1 - rumbleState2) * rumbleCoeff;

    rotationPhase += rotationStep;
    if (rotationPhase >= twoPi)
        rotationPhase -= twoPi;
}

// The rumble swells once per revolution.
float VinylNoise::currentRumble() const noexcept
{
    return rumbleState2 * rumbleLevel * (1.0f + 0.35f * libmFastPath::sinAsFloat (rotationPhase));
}

// A crackle is a tiny impulse (at most 0.2) into the band-pass, retuned for each crackle.
float VinylNoise::nextCrackleImpulse (float chance, RandomStream& crackleStream) noexcept
{
    if (! (crackleDensity > chance))
        return 0.0f;

    const auto c = crackleStream.nextFloat();
    const auto d = crackleStream.nextFloat();
    const auto cutoff = crackleBandLow + (crackleBandHigh - crackleBandLow) * d;
    crackleFilter.setCutoffFrequency ((float) limitCutoff (cutoff, sampleRate));

    return c * 0.05f * c * c * 4.0f;
}

void VinylNoise::slewLevel() noexcept
{
    if (targetLevel > level)
        level = juce::jmin (level + slewStep, targetLevel);
    else if (level > targetLevel)
        level = juce::jmax (level - slewStep, targetLevel);
}
