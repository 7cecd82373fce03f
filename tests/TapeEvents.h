#pragma once

#include "engine/TapeTransport.h"

// A ramp to `target` from `fromSpeed`, written into the transport as the scheduler writes it.
inline void startEvent (TapeTransport& transport, TapeState kind, double fromSpeed, double target, double rampMs)
{
    const auto length = transport.rampLengthSamples (rampMs);

    transport.rampMs = rampMs;
    transport.state = kind;
    transport.speed = fromSpeed;
    transport.targetSpeed = target;
    transport.speedStep = (target - fromSpeed) / length;
    transport.stepsLeft = length;

    if (kind == TapeState::stopping)
        transport.stopStarted = true;
}
