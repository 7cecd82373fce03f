#pragma once

#include <juce_core/juce_core.h>

/** The highest cutoff any CD, vinyl or codec filter is tuned to.

    The framework's TPT filters prewarp with tan (pi * cutoff / sampleRate), which passes through
    infinity at the Nyquist frequency: a filter tuned at or above it blows up and its output stays
    infinite or NaN. The fixed cutoffs of the click, scratch, crackle and muffle filters (up to
    6 kHz) reach the Nyquist frequency below a 12 kHz sample rate, so every cutoff is held at or
    below 0.45 of the rate. At 44.1 kHz and above no cutoff is changed by this.
*/
inline double limitCutoff (double cutoffHz, double sampleRate) noexcept
{
    return juce::jmin (cutoffHz, 0.45 * sampleRate);
}
