#pragma once

#include "LibmFastPath.h"

//==============================================================================
/**
    An off-centre or warped record: a slow pitch wobble once per revolution, made by moving the
    read point back by an offset that rises and falls with the record's rotation. At full depth
    the playback speed moves by at most +-0.6 % at every rpm.

    The depth glides over 3 s, a change of revolution size over 2 s; the phase runs on every
    sample. At depth exactly 0 the offset is exactly 0.
*/
class VinylWarp
{
public:
    VinylWarp() = default;

    /** Sets the rate and starts at full size for this rpm (no size ramp), depth 0. */
    void prepare (double newSampleRate, int rpmIndex) noexcept;

    /** Depth and phase 0 and full size for this rpm; the rate and depth slew stay. */
    void reset (int rpmIndex) noexcept;

    /** Retunes the rotation for an rpm index; a new size is reached over 2 s.
        @returns the revolution length in samples
    */
    int setRpm (int rpmIndex) noexcept;

    /** One sample: the read offset in samples, never negative. */
    double nextOffset() noexcept;

    /** The same sample as nextOffset, with the cosine approximated: nextOffset's value lies
        within the margin of the one returned, and the state moves on exactly as it would. */
    libmFastPath::Estimate nextOffsetEstimate() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double depth = 0.0;
    double targetDepth = 0.0;       // VINYL_WARP * 0.01 clamped to 0..1 while vinyl is on, else 0
    double slewStep = 1.0;
    double phase = 0.0;
    double phaseStep = 0.0;
    double amplitude = 0.0;
    double targetAmplitude = 0.0;
    double amplitudeStep = 0.0;

private:
    void advance() noexcept;
    template <typename Cosine>
    libmFastPath::Estimate offsetWith (Cosine cosine) const noexcept;
    void restart (int rpmIndex) noexcept;
    void slewDepth() noexcept;
    void rampAmplitude() noexcept;
};
