#pragma once

#include <juce_core/juce_core.h>

/** Cutoff limits shared by the tape stages' low-pass filters.

    A JUCE first-order TPT filter tuned at or above the Nyquist frequency stops being a low-pass:
    its tan() prewarp goes through infinity and turns negative, and the filter blows up. Every
    cutoff the tape stages set therefore stays at or below tapeUpperCutoff(), which is 0.45 of the
    sample rate at low rates.
*/
namespace TapeFilterLimits
{
    /** The highest cutoff the tape filters use: 20 kHz, or 0.45 of the sample rate below 44.4 kHz. */
    inline double upperCutoff (double sampleRate) noexcept
    {
        return juce::jmin (0.45 * sampleRate, 20000.0);
    }

    /** A fixed lower cutoff (the end of a sweep or a floor), pulled down to the upper cutoff at
        sample rates so low that the fixed value would reach the Nyquist frequency. At ordinary
        rates this returns fixedCutoff unchanged.
    */
    inline double lowerCutoff (double fixedCutoff, double upper) noexcept
    {
        return juce::jmin (fixedCutoff, upper);
    }
}
