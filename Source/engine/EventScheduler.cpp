#include "EventScheduler.h"

namespace
{
enum class TapeEventKind : int { stop = 0, dropout = 1, speedChange = 2 };
enum class TransportEventSource : int { none = -1, tape = 0, cd = 1, vinyl = 2 };

// What the tick's draws decided, before anything is started or ended.
struct TickDecision
{
    bool tapeHit = false;
    bool cdHit = false;
    bool vinylHit = false;
    bool rotHit = false;
    TapeEventKind tapeKind = TapeEventKind::speedChange;
    CdEventKind cdKind = CdEventKind::muffle;
    RotKind rotKind = RotKind::bitFlip;
    TransportEventSource chosen = TransportEventSource::none;

    bool tapeDropoutDrawn() const noexcept   { return tapeHit && tapeKind == TapeEventKind::dropout; }
    bool cdSideEventDrawn() const noexcept   { return cdHit && cdKind != CdEventKind::loopStutter; }
};

// The family's float draw against its probability (or a share), compared in single precision so
// that 100 % always hits: the draw never reaches 1.
bool drawBelow (RandomStream& stream, double fraction) noexcept
{
    return stream.nextFloat() < (float) fraction;
}

bool drawHit (bool enabled, RandomStream& stream, double probability) noexcept
{
    return enabled && drawBelow (stream, probability);
}

TapeEventKind drawTapeKind (RandomStream& tapeStream, const SchedulerSettings& settings) noexcept
{
    if (drawBelow (tapeStream, settings.stopShare))
        return TapeEventKind::stop;

    // Without a dropout share the dropout test takes no draw.
    if (settings.tapeDropoutShare > 0.0 && drawBelow (tapeStream, settings.tapeDropoutShare))
        return TapeEventKind::dropout;

    return TapeEventKind::speedChange;
}

// Low severity gives mostly muffles, high severity mostly loop stutters.
CdEventKind drawCdKind (RandomStream& cdStream, const SchedulerSettings& settings) noexcept
{
    const auto weight = ((double) cdStream.nextFloat() - 0.5) * 1.5 + settings.cdSeverity * 3.0;
    return (CdEventKind) (int) juce::jlimit (0.0, 2.999, weight);
}

// Both draws are always taken, so the length draw does not depend on the kind.
RotKind drawRotKind (RandomStream& rotStream, const SchedulerSettings& settings) noexcept
{
    const auto stickyDraw = rotStream.nextFloat();
    const auto garbleDraw = rotStream.nextFloat();

    if (stickyDraw < (float) settings.rotStickyShare)
        return RotKind::sticky;

    if (garbleDraw < (float) settings.rotGarbleShare)
        return RotKind::garble;

    return RotKind::bitFlip;
}

TransportEventSource pickTransportEvent (RandomStream& pickStream, const TickDecision& tick) noexcept
{
    TransportEventSource candidates[3];
    int count = 0;

    if (tick.tapeHit && tick.tapeKind != TapeEventKind::dropout)
        candidates[count++] = TransportEventSource::tape;

    if (tick.cdHit && tick.cdKind == CdEventKind::loopStutter)
        candidates[count++] = TransportEventSource::cd;

    if (tick.vinylHit)
        candidates[count++] = TransportEventSource::vinyl;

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
    const auto onlyDropout = tick.tapeDropoutDrawn() && tick.chosen == TransportEventSource::none;

    if (tick.chosen != TransportEventSource::tape && ! onlyDropout)
        targets.tapeTransport.returnToNormal (settings.tapeRampMs);

    // A muffle or glitch ends a loop stutter itself when it starts, without a servo seek.
    if (tick.chosen != TransportEventSource::cd && ! tick.cdSideEventDrawn())
        targets.cdEngine.endLoopStutter (targets.readHead, targets.history, targets.hardEdges);

    if (tick.chosen != TransportEventSource::vinyl && ! tick.vinylHit)
        targets.lockedGroove.stop();
}

void startDropout (RandomStream& tapeStream, const SchedulerTargets& targets) noexcept
{
    const auto depthDraw = tapeStream.nextDouble();
    const auto lengthDraw = tapeStream.nextDouble();

    // A dropout drawn while one runs is dropped; its draws are taken all the same.
    if (! targets.tapeDropout.isRunning())
        targets.tapeDropout.start (depthDraw, lengthDraw);
}

// Dropped without a draw while a muffle, glitch or servo seek runs.
void startCdSideEvent (RandomStreams& streams, CdEventKind kind, const SchedulerSettings& settings,
                       const SchedulerTargets& targets) noexcept
{
    auto& cd = targets.cdEngine;

    if (kind == CdEventKind::muffle)
        cd.startMuffle (streams[kStreamCd], targets.readHead, targets.history, targets.hardEdges);
    else
        cd.startGlitch (streams[kStreamCd], streams[kStreamClicks], settings.cdSeverity, targets.readHead,
                        targets.history, targets.clickSynth, targets.hardEdges);
}

void startRot (RandomStream& rotStream, const TickDecision& tick, const SchedulerSettings& settings,
               const SchedulerTargets& targets) noexcept
{
    const auto lengthDraw = rotStream.nextDouble();

    if (! targets.rotEngine.isRunning())
        targets.rotEngine.start (tick.rotKind, lengthDraw, settings.rotDepth, targets.hardEdges);
}

// The groove move for a chosen vinyl event, from the lag and chances noted at the hit (before
// anything moved on this tick): a locked groove, a jump one revolution back or forward, the
// needle back at live, or at least a jump back when one more revolution still fits.
void startVinylEvent (RandomStreams& streams, const SchedulerTargets& targets) noexcept
{
    auto& groove = targets.lockedGroove;
    auto& readHead = targets.readHead;
    const auto& history = targets.history;
    const auto settle = groove.sampleRate * 0.05;

    groove.stop();

    if (groove.chance1 < 0.3f && groove.canLoop)
        groove.startLockedGroove (readHead, history, targets.hardEdges, targets.clickSynth, streams);
    else if (groove.chance2 < 0.65f && groove.canLoop)
        groove.loopBack (readHead, history, targets.hardEdges, targets.clickSynth, streams);
    else if (groove.lag >= settle + groove.periodSamples)
        groove.jumpForward (readHead, history, targets.hardEdges, targets.clickSynth, streams);
    else if (groove.lag > settle)
        groove.jumpToLive (readHead, history, targets.hardEdges, targets.clickSynth, streams);
    else if (groove.canLoop)
        groove.loopBack (readHead, history, targets.hardEdges, targets.clickSynth, streams);
}

// A stop or speed change replaces whatever the transport was doing and ramps from the read speed
// of the sample before the tick.
void startTapeEvent (RandomStream& tapeStream, TapeEventKind kind, const SchedulerSettings& settings,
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

void startChosenTransportEvent (RandomStreams& streams, const TickDecision& tick, const SchedulerSettings& settings,
                                const SchedulerTargets& targets) noexcept
{
    switch (tick.chosen)
    {
        case TransportEventSource::vinyl:
            startVinylEvent (streams, targets);
            break;

        case TransportEventSource::cd:
            targets.cdEngine.startLoopStutter (streams[kStreamCd], settings.cdSeverity, settings.cdSegmentMs,
                                               targets.readHead, targets.history, targets.clickSynth,
                                               targets.hardEdges);
            break;

        case TransportEventSource::tape:
            startTapeEvent (streams[kStreamTape], tick.tapeKind, settings, targets);
            break;

        case TransportEventSource::none:
            break;
    }
}
} // namespace

void scheduleEvents (RandomStreams& streams, const SchedulerSettings& settings, const SchedulerTargets& targets)
{
    auto& tapeStream = streams[kStreamTape];
    auto& cdStream = streams[kStreamCd];
    auto& vinylStream = streams[kStreamVinyl];
    auto& rotStream = streams[kStreamRot];

    TickDecision tick;
    tick.tapeHit = drawHit (settings.tapeEnabled, tapeStream, settings.tapeProbability);
    tick.cdHit = drawHit (settings.cdEnabled, cdStream, settings.cdProbability);
    tick.vinylHit = drawHit (settings.vinylEnabled, vinylStream, settings.vinylProbability);
    tick.rotHit = drawHit (settings.rotEnabled, rotStream, settings.rotProbability);

    if (tick.tapeHit)
        tick.tapeKind = drawTapeKind (tapeStream, settings);

    if (tick.cdHit)
        tick.cdKind = drawCdKind (cdStream, settings);

    if (tick.vinylHit)
        targets.lockedGroove.recordHit (settings.vinylPop, settings.vinylRpmIndex, vinylStream,
                                        targets.readHead, targets.history);

    if (tick.rotHit)
        tick.rotKind = drawRotKind (rotStream, settings);

    tick.chosen = pickTransportEvent (streams[kStreamPick], tick);
    endUnchosenTransportEvents (tick, settings, targets);

    if (tick.tapeDropoutDrawn())
        startDropout (tapeStream, targets);

    if (tick.cdSideEventDrawn())
        startCdSideEvent (streams, tick.cdKind, settings, targets);

    // A vinyl hit that moves no groove still clicks.
    if (tick.vinylHit && tick.chosen != TransportEventSource::vinyl)
    {
        targets.lockedGroove.stop();
        targets.lockedGroove.click (targets.clickSynth, streams);
    }

    if (tick.rotHit)
        startRot (rotStream, tick, settings, targets);

    startChosenTransportEvent (streams, tick, settings, targets);
}
