#pragma once

#include <juce_core/juce_core.h>

#include "FloatBits.h"

#include <cmath>

//==============================================================================
/**
    One channel of the framework's topology-preserving-transform filters, term for term (the
    same coefficients, the same order of operations, so the same samples), in classes the
    compiler can inline: the vinyl bed and the click voices run them on every sample.
*/
class TptBandPass
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void setCutoffFrequency (float newCutoffHz) noexcept
    {
        cutoffFrequency = newCutoffHz;
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }

    void reset() noexcept { s1 = s2 = 0.0f; }

    /** 0 when both states are +0: a +0 input then gives +0 and leaves them so. */
    std::uint32_t stateBits() const noexcept { return floatBits (s1) | floatBits (s2); }

    /** The band-pass output; the low-pass state runs on as the filter needs it. */
    float processSample (float input) noexcept
    {
        const auto yHP = h * (input - s1 * gPlusR2 - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yBP;
    }

private:
    void update() noexcept
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
        gPlusR2 = g + R2;
    }

    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    float g = 0.0f, h = 0.0f, R2 = 0.0f, gPlusR2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

//==============================================================================
class TptLowPass
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        update();
        reset();
    }

    void setCutoffFrequency (float newCutoffHz) noexcept
    {
        cutoffFrequency = newCutoffHz;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }

    void reset() noexcept { s = 0.0f; }

    /** 0 when the state is +0: a +0 input then gives +0 and leaves it so. */
    std::uint32_t stateBits() const noexcept { return floatBits (s); }

    float processSample (float input) noexcept
    {
        const auto v = G * (input - s);
        const auto y = v + s;
        s = y + v;
        return y;
    }

private:
    void update() noexcept
    {
        const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        G = g / (1 + g);
    }

    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float G = 0.0f;
    float s = 0.0f;
};
