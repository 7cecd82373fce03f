#pragma once

#include "CrusherRateStage.h"
#include "RandomStreams.h"

#include <vector>

//==============================================================================
/**
    Quantises to a smoothly variable number of bits spanning -1 .. 1, with optional triangular
    dither and a depth that can follow the louder channel's envelope. It takes two draws from the
    dither stream on every sample whether or not it is heard.
*/
class CrusherBitStage
{
public:
    CrusherBitStage() = default;

    void prepare (double newSampleRate, bool enabled, double bitDepth) noexcept;

    /** Once per block, with the parameters' plain values. */
    void updateParameters (bool enabled, float crushBits, float crushDither, float crushEnvAmount) noexcept;

    void processSample (float& left, float& right, RandomStream& ditherStream) noexcept;

    /** What one sample's draws, envelope and smoothing leave for its quantiser. */
    struct SampleState
    {
        float ditherDraw = 0.0f, blend = 0.0f;
        double bits = 0.0, envelope = 0.0;
    };

    /** Per-sample values the parts of processRun hand on; sized in prepareToPlay. */
    struct RunBuffers
    {
        void setSize (int maximumRunLength);

        std::vector<SampleState> states;
        std::vector<double> steps;
    };

    /** processSample over a run of samples, with the same result sample for sample. Each part
        runs over the whole run before the next: the draws, envelope and smoothing; the steps; the
        quantiser. None of them feeds an earlier one.
        @param buffers  sized for at least numSamples
    */
    void processRun (float* left, float* right, int numSamples, RandomStream& ditherStream, RunBuffers& buffers) noexcept;

    /** The bit depth for this sample once the envelope has taken its share. */
    double envelopeAdjustedBits (double b) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double attackCoeff = 0.01;
    double releaseCoeff = 0.001;
    double envelope = 0.0;
    double ditherAmount = 0.0;
    double envAmount = 0.0;
    bool envPositive = true;
    juce::SmoothedValue<double> bits;
    EnableRamp enable;

private:
    void followEnvelope (float inL, float inR) noexcept;
    double stepFor (double b) noexcept;
    double adjustedBits (double b, double envelopeAtSample) const noexcept;
    SampleState advance (float left, float right, RandomStream& ditherStream) noexcept;
    void quantiseSample (float& left, float& right, const SampleState& state, double step) const noexcept;

    double cachedStepBits = -1.0;
    double cachedStep = 0.0;
};
