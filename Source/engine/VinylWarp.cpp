#include "VinylWarp.h"

#include "LockedGroove.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double pi = juce::MathConstants<double>::pi;

    // The offset's steepest slope is amplitude * pi / period; this keeps it at 0.6 % of speed.
    constexpr double peakSpeedDeviation = 0.006;
}

void VinylWarp::prepare (double newSampleRate, int rpmIndex) noexcept
{
    sampleRate = newSampleRate;
    slewStep = 1.0 / juce::jmax (3.0 * sampleRate, 1.0);
    restart (rpmIndex);
}

void VinylWarp::reset (int rpmIndex) noexcept
{
    restart (rpmIndex);
}

// A freshly prepared or reset record starts at its full size, without the 2 s ramp.
void VinylWarp::restart (int rpmIndex) noexcept
{
    depth = 0.0;
    targetDepth = 0.0;
    phase = 0.0;
    setRpm (rpmIndex);
    amplitude = targetAmplitude;
    amplitudeStep = 0.0;
}

int VinylWarp::setRpm (int rpmIndex) noexcept
{
    const auto period = rotationPeriodSamples (sampleRate, rpmIndex);
    phaseStep = twoPi / period;

    const auto size = period * peakSpeedDeviation / pi;

    if (! juce::exactlyEqual (size, targetAmplitude) || std::isnan (targetAmplitude))
    {
        targetAmplitude = size;
        amplitudeStep = (size - amplitude) / juce::jmax (2.0 * sampleRate, 1.0);
    }

    return period;
}

// Inlined: the exact and the estimated offset both run it on every sample.
forcedinline void VinylWarp::advance() noexcept
{
    phase += phaseStep;
    if (phase >= twoPi)
        phase -= twoPi;

    slewDepth();
    rampAmplitude();
}

double VinylWarp::nextOffset() noexcept
{
    advance();
    return offsetWith ([] (double angle) { return std::cos (angle); }).value;
}

libmFastPath::Estimate VinylWarp::nextOffsetEstimate() noexcept
{
    advance();
    return offsetWith ([] (double angle) { return libmFastPath::cosNear (angle); });
}

template <typename Cosine>
libmFastPath::Estimate VinylWarp::offsetWith (Cosine cosine) const noexcept
{
    if (juce::exactlyEqual (depth, 0.0))
        return {};

    // The cosine within sinCosMargin (2^-48) of libm's and the roundings after it keep the
    // offset within 2^-48 of the amplitude times the depth; the margin is four times that (and
    // has nothing to cover when the cosine is libm's own).
    return { (1.0 - cosine (phase)) * 0.5 * amplitude * depth, std::abs (amplitude * depth) * 0x1p-46 };
}

void VinylWarp::slewDepth() noexcept
{
    if (targetDepth > depth)
        depth = juce::jmin (depth + slewStep, targetDepth);
    else if (depth > targetDepth)
        depth = juce::jmax (depth - slewStep, targetDepth);
}

void VinylWarp::rampAmplitude() noexcept
{
    if (juce::exactlyEqual (amplitude, targetAmplitude))
        return;

    amplitude += amplitudeStep;

    if ((amplitudeStep > 0.0 && amplitude >= targetAmplitude)
        || (amplitudeStep < 0.0 && amplitude <= targetAmplitude)
        || juce::exactlyEqual (amplitudeStep, 0.0))
        amplitude = targetAmplitude;
}
