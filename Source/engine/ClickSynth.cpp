/*
 * Synthesises short mono sounds, one sample per call. The triggers only set levels, tunings and
 * counters; process() then feeds impulses and noise into the filters and sums the voices. Click
 * and thump share one doublet, steered by doubletToThump, while click and scratch share the
 * low-pass, so a new trigger can retune the filter under a voice that still sounds. prepare() must
 * run before the triggers, because tunings and lengths follow from the sample rate.
 */
#include "ClickSynth.h"

#include "FilterCutoffLimit.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double pi = juce::MathConstants<double>::pi;

    // The filters' amplitude compensation is capped for cutoffs very low against the rate.
    constexpr double maximumCompensation = 1000.0;

    constexpr double chirpStartHz = 3000.0;
    constexpr double chirpTopHz = 8000.0;

    // A gain of +-3 dB around 1 from a uniform draw.
    float plusMinusThreeDecibels (float u) noexcept
    {
        // Draws of 0, 0.5 and 1 give about 0.708, 1 and 1.413.
        return std::pow (10.0f, (2.0f * u - 1.0f) * 3.0f / 20.0f);
    }
}

double ClickSynth::limited (double cutoffHz) const noexcept
{
    return limitCutoff (cutoffHz, sampleRate);
}

void ClickSynth::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    lowPass.prepare (sampleRate);
    lowPass.setCutoffFrequency ((float) limited (2000.0));

    clickBand.prepare (sampleRate);
    clickBand.setCutoffFrequency ((float) limited (4000.0));
    clickBand.setResonance (0.707f);

    thumpBand.prepare (sampleRate);
    thumpBand.setCutoffFrequency ((float) limited (1350.0));
    thumpBand.setResonance (6.0f);

    // Climbs from 3 to 8 kHz in 4 ms, about 26 Hz per sample at 48 kHz. The chirp lasts 8 ms, so
    // it holds the top frequency for its second half.
    chirpRise = 5000.0 / (0.004 * sampleRate);
    chirpDecay = std::exp (-1.0 / (0.0015 * sampleRate));
    chirpLength = juce::jmax (1, (int) (0.008 * sampleRate));
    wobbleDecay = std::exp (-1.0 / (0.025 * sampleRate));

    reset();
}

void ClickSynth::reset() noexcept
{
    lowPass.reset();
    clickBand.reset();
    thumpBand.reset();
    doubletCounter = -1;
    cdClickCounter = -1;
    scratchCounter = -1;
    chirpCounter = -1;
    doubletAmplitude = 0.0f;
    cdClickLevel = 0.0f;
    scratchAmplitude = 0.0f;
    doubletToThump = false;
    scratchLength = 1;
    wobblePhase = 0.0;
    wobblePhaseStep = 0.0;
    wobbleAmplitude = 0.0;
    chirpPhase = 0.0;
    chirpFrequency = chirpStartHz;
    chirpAmplitude = 0.0;
}

//==============================================================================
void ClickSynth::triggerVinylClick (float pop, RandomStream& clickStream) noexcept
{
    // Separate statements fix which draw lands in which variable; as arguments of one call their
    // order would be unspecified.
    const auto u1 = clickStream.nextFloat();
    const auto u2 = clickStream.nextFloat();
    const auto u3 = clickStream.nextFloat();
    const auto u4 = clickStream.nextFloat();
    const auto u5 = clickStream.nextFloat();

    const auto level = juce::jlimit (0.0f, 1.0f, pop) * 0.126f * plusMinusThreeDecibels (u2);

    // For a uniform draw this means 70 % clicks, 25 % thumps and 5 % scratches.
    if (u1 < 0.7f)
        startClick (level, u3);
    else if (u1 < 0.95f)
        startThump (level, u3, u4);
    else
        startScratch (level, u3, u4, u5);
}

// A doublet (+a, -a) through the low-pass: a sharp click whose loudness does not depend on
// where the cutoff fell.
void ClickSynth::startClick (float level, float u3) noexcept
{
    doubletToThump = false;
    const auto cutoff = limited (2000.0f + 2000.0f * u3);
    lowPass.setCutoffFrequency ((float) cutoff);

    const auto t = std::tan (pi * cutoff / sampleRate);
    // At 3 kHz and 48 kHz, t is about 0.199 and the factor about 6.03. The cap takes hold only
    // once t falls to about 0.001.
    doubletAmplitude = (float) juce::jmin ((t + 1.0) / t, maximumCompensation) * level;
    doubletCounter = 0;
}

// The doublet rung through a resonant band-pass: a dull thump.
void ClickSynth::startThump (float level, float u3, float u4) noexcept
{
    doubletToThump = true;
    const auto cutoff = limited (900.0f + 900.0f * u3);
    thumpBand.setCutoffFrequency ((float) cutoff);
    thumpBand.setResonance (4.0f + 4.0f * u4);

    const auto t = std::tan (pi * cutoff / sampleRate);
    // No + 1 here, unlike the click: 1350 Hz at 48 kHz gives t of about 0.0886 and a factor of
    // about 11.3.
    doubletAmplitude = (float) juce::jmin (1.0 / t, maximumCompensation) * level;
    doubletCounter = 0;
}

// A 2 to 8 ms burst of low-passed noise under a raised-cosine window, with a decaying 40 to
// 80 Hz wobble. The noise amplitude undoes the low-pass's loss of power.
void ClickSynth::startScratch (float level, float u3, float u4, float u5) noexcept
{
    const auto cutoff = limited (3000.0f + 3000.0f * u3);
    lowPass.setCutoffFrequency ((float) cutoff);

    // A draw of 0.5 gives 5 ms, 240 samples at 48 kHz. The minimum of 1 also keeps the window's
    // divisor from being 0.
    scratchLength = juce::jmax (1, (int) ((0.002 + 0.006 * u4) * sampleRate));
    scratchCounter = 0;

    const auto t = std::tan (pi * cutoff / sampleRate);
    const auto g = t / (t + 1.0);
    // Uniform noise from -1 to 1 has an RMS of 1 / sqrt (3), which the first root undoes; dividing
    // by sqrt (g) makes up for the low-pass. The filtered noise thus has an RMS near level / 3
    // before the window.
    scratchAmplitude = (std::sqrt (3.0f) / std::sqrt ((float) g)) * (level / 3.0f);

    // The wobble has no counter. It outlives the burst and ends when nextWobble() sets its
    // amplitude to 0.
    wobblePhase = 0.0;
    wobbleAmplitude = 0.5 * level;
    wobblePhaseStep = (40.0 + 40.0 * u5) * twoPi / sampleRate;
}

void ClickSynth::triggerCdClick (float level) noexcept
{
    cdClickCounter = 0;
    cdClickLevel = level;
}

void ClickSynth::startChirp() noexcept
{
    chirpCounter = 0;
    chirpPhase = 0.0;
    chirpFrequency = chirpStartHz;
    chirpAmplitude = (double) 0.126f;
}

//==============================================================================
float ClickSynth::process (RandomStream& scratchStream) noexcept
{
    // With every voice idle and every filter at rest the sum below is +0 and nothing would change,
    // which is most of the time: the filters need not run.
    if (isAtRest())
        return 0.0f;

    auto lowPassInput = 0.0f;
    auto thumpInput = 0.0f;

    if (doubletCounter >= 0)
    {
        // The third counted sample feeds 0, so the voice counts as sounding for three samples.
        const auto impulse = doubletCounter == 0 ? doubletAmplitude
                           : doubletCounter == 1 ? -doubletAmplitude
                                                 : 0.0f;
        (doubletToThump ? thumpInput : lowPassInput) = impulse;

        if (++doubletCounter > 2)
            doubletCounter = -1;
    }

    if (scratchCounter >= 0)
    {
        // 0 at the first sample and 1 halfway, at counter 120 of 240, so the burst starts without
        // a step.
        const auto window = 0.5f * (1.0f - std::cos (6.2831855f * (float) scratchCounter / (float) scratchLength));
        const auto u = scratchStream.nextFloat();
        // Added, not assigned, because a click's doublet may be in the same low-pass input.
        lowPassInput = lowPassInput + window * scratchAmplitude * (2.0f * u - 1.0f);

        if (++scratchCounter >= scratchLength)
            scratchCounter = -1;
    }

    // The filters run on zero input too, so they ring out after the counters have gone idle.
    const auto lowOut = lowPass.processSample (lowPassInput);
    const auto thumpOut = thumpBand.processSample (thumpInput);
    const auto wobble = nextWobble();
    const auto clickOut = nextCdClick();
    const auto chirp = nextChirp();

    return wobble + (thumpOut + lowOut) + clickOut + chirp;
}

// Idle counters alone are not enough: the wobble and the filters' ringing last longer, and
// returning 0 too early would cut them off.
bool ClickSynth::isAtRest() const noexcept
{
    // Every counter is -1 when idle, so their bits have the sign bit in common only then.
    return (doubletCounter & scratchCounter & cdClickCounter & chirpCounter) < 0 && ! (wobbleAmplitude > 0.0)
           && (lowPass.stateBits() | thumpBand.stateBits() | clickBand.stateBits()) == 0;
}

float ClickSynth::nextWobble() noexcept
{
    if (! (wobbleAmplitude > 0.0))
        return 0.0f;

    wobblePhase += wobblePhaseStep;
    // One subtraction is enough, as the step at 80 Hz and 48 kHz is only about 0.0105.
    if (wobblePhase >= twoPi)
        wobblePhase -= twoPi;

    wobbleAmplitude *= wobbleDecay;
    const auto wobble = (float) (std::sin (wobblePhase) * wobbleAmplitude);

    // Multiplying alone would take very long to reach 0 and keep isAtRest() false. From 0.063 this
    // limit is met after about a third of a second.
    if (wobbleAmplitude < 1e-7)
        wobbleAmplitude = 0.0;

    return wobble;
}

float ClickSynth::nextCdClick() noexcept
{
    // Just the first of the two counted samples carries the level; after that the band-pass rings
    // by itself, which is why it is processed on idle samples too.
    const auto input = cdClickCounter == 0 ? cdClickLevel : 0.0f;

    if (cdClickCounter >= 0 && ++cdClickCounter > 1)
        cdClickCounter = -1;

    return clickBand.processSample (input);
}

float ClickSynth::nextChirp() noexcept
{
    if (chirpCounter < 0)
        return 0.0f;

    // The phase needs no wrapping: startChirp() sets it to 0, and the short chirp adds fewer than
    // 65 turns at 48 kHz.
    chirpPhase += chirpFrequency * twoPi / sampleRate;
    chirpFrequency = juce::jmin (chirpFrequency + chirpRise, chirpTopHz);
    chirpAmplitude *= chirpDecay;
    const auto chirp = (float) (std::sin (chirpPhase) * chirpAmplitude);

    // The comparison lets the voice sound for chirpLength + 1 samples, 385 at 48 kHz, and
    // chirpDurationSamples() must agree with it.
    if (++chirpCounter > chirpLength)
        chirpCounter = -1;

    return chirp;
}
