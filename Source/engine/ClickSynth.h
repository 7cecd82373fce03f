#pragma once

#include <juce_dsp/juce_dsp.h>

#include "InlineTptFilters.h"
#include "RandomStreams.h"

/** What a vinyl trigger plays; chosen inside ClickSynth::triggerVinylClick. */
enum class VinylClickKind : int
{
    click   = 0,
    thump   = 1,
    scratch = 2
};

//==============================================================================
/**
    The short sounds added on top of the wet signal: vinyl clicks, thumps and scratches (each
    with its own voice), the CD glitch click and the CD re-seek chirp. The output is mono; the
    frame adds it to both channels together with the vinyl noise.

    Every voice is idle at counter -1, starts at 0 when triggered and returns to -1 by itself.
    A trigger while a voice of the same kind sounds restarts that voice.
*/
class ClickSynth
{
public:
    ClickSynth() = default;

    /** Prepares the three filters for this rate, derives the chirp and wobble constants and
        silences every voice.
    */
    void prepare (double newSampleRate);

    /** Every voice idle and every filter state 0; tunings and rate-derived constants stay. */
    void reset() noexcept;

    /** Starts a click, thump or scratch at clamp (pop, 0, 1) times about 0.126 (within +-3 dB).
        Always takes five float draws from the stream, whatever it plays, so the click stream
        advances the same way for every trigger.
    */
    void triggerVinylClick (float pop, RandomStream& clickStream) noexcept;

    /** Starts the two-sample CD glitch click at this level. */
    void triggerCdClick (float level) noexcept;

    /** Restarts the rising re-seek chirp (3 kHz upwards, 1.5 ms decay). */
    void startChirp() noexcept;

    /** One output sample: the sum of every voice. The scratch voice takes one draw from the
        scratch stream on each sample it sounds.
    */
    float process (RandomStream& scratchStream) noexcept;

    /** A click or thump doublet or a scratch is sounding (the vinyl activity light). */
    bool isVinylVoiceSounding() const noexcept   { return doubletCounter >= 0 || scratchCounter >= 0; }

    /** Chirp length in samples plus the sample that ends it. */
    int chirpDurationSamples() const noexcept     { return chirpLength + 1; }

    //==============================================================================
    double sampleRate = 48000.0;
    TptLowPass lowPass;
    TptBandPass clickBand;
    TptBandPass thumpBand;
    int doubletCounter = -1;
    float doubletAmplitude = 0.0f;
    bool doubletToThump = false;
    int cdClickCounter = -1;
    float cdClickLevel = 0.0f;
    int scratchCounter = -1;
    int scratchLength = 1;
    float scratchAmplitude = 0.0f;
    double wobblePhase = 0.0;
    double wobblePhaseStep = 0.0;
    double wobbleAmplitude = 0.0;
    double wobbleDecay = 0.0;
    int chirpCounter = -1;
    int chirpLength = 1;
    double chirpPhase = 0.0;
    double chirpFrequency = 3000.0;
    double chirpAmplitude = 0.0;
    double chirpRise = 0.0;
    double chirpDecay = 0.0;

private:
    double limited (double cutoffHz) const noexcept;
    bool isAtRest() const noexcept;
    void startClick (float level, float u3) noexcept;
    void startThump (float level, float u3, float u4) noexcept;
    void startScratch (float level, float u3, float u4, float u5) noexcept;
    float nextWobble() noexcept;
    float nextCdClick() noexcept;
    float nextChirp() noexcept;
};
