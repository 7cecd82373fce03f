#include "TapeTransport.h"

#include <juce_core/juce_core.h>

void TapeTransport::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void TapeTransport::reset() noexcept
{
    state = TapeState::idle;
    speed = 1.0;
    targetSpeed = 1.0;
    speedStep = 0.0;
    stepsLeft = 0;
    rampMs = 150.0;
    finished = false;
    stopStarted = false;
}

int TapeTransport::rampLengthSamples (double rampTimeMs, double rate) noexcept
{
    return juce::jmax (1, (int) juce::jmax (rampTimeMs * 0.001 * rate, 1.0));
}

int TapeTransport::rampLengthSamples (double rampTimeMs) const noexcept
{
    return rampLengthSamples (rampTimeMs, sampleRate);
}

void TapeTransport::returnToNormal (double newRampMs) noexcept
{
    if (state == TapeState::idle || state == TapeState::returning)
        return;

    rampMs = newRampMs;
    startReturn();
}

double TapeTransport::process (double lag) noexcept
{
    jassert (state != TapeState::idle);

    advanceRamp();

    if (state == TapeState::changingSpeed && speed > 1.0)
    {
        if (shouldReturnEarly (lag))
            startReturn();
    }
    else if (state == TapeState::returning && stepsLeft == 0)
    {
        state = TapeState::idle;
        speed = 1.0;
        finished = true;
    }

    return speed;
}

void TapeTransport::advanceRamp() noexcept
{
    if (stepsLeft > 0)
    {
        speed += speedStep;

        // Land exactly on the target so that a finished stop holds 0 and a return ends at 1,
        // whatever rounding the accumulated steps picked up.
        if (--stepsLeft == 0)
            speed = targetSpeed;
    }
    else
    {
        speed = targetSpeed;
    }
}

bool TapeTransport::shouldReturnEarly (double lag) const noexcept
{
    // The head gains (speed - 1) * rampSamples / 2 samples over a linear return ramp; start it
    // while that distance plus a margin still fits into the lag, so the head never overtakes live.
    const auto rampSamples = juce::jmax (rampMs * 0.001 * sampleRate, 1.0);
    return (speed - 1.0) * 0.5 * rampSamples + 64.0 >= lag;
}

void TapeTransport::startReturn() noexcept
{
    const auto rampLength = rampLengthSamples (rampMs);

    state = TapeState::returning;
    targetSpeed = 1.0;
    stepsLeft = rampLength;
    speedStep = (1.0 - speed) / (double) rampLength;
}
