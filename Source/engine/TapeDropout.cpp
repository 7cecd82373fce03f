/*
 * Plays one dropout at a time by counting samples from 0 to the length fixed in start(). One
 * triangular envelope steers level, cutoff and wet share together, so the three peak at the same
 * moment. Outside a dropout the pair passes through untouched.
 */
#include "TapeDropout.h"

#include "TapeFilterLimits.h"

#include <cmath>

void TapeDropout::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lowPass.prepare ({ sampleRate, 1, 2 });
    lowPass.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
    lowPass.reset();
    upperCutoff = TapeFilterLimits::upperCutoff (sampleRate);
    counter = 0;
    length = 0;
    depth = 1.0;
}

void TapeDropout::reset() noexcept
{
    counter = 0;
    length = 0;
    depth = 1.0;
    lowPass.reset();
}

void TapeDropout::start (double d1, double d2) noexcept
{
    counter = 0;
    depth = d1 * 0.6 + 0.1;
    length = juce::jmax (1, (int) ((d2 * 0.145 + 0.005) * sampleRate));
    // Clears what the previous dropout left in the filter, so its tail cannot leak into this one.
    lowPass.reset();
    lowPass.setCutoffFrequency ((float) upperCutoff);
}

double TapeDropout::sweepFloor() const noexcept
{
    // Never above the upper cutoff, so the sweep ratio stays at or below 1 and the cutoff cannot
    // rise mid-dropout.
    return TapeFilterLimits::lowerCutoff (sweepFloorHz, upperCutoff);
}

void TapeDropout::process (float& left, float& right) noexcept
{
    if (! isRunning())
        return;

    // A triangle from 0 at the first sample to 1 at the middle drives both the level dip and a
    // logarithmic cutoff sweep from the upper cutoff down to the floor and back.
    const auto t = (double) counter / (double) length;
    // With length 4, the counts 0 to 3 give 0, 0.5, 1, 0.5. At 0.5 a depth of 0.4 gives gain 0.7,
    // and a sweep from 20000 to 2000 Hz stands near 6325 Hz.
    const auto tri = 1.0 - std::abs (2.0 * t - 1.0);
    const auto gain = (depth - 1.0) * tri + 1.0;
    const auto cutoff = std::pow (sweepFloor() / upperCutoff, tri) * upperCutoff;

    lowPass.setCutoffFrequency ((float) cutoff);

    const auto filteredLeft = lowPass.processSample (0, left);
    const auto filteredRight = lowPass.processSample (1, right);

    const auto wet = (float) tri;
    const auto dry = 1.0f - wet;
    const auto gainF = (float) gain;

    left = (filteredLeft * wet + left * dry) * gainF;
    right = (filteredRight * wet + right * dry) * gainF;

    ++counter;
}
