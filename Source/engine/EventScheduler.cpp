#include "EventScheduler.h"

namespace
{
enum class TapeEventKind : int { stop = 0, dropout = 1, speedChange = 2 };
enum class TransportEventSource : int { none = -1, tape = 0, cd = 1, vinyl = 2 };

// What the tick's draws decided, before anything is started or ended.
struct TickDecision
{
    bool tapeHit = false;
    bool rotHit = false;
    TapeEventKind tapeKind = TapeEventKind::speedChange;
    RotKind rotKind = RotKind::bitFlip;
    TransportEventSource chosen = TransportEventSource::none;
};

// The family's float draw against its probability (or a share), compared in single precision so
// that 100 % always hits: the draw never reaches 1.
bool drawBelow (juce::Random& stream, double fraction) noexcept
{
    return stream.nextFloat() < (float) fraction;
}

bool drawHit (bool enabled, juce::Random& stream, double probability) noexcept
{
    return enabled && drawBelow (stream, probability);
}

TapeEventKind drawTapeKind (juce::Random& tapeStream, const SchedulerSettings& settings) noexcept
{
    if (drawBelow (tapeStream, settings.stopShare))
        return TapeEventKind::stop;

    // Without a dropout share the dropout test takes no draw.
    if (settings.tapeDropoutShare > 0.0 && drawBelow (tapeStream, settings.tapeDropoutShare))
        return TapeEventKind::dropout;

    return TapeEventKind::speedChange;
}

// Both draws are always taken, so the length draw does not depend on the kind.
RotKind drawRotKind (juce::Random& rotStream, const SchedulerSettings& settings) noexcept
{
    const auto stickyDraw = rotStream.nextFloat();
    const auto garbleDraw = rotStream.nextFloat();

    if (stickyDraw < (float) settings.rotStickyShare)
        return RotKind::sticky;

    if (garbleDraw < (float) settings.rotGarbleShare)
        return RotKind::garble;

    return RotKind::bitFlip;
}

TransportEventSource pickTransportEvent (juce::Random& pickStream, const TickDecision& tick) noexcept
{
    TransportEventSource candidates[3];
    int count = 0;

    if (tick.tapeHit && tick.tapeKind != TapeEventKind::dropout)
        candidates[count++] = TransportEventSource::tape;

    if (count == 0)
        return TransportEventSource::none;

    if (count == 1)
        return candidates[0];

    return candidates[pickStream.nextInt (count)];
}

void endUnchosenTransportEvents (const TickDecision& tick, const SchedulerSettings& settings,
                                 const SchedulerTargets& targets) noexcept
{
    // A tick that only drew a dropout lets a running stop or speed change go on.
    const auto onlyDropout = tick.tapeHit && tick.tapeKind == TapeEventKind::dropout
                             && tick.chosen == TransportEventSource::none;

    if (tick.chosen != TransportEventSource::tape && ! onlyDropout)
        targets.tapeTransport.returnToNormal (settings.tapeRampMs);
}

void startDropout (juce::Random& tapeStream, const SchedulerTargets& targets) noexcept
{
    const auto depthDraw = tapeStream.nextDouble();
    const auto lengthDraw = tapeStream.nextDouble();

    // A dropout drawn while one runs is dropped; its draws are taken all the same.
    if (! targets.tapeDropout.isRunning())
        targets.tapeDropout.start (depthDraw, lengthDraw);
}

void startRot (juce::Random& rotStream, const TickDecision& tick, const SchedulerSettings& settings,
               const SchedulerTargets& targets) noexcept
{
    const auto lengthDraw = rotStream.nextDouble();

    if (! targets.rotEngine.isRunning())
        targets.rotEngine.start (tick.rotKind, lengthDraw, settings.rotDepth, targets.hardEdges);
}

// A stop or speed change replaces whatever the transport was doing and ramps from the read speed
// of the sample before the tick.
void startTapeEvent (juce::Random& tapeStream, TapeEventKind kind, const SchedulerSettings& settings,
                     const SchedulerTargets& targets) noexcept
{
    auto& transport = targets.tapeTransport;
    const auto rampLength = transport.rampLengthSamples (settings.tapeRampMs);

    if (kind == TapeEventKind::stop)
    {
        transport.stopStarted = true;
        transport.state = TapeState::stopping;
        transport.targetSpeed = 0.0;
    }
    else
    {
        transport.targetSpeed = kTapeSpeedTable[1 + tapeStream.nextInt (4)];
        transport.state = TapeState::changingSpeed;
    }

    transport.rampMs = settings.tapeRampMs;
    transport.speed = targets.currentSpeed;
    transport.speedStep = (transport.targetSpeed - targets.currentSpeed) / rampLength;
    transport.stepsLeft = rampLength;
}
} // namespace

void scheduleEvents (RandomStreams& streams, const SchedulerSettings& settings, const SchedulerTargets& targets)
{
    auto& tapeStream = streams[kStreamTape];
    auto& rotStream = streams[kStreamRot];

    TickDecision tick;
    tick.tapeHit = drawHit (settings.tapeEnabled, tapeStream, settings.tapeProbability);
    tick.rotHit = drawHit (settings.rotEnabled, rotStream, settings.rotProbability);

    if (tick.tapeHit)
        tick.tapeKind = drawTapeKind (tapeStream, settings);

    if (tick.rotHit)
        tick.rotKind = drawRotKind (rotStream, settings);

    tick.chosen = pickTransportEvent (streams[kStreamPick], tick);
    endUnchosenTransportEvents (tick, settings, targets);

    if (tick.tapeHit && tick.tapeKind == TapeEventKind::dropout)
        startDropout (tapeStream, targets);

    if (tick.rotHit)
        startRot (rotStream, tick, settings, targets);

    if (tick.chosen == TransportEventSource::tape)
        startTapeEvent (tapeStream, tick.tapeKind, settings, targets);
}
