/*
 * Runs CD playback faults as a state machine stepped once per sample. The start methods set the
 * state and its duration, and process() advances it, moves the read head where the state asks for
 * it, filters the pair during a muffle and finally applies a ramped gain. Muffle, glitch and servo
 * seek share counter and length, which works because only one state is active at a time. prepare()
 * must come first, since the durations, the sweep and the gain step depend on the sample rate.
 */
#include "CdSkipEngine.h"

#include "FilterCutoffLimit.h"
#include "LengthRounding.h"

#include <cmath>

void CdSkipEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Two channels, because stepMuffle() filters left as channel 0 and right as channel 1.
    lowPass.prepare ({ sampleRate, 512, 2 });
    lowPass.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
    upperCutoff = limitCutoff (20000.0, sampleRate);
    // A full fade takes 1 ms: 48 steps of 1/48 at 48 kHz. The lower bound of one sample keeps the
    // step from exceeding 1.
    gainStep = 1.0f / (float) juce::jmax (0.001 * sampleRate, 1.0);
    reset();
}

void CdSkipEngine::reset() noexcept
{
    state = CdState::idle;
    gain = 1.0f;
    counter = 0;
    length = 0;
    skipStart = 0.0;
    segmentSamples = 0;
    servoSeekSamples = 0;
    lowPass.reset();
}

juce::int64 CdSkipEngine::loopSegmentSamples (double segmentMs, double severity, double rate) noexcept
{
    constexpr juce::int64 shortest = 16;
    auto segment = juce::jmax (shortest, roundedLength (segmentMs * 0.001 * rate));

    // A real player's buffer holds whole sectors of 1/75 s.
    if (severity > 0.5)
    {
        const auto sector = rate / 75.0;
        // At least one sector, however short the request: 5 ms at 48 kHz is 240 samples, but a
        // sector is 640, so the segment becomes 640.
        const auto sectors = juce::jmax ((juce::int64) 1, roundedLength ((double) segment / sector));
        segment = juce::jmax (shortest, roundedLength ((double) sectors * sector));
    }

    return segment;
}

//==============================================================================
bool CdSkipEngine::canStartSideEvent() const noexcept
{
    // A servo seek is excluded because its last step brings the head back to live; replacing the
    // state earlier would leave the head behind in the history.
    return state == CdState::idle || state == CdState::loopStutter;
}

// A muffle or glitch replaces a loop stutter without its servo seek or chirp.
void CdSkipEngine::endLoopStutterForSideEvent (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges) noexcept
{
    if (state == CdState::loopStutter)
        readHead.jumpToLive (history, hardEdges);
}

bool CdSkipEngine::startMuffle (RandomStream& cdStream, ReadHead& readHead, const HistoryBuffer& history,
                                bool hardEdges) noexcept
{
    if (! canStartSideEvent())
        return false;

    // Has to run before the state is overwritten, as it tests for a running loop stutter.
    endLoopStutterForSideEvent (readHead, history, hardEdges);

    const auto u = cdStream.nextFloat();
    counter = 0;
    // A draw of 0.5 gives 55 ms, or 2640 samples at 48 kHz.
    length = juce::jmax (1, (int) ((u * 0.05 + 0.03) * sampleRate));
    lowPass.reset();
    lowPass.setCutoffFrequency ((float) upperCutoff);
    state = CdState::muffle;
    return true;
}

bool CdSkipEngine::startGlitch (RandomStream& cdStream, RandomStream& clickStream, double severity,
                                ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                                bool hardEdges) noexcept
{
    if (! canStartSideEvent())
        return false;

    endLoopStutterForSideEvent (readHead, history, hardEdges);

    const auto u = cdStream.nextFloat();
    // Severity stops lengthening the mute at 0.6. At severity 0.3, s is 0.5, and a draw of 0.5
    // gives 0.083 * 0.5 + 0.002 = 43.5 ms.
    const auto s = juce::jlimit (0.0, 1.0, severity / 0.6);
    counter = 0;
    length = juce::jmax (1, (int) (((s * 0.13 + 0.018) * u + 0.002) * sampleRate));

    const auto w = clickStream.nextFloat();
    // The level is 0.504 at a draw of 0.5, with 3 dB either way at draws of 0 and 1.
    clickSynth.triggerCdClick (std::pow (10.0f, (2.0f * w - 1.0f) * 3.0f / 20.0f) * 0.126f * 4.0f);
    state = CdState::glitch;
    return true;
}

bool CdSkipEngine::startLoopStutter (RandomStream& cdStream, double severity, double segmentMs,
                                     ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                                     bool hardEdges) noexcept
{
    if (state != CdState::idle)
        return false;

    const auto segment = loopSegmentSamples (segmentMs, severity, sampleRate);

    if (severity > 0.85)
    {
        const auto u = cdStream.nextFloat();
        // At least 1, because endLoopStutter() reads 0 as no servo seek.
        servoSeekSamples = juce::jmax (1, (int) ((u * 0.30000000000000004 + 0.1) * sampleRate));
    }
    else
    {
        servoSeekSamples = 0;
    }

    segmentSamples = segment;
    // Taken before the jump: this is the loop point that stepLoopStutter() waits for the head to
    // reach again.
    skipStart = readHead.position;
    readHead.jumpTo (readHead.position - (double) segment, history.totalWritten, hardEdges, readHead.shortCrossfade);
    clickSynth.startChirp();
    state = CdState::loopStutter;
    return true;
}

void CdSkipEngine::endLoopStutter (ReadHead& readHead, const HistoryBuffer& history, bool hardEdges) noexcept
{
    if (state != CdState::loopStutter)
        return;

    // With a servo seek the head is not moved yet. It plays on while the output mutes, and
    // stepServoSeek() makes the jump to live.
    if (servoSeekSamples >= 1)
    {
        counter = 0;
        length = servoSeekSamples;
        state = CdState::servoSeek;
    }
    else
    {
        readHead.jumpToLive (history, hardEdges);
        state = CdState::idle;
    }
}

//==============================================================================
void CdSkipEngine::process (float& left, float& right, ReadHead& readHead, const HistoryBuffer& history,
                            ClickSynth& clickSynth, bool hardEdges) noexcept
{
    // At rest at full gain nothing changes the pair: the common case, kept cheap.
    if (state == CdState::idle && juce::exactlyEqual (gain, 1.0f))
        return;

    // The state is stepped before the gain, so the sample that ends a glitch or servo seek already
    // ramps back up. A glitch only counts here; its mute comes from rampGain().
    switch (state)
    {
        case CdState::muffle:      stepMuffle (left, right); break;
        case CdState::glitch:      if (++counter >= length) state = CdState::idle; break;
        case CdState::loopStutter: stepLoopStutter (readHead, history, clickSynth, hardEdges); break;
        case CdState::servoSeek:   stepServoSeek (readHead, history, clickSynth, hardEdges); break;
        case CdState::idle:        break;
    }

    rampGain (hardEdges);
    left *= gain;
    right *= gain;
}

// The cutoff sweeps logarithmically from the top of the band to the floor and back, while the
// filtered signal fades in and out along the same triangle.
void CdSkipEngine::stepMuffle (float& left, float& right) noexcept
{
    const auto n = juce::jmax (1, length);
    // Runs 0, 1, 0 over the muffle. With n = 2640, counter 660 gives 0.5 and, for a 20 kHz top, a
    // cutoff of about 6325 Hz; counter 1320 gives 1, which is the floor and the filtered signal
    // alone.
    const auto tri = 1.0 - std::abs (2.0 * counter / n - 1.0);
    const auto w = (float) tri;
    // At a low sample rate the top of the band may lie under 2 kHz; the smaller value keeps the
    // sweep from going upwards.
    const auto floorHz = juce::jmin (muffleFloorHz, upperCutoff);

    lowPass.setCutoffFrequency ((float) (upperCutoff * std::pow (floorHz / upperCutoff, tri)));

    const auto filteredLeft = lowPass.processSample (0, left);
    const auto filteredRight = lowPass.processSample (1, right);
    left = left * (1.0f - w) + filteredLeft * w;
    right = right * (1.0f - w) + filteredRight * w;

    if (++counter >= length)
        state = CdState::idle;
}

// At the loop point the head goes back one segment again, as long as one more pass leaves the
// history enough room; otherwise the stutter ends by itself.
void CdSkipEngine::stepLoopStutter (ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                                    bool hardEdges) noexcept
{
    const auto position = readHead.position;

    if (position < skipStart)
        return;

    const auto lagAfter = readHead.lagBehind (history) + (double) segmentSamples;

    // The longer lag must stay 50 ms inside the head's limit, which is 2400 samples at 48 kHz.
    if (lagAfter <= readHead.maxLag - 0.05 * sampleRate)
    {
        // skipStart is left alone, so each pass ends at the same loop point.
        readHead.jumpTo (position - (double) segmentSamples, history.totalWritten, hardEdges, readHead.shortCrossfade);
        clickSynth.startChirp();
    }
    else
    {
        // The state must still be loopStutter here, or the call does nothing. Going through it
        // keeps a drawn servo seek.
        endLoopStutter (readHead, history, hardEdges);
    }
}

void CdSkipEngine::stepServoSeek (ReadHead& readHead, const HistoryBuffer& history, ClickSynth& clickSynth,
                                  bool hardEdges) noexcept
{
    if (++counter < length)
        return;

    readHead.jumpToLive (history, hardEdges);
    clickSynth.startChirp();
    state = CdState::idle;
}

void CdSkipEngine::rampGain (bool hardEdges) noexcept
{
    const auto target = (state == CdState::glitch || state == CdState::servoSeek) ? 0.0f : 1.0f;

    // Each branch lands exactly on the target instead of passing it. The early return in process()
    // depends on this, since it compares the gain with exactly 1.
    if (hardEdges)
        gain = target;
    else if (target > gain)
        gain = juce::jmin (gain + gainStep, target);
    else if (gain > target)
        gain = juce::jmax (gain - gainStep, target);
}
