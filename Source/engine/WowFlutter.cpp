#include "WowFlutter.h"

#include <cmath>

std::array<WowFlutterLfo, 3> WowFlutter::makeLfos() noexcept
{
    auto make = [] (double rate, double lfoDepth, bool randomRate)
    {
        WowFlutterLfo lfo;
        lfo.rateHz = rate;
        lfo.baseRateHz = rate;
        lfo.depth = lfoDepth;
        lfo.randomRate = randomRate;
        return lfo;
    };

    return { make (0.73, 0.01, false),
             make (2.31, 0.005, false),
             make (19.0, 0.005, true) };
}

void WowFlutter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    slewStep = 1.0 / juce::jmax (3.0 * sampleRate, 1.0);
    retargetPeriod = juce::jmax (1, (int) (0.5 * sampleRate));
    amplitudeCoeff = 1.0 - std::exp (-1.0 / juce::jmax (2.0 * sampleRate, 1.0));
    rateCoeff = 1.0 - std::exp (-1.0 / juce::jmax (1.5 * sampleRate, 1.0));
    lfos = makeLfos();

    for (auto& lfo : lfos)
        updatePhaseStep (lfo);

    depth = 0.0;
    targetDepth = 0.0;
    retargetCountdown = 0;
    reset();
}

void WowFlutter::reset() noexcept
{
    depth = 0.0;
    targetDepth = 0.0;
    retargetCountdown = 0;

    for (auto& lfo : lfos)
    {
        lfo.rateHz = lfo.baseRateHz;
        lfo.phase = 0.0;
        lfo.amplitude = 1.0;
        lfo.targetAmplitude = 1.0;
    }
}

void WowFlutter::retarget (RandomStream& wowStream) noexcept
{
    for (auto& lfo : lfos)
        lfo.targetAmplitude = 0.5 + 0.5 * wowStream.nextDouble();

    flutterRateTarget = 7.0 + 48.0 * wowStream.nextDouble();
}

void WowFlutter::updatePhaseStep (WowFlutterLfo& lfo) const noexcept
{
    if (! juce::exactlyEqual (lfo.rateHz, lfo.stepRateHz))
    {
        lfo.stepRateHz = lfo.rateHz;
        lfo.phaseStep = lfo.rateHz * juce::MathConstants<double>::twoPi / sampleRate;
    }
}

void WowFlutter::advanceLfo (WowFlutterLfo& lfo) const noexcept
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    lfo.amplitude += (lfo.targetAmplitude - lfo.amplitude) * amplitudeCoeff;

    // A fixed-rate oscillator's rate glides towards the rate it already has, which leaves it exactly
    // where it is: only the flutter that follows its drawn rate needs the glide and a new step.
    if (lfo.randomRate)
    {
        lfo.rateHz += (flutterRateTarget - lfo.rateHz) * rateCoeff;
        updatePhaseStep (lfo);
    }

    lfo.phase += lfo.phaseStep;

    if (lfo.phase >= twoPi)
        lfo.phase -= twoPi;
}

double WowFlutter::lfoScale (WowFlutterLfo& lfo) const noexcept
{
    constexpr auto pi = juce::MathConstants<double>::pi;

    if (! juce::exactlyEqual (lfo.rateHz, lfo.scaleRateHz) || ! juce::exactlyEqual (lfo.depth, lfo.scaleDepth))
    {
        lfo.scaleRateHz = lfo.rateHz;
        lfo.scaleDepth = lfo.depth;
        lfo.offsetScale = lfo.depth * sampleRate / (juce::jmax (lfo.rateHz, 0.05) * pi);
    }

    // The running integral of a speed deviation of depth * amplitude * sin (phase), in samples, is
    // (1 - cos (phase)) times this: it peaks at depth * sampleRate / (rate * pi) when the phase
    // passes pi.
    return lfo.offsetScale * lfo.amplitude * 0.5;
}

void WowFlutter::slewDepth() noexcept
{
    if (targetDepth > depth)
        depth = juce::jmin (depth + slewStep, targetDepth);
    else if (depth > targetDepth)
        depth = juce::jmax (depth - slewStep, targetDepth);
}

// Inlined: the exact and the estimated offset both run it on every sample.
forcedinline void WowFlutter::advance (RandomStream& wowStream) noexcept
{
    if (--retargetCountdown <= 0)
    {
        retargetCountdown = retargetPeriod;
        retarget (wowStream);
    }

    for (auto& lfo : lfos)
        advanceLfo (lfo);

    slewDepth();
}

double WowFlutter::nextOffset (RandomStream& wowStream) noexcept
{
    advance (wowStream);
    return offsetWith ([] (double phase) { return std::cos (phase); }).value;
}

libmFastPath::Estimate WowFlutter::nextOffsetEstimate (RandomStream& wowStream) noexcept
{
    advance (wowStream);
    return offsetWith ([] (double phase) { return libmFastPath::cosNear (phase); });
}

template <typename Cosine>
libmFastPath::Estimate WowFlutter::offsetWith (Cosine cosine) noexcept
{
    // Exactly 0 at depth 0, not a tiny product, so that wow off leaves the read position alone.
    // The oscillators keep running either way; only their output is not needed then.
    if (juce::exactlyEqual (depth, 0.0))
        return {};

    auto sum = 0.0, scales = 0.0;

    for (auto& lfo : lfos)
    {
        const auto scale = lfoScale (lfo);
        sum += (1.0 - cosine (lfo.phase)) * scale;
        scales += std::abs (scale);
    }

    // Each cosine within sinCosMargin (2^-48) of libm's, and the roundings after it on either
    // side, keep the offset within 2^-47 of the scales' sum times the depth; the margin is four
    // times that (and has nothing to cover when the cosines are libm's own).
    return { sum * depth, scales * std::abs (depth) * 0x1p-45 };
}
