#pragma once

#include <juce_dsp/juce_dsp.h>

#include "InlineTptFilters.h"
#include "RandomStreams.h"

//==============================================================================
/**
    The surface noise of a worn record: a low rumble that swells once per revolution plus random
    crackles, each a tiny impulse rung through a band-pass retuned for it. Mono; the frame adds it
    to both channels.

    It takes two draws from the crackle stream on every sample whatever the level (and two more
    for each crackle), so VINYL_WEAR never shifts the stream. At level exactly 0 the output is
    exactly 0.
*/
class VinylNoise
{
public:
    VinylNoise() = default;

    /** Derives the coefficients for this rate, prepares the crackle filter and silences the bed. */
    void prepare (double newSampleRate);

    /** States, phase and level back to 0 and the crackle filter cleared; the next update() sets
        the target again, so the bed fades back in over 30 ms.
    */
    void reset() noexcept;

    /** Once per block: crackle density and band, rotation rate and target level.

        @param wear      VINYL_WEAR * 0.01f while vinyl is on, else 0 (clamped here to 0..1)
        @param rpmIndex  VINYL_RPM index
    */
    void update (float wear, int rpmIndex) noexcept;

    /** One mono noise sample. */
    float process (RandomStream& crackleStream) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    float noiseCoeff = 0.0f;
    float rumbleCoeff = 0.0f;
    float noiseNormalise = 1.0f;
    float rumbleLevel = 0.0f;
    float noiseState = 0.0f;
    float rumbleState1 = 0.0f;
    float rumbleState2 = 0.0f;
    double rotationPhase = 0.0;
    double rotationStep = 0.0;
    float crackleDensity = 0.0f;
    double crackleBandLow = 2000.0;
    double crackleBandHigh = 6000.0;
    TptBandPass crackleFilter;
    float level = 0.0f;
    float targetLevel = 0.0f;
    float slewStep = 1.0f;

private:
    void advanceRumble (float white) noexcept;
    float currentRumble() const noexcept;
    float nextCrackleImpulse (float chance, RandomStream& crackleStream) noexcept;
    void slewLevel() noexcept;
};
