#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

#include "CrusherRateStage.h"

struct gsm_state;

//==============================================================================
/**
    A second-order section in transposed direct form II: the framework's IIR filter arithmetic,
    term for term, in a class the compiler can inline. Plain numbers only, so a loop can work on
    a local copy whose state stays in registers from one sample to the next.
*/
struct BiquadSection
{
    void reset() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const auto y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

/** A section that also keeps the framework's coefficients it was designed from. */
struct CodecBiquad : BiquadSection
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** Takes the five normalised coefficients and clears the state. */
    void setCoefficients (Coefficients::Ptr newCoefficients) noexcept
    {
        coefficients = std::move (newCoefficients);
        const auto* c = coefficients->getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
        reset();
    }

    Coefficients::Ptr coefficients;
};

//==============================================================================
/**
    A telephone line: the channels summed to mono, limited to 300 .. 3400 Hz, taken down to
    8 kHz, coded and decoded with G.711 mu-law and with GSM 06.10 full rate, levelled by an
    automatic gain control, filtered again and mixed with the untouched signal.

    Whatever it does, its output is always delaySamples late: the GSM path is one 160-sample
    coder frame late, the mu-law path and the dry path are delayed to match. That fixed delay is
    the latency the plug-in reports and the dry/wet mixer compensates.

    Both coders, the filters and the gain control run all the time; the mode, the mix and the
    enable only move crossfades. While the packet stage loses a frame, the GSM decoder repeats the
    last good coded frame with falling gain.
*/
class CodecStage
{
public:
    using GsmHandle = gsm_state*;

    CodecStage();
    ~CodecStage();

    /** Sizes the delays, designs the filters and creates the coder states anew. */
    void prepare (double newSampleRate, int latencySamples, bool enabled, bool gsmSelected, float mixAmount,
                  float agc);

    /** Back to silence and the start of a coder frame, without freeing or allocating. */
    void reset (bool enabled, bool gsmSelected, float mixAmount, float agc) noexcept;

    /** Continues the stage's dry path from the bypass ring, oldest pending sample first. */
    void loadDryDelay (const juce::AudioBuffer<float>& ring, int startIndex) noexcept;

    /** Once per block, with the parameters' plain values. */
    void updateParameters (bool enabled, int codecMode, float codecMix, float codecAgc) noexcept;

    /** @param packetLost  the packet stage is enabled and the frame of this sample is lost */
    void processSample (float& left, float& right, bool packetLost) noexcept
    {
        const auto coded = codeBandLimited (limitBand ((left + right) * 0.5f, highPass1, highPass2, lowPass1, lowPass2),
                                            packetLost);
        float dryLeft, dryRight;
        delayDry (&left, &right, &dryLeft, &dryRight, 1);
        finishDelayed (coded, dryLeft, dryRight, left, right);
    }

    /** What processRun's loops hand on to each other, per sample; sized before the audio runs. */
    struct RunBuffers
    {
        void setSize (int maximumRunLength);

        std::vector<float> band, decoded, dryLeft, dryRight;
    };

    /** processSample over a run of samples, with the same result sample for sample. Each part of
        the work runs over the whole run before the next: the band filters (on local copies, whose
        state stays in registers), the coders, the dry delay, then the levelling, filters and mix.
        None of them feeds an earlier one, and a loop of one part lets the processor overlap one
        sample's work with the next one's.
        @param packetLost  per sample, as processSample's
        @param buffers     sized for at least numSamples
    */
    void processRun (float* left, float* right, const char* packetLost, int numSamples, RunBuffers& buffers) noexcept;

    /** Frees both coder states; the GSM path is silent until the next prepare. */
    void releaseCoders() noexcept;

    /** Returns a coder state to the condition gsm_create leaves it in (nothing when null). */
    void resetGsmState (GsmHandle state) const noexcept;

    /** Bytes of a coder state that resetGsmState restores (0 until prepared). */
    size_t gsmStateBytes() const noexcept { return pristineGsmBytes; }

    //==============================================================================
    static constexpr int gsmFrameLength = 160;
    static constexpr int gsmCodedBytes = 33;

    /** G.711 mu-law code of a 16-bit sample, as the ITU reference coder forms it. */
    static unsigned char muLawEncode (int sample) noexcept;

    /** The reference decoder's 16-bit value for a code, over 32768. */
    static float muLawDecode (unsigned char code) noexcept;

    /** Rounds to the nearest integer with exact halves going up. */
    static int roundHalfUp (double value) noexcept;

    /** The 16-bit sample the mu-law coder takes for a held value (clamped to -1 .. 1 first). */
    static int muLawInput (float held) noexcept;

    /** The GSM coder's input word for a held value: 13 bits in the top of 16. */
    static short gsmInputWord (float held) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    int delaySamples = 1;
    juce::AudioBuffer<float> dryDelay;
    int dryIndex = 0;
    std::vector<float> muDelay;
    int muIndex = 0;
    CodecBiquad highPass1, highPass2;
    CodecBiquad lowPass1, lowPass2;
    CodecBiquad postLowPass1, postLowPass2;
    SampleHold decimator;
    double decimationStep = 1.0 / 6.0;
    float muOutput = 0.0f;
    float gsmOutput = 0.0f;
    GsmHandle gsmEncoder = nullptr;
    GsmHandle gsmDecoder = nullptr;
    std::array<short, gsmFrameLength> gsmInput {};
    std::array<short, gsmFrameLength> gsmDecoded {};
    std::array<unsigned char, gsmCodedBytes> codedFrame {};
    int gsmPosition = 0;
    std::array<unsigned char, gsmCodedBytes> lastGoodFrame {};
    bool hasLastGoodFrame = false;
    int lostFrames = 0;
    float gainStart = 1.0f;
    float gainEnd = 1.0f;
    float agcAttack = 0.0f;
    float agcRelease = 0.0f;
    float agcEnvelope = 0.0f;
    EnableRamp enable;
    EnableRamp modeRamp;
    juce::SmoothedValue<float> mix;
    juce::SmoothedValue<float> agcAmount;

private:
    void designFilters();
    void clearSignalState() noexcept;
    void setRamps (bool enabled, bool gsmSelected, float mixAmount, float agc) noexcept;
    void codeTick (float held, bool packetLost) noexcept;
    void gsmFrameStep (bool packetLost) noexcept;
    float levelled (float coded) noexcept;
    static float limitBand (float x, BiquadSection& h1, BiquadSection& h2, BiquadSection& l1, BiquadSection& l2) noexcept;
    void bandLimit (const float* left, const float* right, float* band, int numSamples) noexcept;
    float codeBandLimited (float band, bool packetLost) noexcept;
    void delayDry (const float* left, const float* right, float* dryLeft, float* dryRight, int numSamples) noexcept;
    void finishDelayed (float coded, float dryLeft, float dryRight, float& left, float& right) noexcept;
    static float postFilter (float levelledSample, BiquadSection& p1, BiquadSection& p2) noexcept;
    void mixDelayed (float wet, float dryLeft, float dryRight, float& left, float& right) noexcept;
    void destroyCoders() noexcept;

    // The equal-power gains of the mix value they were computed for.
    float gainsMix = 0.0f, wetGain = 0.0f, dryGain = 1.0f;

    // A state exactly as gsm_create made it; resets copy it over the live ones.
    GsmHandle pristineGsm = nullptr;
    size_t pristineGsmBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (CodecStage)
};
