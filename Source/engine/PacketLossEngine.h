#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "CrusherRateStage.h"
#include "RandomStreams.h"

//==============================================================================
/**
    Level trackers of the signal heard before a loss, and the comfort noise shaped like it: the
    same RMS (scaled by the comfort level) and the same balance below and above 1000 Hz.
*/
struct ComfortNoise
{
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    /** Follows the mono mix of the live signal; held while a loss runs. */
    void track (float inL, float inR) noexcept;

    /** Clears the level trackers, as after a reset. */
    void restartTrackers() noexcept;

    /** Two draws on every sample; adds the noise to y when the gate and the level let any through. */
    void addNoise (float& yL, float& yR, bool gateOpen, RandomStream& comfortStream) noexcept;

    double sampleRate = 48000.0;
    float lowCoeff = 0.0f;
    float powerCoeff = 0.0f;
    float lowNorm = 1.0f;
    float highNorm = 1.0f;
    float level = 0.0f;
    float lowState = 0.0f;
    float meanSquare = 0.0f;
    float lowMeanSquare = 0.0f;
    float highMeanSquare = 0.0f;
    float noiseLowL = 0.0f;
    float noiseLowR = 0.0f;
    float gate = 0.0f;
    float gateTarget = 0.0f;
    float gateStep = 1.0f;
};

//==============================================================================
/**
    Cuts the stereo signal into frames of about 20 ms, loses frames in bursts (a two-state good
    and bad model stepped at every frame boundary) and conceals each loss by silence, repetition
    of the last good frame, a decaying repetition or a looped pitch period. Transitions are
    crossfaded unless hard edges are asked for; a comfort noise fades in from the third lost
    frame of a run.

    The model, the frame buffers, the trackers and the draws run on every sample whether or not
    the stage is enabled; the enable only blends its input with its output.
*/
class PacketLossEngine
{
public:
    PacketLossEngine();

    void prepare (double newSampleRate, int latencySamples, bool enabled);

    /** Back to the start state: good, not lost, at the start of a frame, nothing running. */
    void reset() noexcept;

    /** Once per block, with the parameters' plain values. */
    void updateParameters (bool enabled, float packetLoss, float packetBurst, int packetConceal,
                           float packetComfort, bool hardEdgesOn) noexcept;

    void processSample (float& left, float& right, RandomStream& packetStream, RandomStream& comfortStream) noexcept;

    bool isLost() const noexcept { return lost; }
    bool isBad() const noexcept  { return bad; }

    /** The mean magnitude difference of the previous frame at every searched lag, in lag order
        (minLag, minLag + 2, ... maxLag), as the pitch search takes them: by the widest form of
        the search this processor runs, or with wide false by the form every processor runs.
        Both give the same values to the last bit. Allocates; not for the audio thread.
    */
    std::vector<double> lagDifferences (bool wide);

    /** One sample of the looped pitch period of the previous frame, both channels alike. */
    void readRepeatedPeriod (const float* prevL, const float* prevR, float gain, float blendGain,
                             float& outL, float& outR) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    int frameSamples = 960;
    int fadeSamples = 144;
    int minLag = 96;
    int maxLag = 720;
    juce::AudioBuffer<float> frames[2];
    int framePosition = 0;
    int writeFrame = 0;
    int previousFrame = 1;
    double pBadToGood = 1.0;
    double pGoodToBad = 0.0;
    double lossBad = 0.5;
    double lossGood = 0.0;
    bool bad = false;
    bool lost = false;
    int consecutiveLost = 0;
    int concealment = 2;
    int mode = 2;
    float gainEnd = 1.0f;
    float gainStart = 1.0f;
    bool periodic = false;
    int periodSamples = 0;
    int periodPosition = 0;
    float periodGain = 1.0f;
    int crossfadeSamples = 0;
    int fadeRemaining = 0;
    bool fadeToLive = false;
    bool hardEdges = false;
    EnableRamp enable;
    ComfortNoise comfort;

    enum Concealment { silence = 0, repeat = 1, decay = 2, substitute = 3 };

private:
    void concealmentSample (float& cL, float& cR) noexcept;
    void advancePeriod (bool lowerGainPerRepetition) noexcept;
    void frameBoundary (RandomStream& packetStream) noexcept;
    void startLossRun() noexcept;
    int findPitchPeriod() noexcept;
    template <typename Take>
    void forEachLagDifference (bool wide, Take&& take) noexcept;
    void splitMonoFrame() noexcept;
    template <size_t Lanes>
    void sumDifferences (int lag, int n, double (&sums)[Lanes]) const noexcept;

    // The pitch search's copy of the previous frame (see splitMonoFrame), sized by prepare.
    std::vector<double> pitchEven, pitchOdd;
};
