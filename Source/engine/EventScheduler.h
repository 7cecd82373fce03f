#pragma once

#include "CdSkipEngine.h"
#include "ClickSynth.h"
#include "HistoryBuffer.h"
#include "LockedGroove.h"
#include "RandomStreams.h"
#include "ReadHead.h"
#include "RotEngine.h"
#include "TapeDropout.h"
#include "TapeTransport.h"

//==============================================================================
/** The scheduler's view of the parameters, built once per block. Probabilities and shares are
    fractions (the percentage times 0.01 in double precision); they are compared with the float
    draws in single precision.
*/
struct SchedulerSettings
{
    bool tapeEnabled = false;
    bool cdEnabled = false;
    bool vinylEnabled = false;
    double tapeProbability = 0.0;
    double cdProbability = 0.0;
    double vinylProbability = 0.0;
    double stopShare = 0.0;
    double tapeDropoutShare = 0.0;
    double tapeRampMs = 150.0;
    double cdSeverity = 0.0;
    double cdSegmentMs = 100.0;
    int vinylRpmIndex = 0;
    float vinylPop = 0.0f;
    bool rotEnabled = false;
    double rotProbability = 0.0;
    double rotStickyShare = 0.0;
    double rotGarbleShare = 0.0;
    double rotDepth = 0.0;
};

/** The stages a tick may start or end events in, rebuilt for every call so that currentSpeed is
    always the read speed of the sample before the tick.
*/
struct SchedulerTargets
{
    TapeTransport& tapeTransport;
    TapeDropout& tapeDropout;
    CdSkipEngine& cdEngine;
    LockedGroove& lockedGroove;
    ReadHead& readHead;
    const HistoryBuffer& history;
    ClickSynth& clickSynth;
    RotEngine& rotEngine;
    double currentSpeed;
    bool hardEdges;
};

/** The speeds a tape speed change may target (entry 0, normal speed, never is). */
constexpr double kTapeSpeedTable[] { 1.0, 0.67, 1.5, 0.5, 2.0 };

/** One clock tick: draws which faults begin, starts at most one transport event (tape stop or
    speed change, CD loop stutter, vinyl groove event), ends the running transport events the tick
    does not choose again, and starts the side events (tape dropout, CD muffle or glitch, vinyl
    click, rot event).

    Every family draws from its own stream, a fixed number of times on each path, so that one seed
    always replays the same faults and a change in one family never shifts another's events (only
    the click stream is shared by the CD glitch click and the vinyl clicks). A disabled family
    takes no draw at all.
*/
void scheduleEvents (RandomStreams& streams, const SchedulerSettings& settings, const SchedulerTargets& targets);
