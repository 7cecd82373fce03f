#include "PacketLossEngine.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// Where the compiler can build code for a wider instruction set than the target's baseline, the
// pitch search has a second, wider form that runs only when the processor has that set.
#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #include <immintrin.h>
 #define KESTRUNE_WIDE_PITCH_SEARCH 1
#else
 #define KESTRUNE_WIDE_PITCH_SEARCH 0
#endif

namespace
{
// sqrt (3): a uniform draw on [-1, 1) times this has unit variance.
constexpr float uniformToUnitVariance = 1.7320508f;

// -6 dB per lost frame for the decaying repetition, -1 dB per period repetition for the
// substitution.
constexpr float decayPerFrame = 0.5011872f;
constexpr float substitutePerRepetition = 0.89125097f;

// The comfort noise at full PACKET_COMFORT sits 30 dB under the signal heard before the loss.
constexpr float fullComfortLevel = 0.0316228f;

// The pitch search compares at most this many of the frame's last samples per lag.
constexpr int pitchWindow = 240;

constexpr float singlePi = 3.1415927f;

double unitInterval (float percent) noexcept
{
    const auto value = percent * 0.01f;
    return value < 0.0f ? 0.0 : (double) juce::jmin (1.0f, value);
}

#if KESTRUNE_WIDE_PITCH_SEARCH
// The number of lags one wide call sums side by side. Each lane still subtracts, takes the
// magnitude and adds its terms in the order a lag on its own would, so every sum is the same to
// the last bit whichever form runs; several independent registers keep the additions from
// waiting on each other.
constexpr size_t wideLanes = 32;

enum class WideSearch { none, avx, avx512 };

// Found once when the library loads, so the audio thread never meets a guarded static's first use.
const WideSearch wideSearchOfThisProcessor = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 ? WideSearch::avx512
         : __builtin_cpu_supports ("avx") != 0     ? WideSearch::avx
                                                   : WideSearch::none;
}();

// Eight 256-bit registers of four lanes: |newer - older[lane]| added to each lane's sum.
__attribute__ ((target ("avx"), always_inline))
inline void addTermsAvx (__m256d (&sums)[8], double newer, const double* older) noexcept
{
    const auto signBit = _mm256_set1_pd (-0.0);
    const auto x = _mm256_set1_pd (newer);

    for (int j = 0; j < 8; ++j)
        sums[j] = _mm256_add_pd (sums[j], _mm256_andnot_pd (signBit, _mm256_sub_pd (x, _mm256_loadu_pd (older + 4 * j))));
}

// Four 512-bit registers of eight lanes.
__attribute__ ((target ("avx512f"), always_inline))
inline void addTermsAvx512 (__m512d (&sums)[4], double newer, const double* older) noexcept
{
    const auto x = _mm512_set1_pd (newer);

    for (int j = 0; j < 4; ++j)
        sums[j] = _mm512_add_pd (sums[j], _mm512_abs_pd (_mm512_sub_pd (x, _mm512_loadu_pd (older + 8 * j))));
}

// The even and odd samples alternate between the two halves of the split frame (see
// splitMonoFrame); taken in pairs, each half is fixed.
__attribute__ ((target ("avx")))
void sumDifferencesAvx (const double* even, const double* odd, int lag, int n, double* out) noexcept
{
    __m256d sums[8];

    for (auto& sum : sums)
        sum = _mm256_setzero_pd();

    const auto* olderForEven = (lag & 1) != 0 ? odd : even;
    const auto* olderForOdd = (lag & 1) != 0 ? even : odd;
    int i = 0;

    for (; i + 1 < n; i += 2)
    {
        addTermsAvx (sums, even[i >> 1], olderForEven + ((i + lag) >> 1));
        addTermsAvx (sums, odd[i >> 1], olderForOdd + ((i + 1 + lag) >> 1));
    }

    if (i < n)
        addTermsAvx (sums, even[i >> 1], olderForEven + ((i + lag) >> 1));

    for (int j = 0; j < 8; ++j)
        _mm256_storeu_pd (out + 4 * j, sums[j]);
}

__attribute__ ((target ("avx512f")))
void sumDifferencesAvx512 (const double* even, const double* odd, int lag, int n, double* out) noexcept
{
    __m512d sums[4];

    for (auto& sum : sums)
        sum = _mm512_setzero_pd();

    const auto* olderForEven = (lag & 1) != 0 ? odd : even;
    const auto* olderForOdd = (lag & 1) != 0 ? even : odd;
    int i = 0;

    for (; i + 1 < n; i += 2)
    {
        addTermsAvx512 (sums, even[i >> 1], olderForEven + ((i + lag) >> 1));
        addTermsAvx512 (sums, odd[i >> 1], olderForOdd + ((i + 1 + lag) >> 1));
    }

    if (i < n)
        addTermsAvx512 (sums, even[i >> 1], olderForEven + ((i + lag) >> 1));

    for (int j = 0; j < 4; ++j)
        _mm512_storeu_pd (out + 8 * j, sums[j]);
}
#endif
} // namespace

//==============================================================================
void ComfortNoise::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto rate = juce::jmax (sampleRate, 1.0);
    lowCoeff = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / rate));
    powerCoeff = (float) (1.0 - std::exp (-5.0 / rate));

    // A one-pole low-pass with coefficient c keeps c / (2 - c) of white noise's variance; the
    // rest (1 - 2c + that) is what the matching high-pass keeps.
    const auto c = (double) lowCoeff;
    const auto r = c / juce::jmax (2.0 - c, 1.0e-9);
    lowNorm = (float) (1.0 / juce::jmax (std::sqrt (r), 1.0e-9));
    highNorm = (float) (1.0 / std::sqrt (juce::jmax (1.0 - 2.0 * c + r, 1.0e-9)));
    gateStep = (float) (1.0 / juce::jmax (0.02 * sampleRate, 1.0));
    reset();
}

void ComfortNoise::reset() noexcept
{
    restartTrackers();
    noiseLowL = 0.0f;
    noiseLowR = 0.0f;
    gate = 0.0f;
    gateTarget = 0.0f;
}

void ComfortNoise::track (float inL, float inR) noexcept
{
    const auto m = (inL + inR) * 0.5f;
    lowState += (m - lowState) * lowCoeff;
    const auto h = m - lowState;
    meanSquare += (m * m - meanSquare) * powerCoeff;
    lowMeanSquare += (lowState * lowState - lowMeanSquare) * powerCoeff;
    highMeanSquare += (h * h - highMeanSquare) * powerCoeff;

    // A non-finite level would hold the comfort noise at NaN for good; the trackers start again
    // from silence instead.
    if (! (std::isfinite (lowState) && std::isfinite (meanSquare) && std::isfinite (lowMeanSquare)
           && std::isfinite (highMeanSquare)))
        restartTrackers();
}

void ComfortNoise::restartTrackers() noexcept
{
    lowState = 0.0f;
    meanSquare = 0.0f;
    lowMeanSquare = 0.0f;
    highMeanSquare = 0.0f;
}

void ComfortNoise::addNoise (float& yL, float& yR, bool gateOpen, RandomStream& comfortStream) noexcept
{
    gateTarget = gateOpen ? 1.0f : 0.0f;

    const auto u1 = comfortStream.nextFloat();
    const auto u2 = comfortStream.nextFloat();
    const auto nL = (2.0f * u1 - 1.0f) * uniformToUnitVariance;
    const auto nR = (2.0f * u2 - 1.0f) * uniformToUnitVariance;
    noiseLowL += (nL - noiseLowL) * lowCoeff;
    noiseLowR += (nR - noiseLowR) * lowCoeff;

    if (gateTarget > gate)
        gate = juce::jmin (gate + gateStep, gateTarget);
    else if (gate > gateTarget)
        gate = juce::jmax (gate - gateStep, gateTarget);

    // Without level or gate the amplitude is 0 whatever the tracked power, as long as that is a
    // number: the square root is then only needed while the noise is heard.
    const auto levelAndGate = level * gate;

    if (juce::exactlyEqual (levelAndGate, 0.0f) && meanSquare >= 0.0f
        && meanSquare <= std::numeric_limits<float>::max())
        return;

    const auto amp = levelAndGate * std::sqrt (meanSquare);

    if (juce::exactlyEqual (amp, 0.0f))
        return;

    const auto bandPower = lowMeanSquare + highMeanSquare;
    const auto a = bandPower > 0.0f ? std::sqrt (lowMeanSquare / bandPower) : 0.70710677f;
    const auto b = std::sqrt (juce::jmax (0.0f, 1.0f - a * a));
    yL += ((nL - noiseLowL) * b * highNorm + a * noiseLowL * lowNorm) * amp;
    yR += ((nR - noiseLowR) * b * highNorm + a * noiseLowR * lowNorm) * amp;
}

//==============================================================================
PacketLossEngine::PacketLossEngine()
{
    // Sized for the 48 kHz defaults already, so that no call before the first prepare can index
    // an empty frame.
    for (auto& frame : frames)
    {
        frame.setSize (2, frameSamples);
        frame.clear();
    }

    pitchEven.assign ((size_t) (frameSamples / 2 + 1), 0.0);
    pitchOdd.assign ((size_t) (frameSamples / 2 + 1), 0.0);
}

void PacketLossEngine::prepare (double newSampleRate, int latencySamples, bool enabled)
{
    sampleRate = newSampleRate;
    frameSamples = juce::jmax (16, latencySamples);
    fadeSamples = juce::jmax (1, juce::jmin (frameSamples / 4, (int) (0.003 * sampleRate)));
    minLag = juce::jmax (2, (int) (0.002 * sampleRate));
    maxLag = juce::jmin ((int) (0.015 * sampleRate), frameSamples - 2);

    for (auto& frame : frames)
        frame.setSize (2, frameSamples, false, true, true);

    pitchEven.assign ((size_t) (frameSamples / 2 + 1), 0.0);
    pitchOdd.assign ((size_t) (frameSamples / 2 + 1), 0.0);

    enable.setImmediately (sampleRate, enabled);
    comfort.prepare (sampleRate);
    reset();
}

void PacketLossEngine::reset() noexcept
{
    for (auto& frame : frames)
        frame.clear();

    framePosition = 0;
    writeFrame = 0;
    previousFrame = 1;
    bad = false;
    lost = false;
    consecutiveLost = 0;
    crossfadeSamples = 0;
    fadeRemaining = 0;
    fadeToLive = false;
    mode = decay;
    gainStart = 1.0f;
    gainEnd = 1.0f;
    periodic = false;
    periodSamples = 0;
    periodPosition = 0;
    periodGain = 1.0f;
    comfort.reset();
}

void PacketLossEngine::updateParameters (bool enabled, float packetLoss, float packetBurst, int packetConceal,
                                         float packetComfort, bool hardEdgesOn) noexcept
{
    const auto loss = unitInterval (packetLoss);
    const auto burst = unitInterval (packetBurst);

    // With these the bad state takes 0.95 loss of the frames in the long run, in bursts whose
    // mean length grows with the burstiness.
    pBadToGood = 1.0 / (1.0 + 7.0 * burst);
    pGoodToBad = juce::jlimit (0.0, 1.0, pBadToGood * 0.95 * loss / (1.0 - 0.95 * loss));
    lossBad = 0.5 + 0.5 * loss;
    const auto m = juce::jmax (0.0, 4.0 * (loss - 0.75));
    lossGood = 0.01 * loss + m * m * (0.9 - 0.01 * loss);

    concealment = packetConceal;
    hardEdges = hardEdgesOn;
    enable.enabled = enabled;

    const auto comfortAmount = (float) unitInterval (packetComfort);
    comfort.level = comfortAmount * comfortAmount * fullComfortLevel;
}

//==============================================================================
void PacketLossEngine::processSample (float& left, float& right, RandomStream& packetStream,
                                      RandomStream& comfortStream) noexcept
{
    const auto inL = left;
    const auto inR = right;

    frames[writeFrame].setSample (0, framePosition, inL);
    frames[writeFrame].setSample (1, framePosition, inR);

    if (! lost)
        comfort.track (inL, inR);

    float cL = 0.0f, cR = 0.0f;
    if (lost || (fadeRemaining > 0 && fadeToLive))
        concealmentSample (cL, cR);

    // The crossfade position is a ratio of two sample counts, taken in floating point; it is
    // only read while a crossfade runs.
    const auto t = fadeRemaining > 0 ? 1.0f - (float) fadeRemaining / (float) fadeSamples : 1.0f;
    float yL, yR;

    if (lost)
    {
        const auto fadingIn = fadeRemaining > 0 && ! fadeToLive;
        yL = fadingIn ? (1.0f - t) * inL + t * cL : cL;
        yR = fadingIn ? (1.0f - t) * inR + t * cR : cR;
    }
    else
    {
        const auto fadingOut = fadeRemaining > 0 && fadeToLive;
        yL = fadingOut ? (1.0f - t) * cL + t * inL : inL;
        yR = fadingOut ? (1.0f - t) * cR + t * inR : inR;
    }

    if (fadeRemaining > 0)
        --fadeRemaining;

    comfort.addNoise (yL, yR, lost && consecutiveLost >= 3, comfortStream);

    const auto v = enable.next();
    left = EnableRamp::blend (v, inL, yL);
    right = EnableRamp::blend (v, inR, yR);

    if (++framePosition == frameSamples)
    {
        framePosition = 0;
        frameBoundary (packetStream);
    }
}

void PacketLossEngine::concealmentSample (float& cL, float& cR) noexcept
{
    const auto* prevL = frames[previousFrame].getReadPointer (0);
    const auto* prevR = frames[previousFrame].getReadPointer (1);
    const auto p = framePosition;

    switch (mode)
    {
        case silence:
            cL = cR = 0.0f;
            break;

        case repeat:
            cL = prevL[p];
            cR = prevR[p];
            break;

        case substitute:
            readRepeatedPeriod (prevL, prevR, periodGain, periodGain * substitutePerRepetition, cL, cR);
            advancePeriod (true);
            break;

        default:
        {
            const auto g = gainStart + (gainEnd - gainStart) * (float) p / (float) frameSamples;

            if (periodic)
            {
                readRepeatedPeriod (prevL, prevR, g, g, cL, cR);
                advancePeriod (false);
            }
            else
            {
                cL = g * prevL[p];
                cR = g * prevR[p];
            }
            break;
        }
    }
}

// The period is the last P samples of the previous frame. Its last C samples blend into its
// first C, and the position wraps to C, so every repetition after the first starts faded in.
void PacketLossEngine::readRepeatedPeriod (const float* prevL, const float* prevR, float gain, float blendGain,
                                           float& outL, float& outR) const noexcept
{
    const auto P = periodSamples;
    const auto C = crossfadeSamples;
    const auto q = periodPosition;
    const auto base = frameSamples - P;

    if (C > 0 && q >= P - C)
    {
        const auto j = q - (P - C);
        const auto w = (1.0f - std::cos (((float) j + 0.5f) * singlePi / (float) C)) / 2.0f;
        outL = gain * prevL[base + q] * (1.0f - w) + blendGain * prevL[base + j] * w;
        outR = gain * prevR[base + q] * (1.0f - w) + blendGain * prevR[base + j] * w;
    }
    else
    {
        outL = gain * prevL[base + q];
        outR = gain * prevR[base + q];
    }
}

void PacketLossEngine::advancePeriod (bool lowerGainPerRepetition) noexcept
{
    if (++periodPosition < periodSamples)
        return;

    periodPosition = crossfadeSamples;

    if (lowerGainPerRepetition)
        periodGain *= substitutePerRepetition;
}

//==============================================================================
void PacketLossEngine::frameBoundary (RandomStream& packetStream) noexcept
{
    const auto ended = lost;

    if (! ended)
    {
        previousFrame = writeFrame;
        writeFrame ^= 1;
    }

    const auto u1 = packetStream.nextFloat();
    const auto u2 = packetStream.nextFloat();

    if (bad)
    {
        if ((float) pBadToGood > u1)
            bad = false;
    }
    else if ((float) pGoodToBad > u1)
    {
        bad = true;
    }

    const auto newLost = (float) (bad ? lossBad : lossGood) > u2;

    if (newLost && ! ended)
    {
        startLossRun();
    }
    else if (newLost)
    {
        ++consecutiveLost;

        if (mode == decay)
        {
            gainStart = gainEnd;
            gainEnd = consecutiveLost >= 3 ? 0.0f : gainEnd * decayPerFrame;
        }
    }
    else
    {
        // The concealment heard during the recovery crossfade stays at the gain it reached.
        if (ended && mode == decay)
            gainStart = gainEnd;

        consecutiveLost = 0;
    }

    if (newLost != ended && ! hardEdges)
    {
        fadeRemaining = fadeSamples;
        fadeToLive = ended;
    }

    lost = newLost;
}

void PacketLossEngine::startLossRun() noexcept
{
    consecutiveLost = 1;
    mode = concealment;
    gainStart = 1.0f;
    gainEnd = decayPerFrame;
    periodic = false;
    periodPosition = 0;
    periodGain = 1.0f;
    crossfadeSamples = 0;

    if (mode != decay && mode != substitute)
        return;

    const auto lag = findPitchPeriod();

    if (mode == substitute)
    {
        if (lag > 0)
            periodSamples = lag;
        else
            mode = decay;
    }
    else if (lag > 0)
    {
        periodic = true;
        periodSamples = lag;
    }

    if (lag > 0)
    {
        crossfadeSamples = juce::jmin (lag / 3, (int) (0.001 * sampleRate));
        if (crossfadeSamples < 2)
            crossfadeSamples = 0;
    }
}

// The mono previous frame, newest sample first, split by parity: the lags step by 2, so the
// samples that neighbouring lags compare with sit side by side in one of the two halves.
void PacketLossEngine::splitMonoFrame() noexcept
{
    const auto* left = frames[previousFrame].getReadPointer (0);
    const auto* right = frames[previousFrame].getReadPointer (1);
    const auto F = frameSamples;

    for (int r = 0; r < F; ++r)
    {
        const auto k = F - 1 - r;
        const auto value = (double) ((left[k] + right[k]) * 0.5f);
        ((r & 1) != 0 ? pitchOdd : pitchEven)[(size_t) (r >> 1)] = value;
    }
}

// The summed differences of the lags lag, lag + 2, ... (Lanes of them) over n samples. Each lane
// adds its terms in the same order a lag on its own would; the lanes only run side by side.
template <size_t Lanes>
void PacketLossEngine::sumDifferences (int lag, int n, double (&sums)[Lanes]) const noexcept
{
#if defined (__SSE2__)
    // Two lanes per register: the same subtraction, magnitude and addition per lane.
    if constexpr (Lanes % 2 == 0)
    {
        const auto signBit = _mm_set1_pd (-0.0);
        __m128d pairs[Lanes / 2];

        for (auto& pair : pairs)
            pair = _mm_setzero_pd();

        const auto* even = pitchEven.data();
        const auto* odd = pitchOdd.data();
        const auto addTerms = [&pairs, signBit] (double newer, const double* older)
        {
            const auto x = _mm_set1_pd (newer);

            for (size_t j = 0; j < Lanes / 2; ++j)
                pairs[j] = _mm_add_pd (pairs[j], _mm_andnot_pd (signBit, _mm_sub_pd (x, _mm_loadu_pd (older + 2 * j))));
        };

        // Even and odd i alternate between the two halves; taken in pairs, each half is fixed.
        const auto* olderForEven = (lag & 1) != 0 ? odd : even;
        const auto* olderForOdd = (lag & 1) != 0 ? even : odd;
        int i = 0;

        for (; i + 1 < n; i += 2)
        {
            addTerms (even[i >> 1], olderForEven + ((i + lag) >> 1));
            addTerms (odd[i >> 1], olderForOdd + ((i + 1 + lag) >> 1));
        }

        if (i < n)
            addTerms (even[i >> 1], olderForEven + ((i + lag) >> 1));

        for (size_t j = 0; j < Lanes / 2; ++j)
            _mm_storeu_pd (sums + 2 * j, pairs[j]);

        return;
    }
#endif

    for (auto& sum : sums)
        sum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto x = ((i & 1) != 0 ? pitchOdd : pitchEven)[(size_t) (i >> 1)];
        const auto q = i + lag;
        const auto* older = ((q & 1) != 0 ? pitchOdd : pitchEven).data() + (q >> 1);

        for (size_t j = 0; j < Lanes; ++j)
            sums[j] += std::abs (x - older[j]);
    }
}

// Hands each searched lag and its mean magnitude difference to take, in lag order: many lags at a
// time where the frame allows, the rest one by one.
template <typename Take>
void PacketLossEngine::forEachLagDifference (bool wide, Take&& take) noexcept
{
    constexpr size_t lanes = 8;
    const auto F = frameSamples;

    for (int lag = minLag; lag <= maxLag;)
    {
#if KESTRUNE_WIDE_PITCH_SEARCH
        const auto lastWideLag = lag + 2 * ((int) wideLanes - 1);
        const auto form = wide ? wideSearchOfThisProcessor : WideSearch::none;

        if (form != WideSearch::none && lastWideLag <= maxLag && F - lastWideLag >= pitchWindow)
        {
            double sums[wideLanes];

            if (form == WideSearch::avx512)
                sumDifferencesAvx512 (pitchEven.data(), pitchOdd.data(), lag, pitchWindow, sums);
            else
                sumDifferencesAvx (pitchEven.data(), pitchOdd.data(), lag, pitchWindow, sums);

            for (size_t j = 0; j < wideLanes; ++j)
                take (lag + 2 * (int) j, sums[j] / (double) pitchWindow);

            lag += 2 * (int) wideLanes;
            continue;
        }
#else
        juce::ignoreUnused (wide);
#endif
        const auto lastLaneLag = lag + 2 * ((int) lanes - 1);

        if (lastLaneLag <= maxLag && F - lastLaneLag >= pitchWindow)
        {
            double sums[lanes];
            sumDifferences (lag, pitchWindow, sums);

            for (size_t j = 0; j < lanes; ++j)
                take (lag + 2 * (int) j, sums[j] / (double) pitchWindow);

            lag += 2 * (int) lanes;
        }
        else
        {
            const auto n = juce::jmin (pitchWindow, F - lag);
            double sums[1];
            sumDifferences (lag, n, sums);
            take (lag, sums[0] / (double) juce::jmax (1, n));
            lag += 2;
        }
    }
}

std::vector<double> PacketLossEngine::lagDifferences (bool wide)
{
    splitMonoFrame();
    std::vector<double> differences;
    forEachLagDifference (wide, [&differences] (int, double difference) { differences.push_back (difference); });
    return differences;
}

// An average magnitude difference over the frame's last samples for every second lag; the
// deepest dip is a period only when it lies well below the average of all lags. Returns 0 when
// there is none.
int PacketLossEngine::findPitchPeriod() noexcept
{
    splitMonoFrame();

    double best = 0.0, sum = 0.0;
    int bestLag = 0, lagsTried = 0;

    forEachLagDifference (true, [&] (int lag, double difference)
    {
        if (lagsTried == 0 || difference < best)
        {
            best = difference;
            bestLag = lag;
        }

        sum += difference;
        ++lagsTried;
    });

    const auto mean = sum / (double) juce::jmax (1, lagsTried);
    return lagsTried > 0 && best < 0.5 * mean ? bestLag : 0;
}
