#pragma once

#include <juce_core/juce_core.h>

#include <array>

#include "LibmFastPath.h"
#include "RandomStreams.h"

//==============================================================================
/** One wow or flutter oscillator: a sinusoidal speed deviation whose amplitude and (for the
    flutter) rate drift slowly towards randomly drawn targets.
*/
struct WowFlutterLfo
{
    double phase = 0.0;             // radians
    double rateHz = 0.0;
    double baseRateHz = 0.0;
    double amplitude = 1.0;
    double targetAmplitude = 1.0;
    double depth = 0.0;             // peak relative speed deviation at amplitude 1
    bool randomRate = false;        // follows the drawn flutter rate instead of baseRateHz

    // Terms of the rate that are reused while the rate stays where it is (it usually does).
    double stepRateHz = -1.0;
    double phaseStep = 0.0;
    double scaleRateHz = -1.0;
    double scaleDepth = 0.0;
    double offsetScale = 0.0;
};

//==============================================================================
/**
    Tape wow and flutter as a read-position offset: one slow wow and two flutter oscillators,
    their amplitudes (and the fast flutter's rate) retargeted at random every half second.

    The oscillators and their draws run on every sample whatever the depth, so a change of
    TAPE_WOW never shifts the wow stream's sequence.
*/
class WowFlutter
{
public:
    WowFlutter() = default;

    /** Derives the rate-dependent coefficients, rebuilds the oscillators and resets. */
    void prepare (double newSampleRate) noexcept;

    /** Depth 0 and oscillators back at their start; coefficients and flutterRateTarget stay. */
    void reset() noexcept;

    /** One sample: the read offset in samples (the frame reads at position minus it). */
    double nextOffset (RandomStream& wowStream) noexcept;

    /** The same sample as nextOffset, with the cosines approximated: nextOffset's value lies
        within the margin of the one returned, and the state moves on exactly as it would. */
    libmFastPath::Estimate nextOffsetEstimate (RandomStream& wowStream) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double depth = 0.0;
    double targetDepth = 0.0;       // TAPE_WOW * 0.01 clamped to 0..1 while tape is on, else 0
    double slewStep = 1.0;
    int retargetCountdown = 0;
    int retargetPeriod = 1;
    double amplitudeCoeff = 0.0;
    double rateCoeff = 0.0;
    double flutterRateTarget = 19.0;
    std::array<WowFlutterLfo, 3> lfos = makeLfos();

    /** The wow, slow flutter and flutter oscillators at their start values. */
    static std::array<WowFlutterLfo, 3> makeLfos() noexcept;

private:
    void retarget (RandomStream& wowStream) noexcept;
    void updatePhaseStep (WowFlutterLfo& lfo) const noexcept;
    void advanceLfo (WowFlutterLfo& lfo) const noexcept;
    void advance (RandomStream& wowStream) noexcept;
    double lfoScale (WowFlutterLfo& lfo) const noexcept;
    template <typename Cosine>
    libmFastPath::Estimate offsetWith (Cosine cosine) noexcept;
    void slewDepth() noexcept;
};
