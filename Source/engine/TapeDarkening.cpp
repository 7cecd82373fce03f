/*
 * Runs a stop's darkening as a small state machine: a flagged stop arms the stage, the first
 * sample below onset speed primes the filter, and each slow sample after that is blended towards a
 * low-passed, quieter copy. Reaching onset speed again, or an idle transport, disarms it. The
 * resulting gain stays readable between calls and returns to 1 whenever nothing is darkened.
 */
#include "TapeDarkening.h"

#include "TapeFilterLimits.h"

#include <cmath>

void TapeDarkening::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lowPass.prepare ({ sampleRate, 1, 2 });
    lowPass.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
    lowPass.reset();
    upperCutoff = TapeFilterLimits::upperCutoff (sampleRate);
    active = false;
    filterPrimed = false;
    startedSlow = false;
    referenceSpeed = 1.0;
    gain = 1.0f;
}

void TapeDarkening::reset() noexcept
{
    active = false;
    filterPrimed = false;
    startedSlow = false;
    referenceSpeed = 1.0;
    gain = 1.0f;
    lowPass.reset();
}

void TapeDarkening::disengage() noexcept
{
    active = false;
    filterPrimed = false;
    referenceSpeed = 1.0;
}

void TapeDarkening::process (double readSpeed, TapeTransport& transport, float& left, float& right) noexcept
{
    const auto transportIdle = (transport.state == TapeState::idle);

    if (transport.stopStarted)
    {
        transport.stopStarted = false;
        active = true;
        // Must be judged on the sample that takes the flag, since prime() uses it to choose the
        // reference speed.
        startedSlow = (readSpeed < onsetSpeed);
    }

    // Comes after the flag is taken, so a stop flagged on an idle transport is used up and
    // dropped.
    if (transportIdle)
        disengage();

    if (! active)
    {
        gain = 1.0f;
        return;
    }

    // A stop from normal speed waits here, active but unprimed, until the speed falls below onset.
    if (readSpeed >= onsetSpeed)
    {
        gain = 1.0f;

        // Back up to speed after having darkened: this stop is over as far as the sound goes.
        if (filterPrimed)
            disengage();

        return;
    }

    darken (readSpeed, left, right);
}

void TapeDarkening::prime (double readSpeed) noexcept
{
    filterPrimed = true;
    lowPass.reset();
    // A stop starting at speed 0.45 gets reference 0.5, so x starts at 1 and reaches 0.5 at speed
    // 0.225. The lower limit keeps darken() from dividing by zero when a stop begins at
    // standstill.
    referenceSpeed = startedSlow ? juce::jlimit (1.0e-6, 1.0, juce::jmax (readSpeed, 0.0) / onsetSpeed)
                                 : 1.0;
}

void TapeDarkening::darken (double readSpeed, float& left, float& right) noexcept
{
    if (! filterPrimed)
        prime (readSpeed);

    // x runs from 1 at the onset (or at a slow stop's start speed) to 0 at standstill.
    const auto x = juce::jmin (1.0, juce::jmax (readSpeed, 0.0) / onsetSpeed / referenceSpeed);
    const auto g = std::pow (x, 0.8);
    const auto floorCutoff = TapeFilterLimits::lowerCutoff (floorCutoffHz, upperCutoff);

    lowPass.setCutoffFrequency ((float) juce::jmax (x * upperCutoff, floorCutoff));

    const auto filteredLeft = lowPass.processSample (0, left);
    const auto filteredRight = lowPass.processSample (1, right);

    // Wet starts near 0 when x is near 1, which hides the switch to a freshly cleared filter.
    const auto wet = (float) (1.0 - x);
    gain = (float) g;
    const auto dry = 1.0f - wet;

    left = (left * dry + filteredLeft * wet) * gain;
    right = (right * dry + filteredRight * wet) * gain;
}
