/*
 * Checks scheduleEvents one tick at a time on engines that are prepared but render no audio, so
 * what a test sees changed came from the tick or from the test itself. A test sets up a
 * SchedulerFixture, may reseed its streams or put an engine into a state by hand, ticks it with
 * settings from the small builder functions, and then reads the engines' fields. Expected values
 * come from replaying a juce::Random with the same seed and stream index, draw for draw. The order
 * and number of draws are thus part of what is tested: one draw more or less in a stream shifts
 * what follows in it.
 */
#include <gtest/gtest.h>

#include "engine/EventScheduler.h"

namespace
{
// The stages a tick drives, prepared at 48 kHz with three seconds of input written.
struct SchedulerFixture
{
    // The engines must be prepared before a tick, and the read head needs the history to be ready
    // first. Three seconds are 144000 samples, enough for the longest look back in these tests,
    // 88800 samples. The head then starts on the newest sample, so its lag is zero unless a test
    // moves it.
    SchedulerFixture()
    {
        history.prepare (48000.0);
        readHead.prepare (48000.0, history);
        tapeTransport.prepare (48000.0);
        tapeDropout.prepare (48000.0);
        cdEngine.prepare (48000.0);
        lockedGroove.prepare (48000.0);
        clickSynth.prepare (48000.0);
        rotEngine.prepare (48000.0);
        for (int i = 0; i < 3 * 48000; ++i)
            history.write (0.0f, 0.0f);
        readHead.position = (double) history.newestPosition();
        seedRandomStreams (streams, seed);
    }

    // Built anew for each tick, so a test can change currentSpeed or hardEdges between two ticks
    // and the next one sees it. The tick acts on the fixture's own engines, which is why tests can
    // read the results from the members.
    SchedulerTargets targets()
    {
        return { tapeTransport, tapeDropout, cdEngine, lockedGroove, readHead, history, clickSynth, rotEngine,
                 currentSpeed, hardEdges };
    }

    void tick (const SchedulerSettings& settings)   { scheduleEvents (streams, settings, targets()); }

    HistoryBuffer history;
    ReadHead readHead;
    TapeTransport tapeTransport;
    TapeDropout tapeDropout;
    CdSkipEngine cdEngine;
    LockedGroove lockedGroove;
    ClickSynth clickSynth;
    RotEngine rotEngine;
    RandomStreams streams;
    // Speed from which a newly started tape ramp sets out. Rendering would update it; here it
    // stays at 1.0 until a test sets it.
    double currentSpeed = 1.0;
    // Tests that compare an exact head position after a jump set this to true. For rot events it
    // turns the 72-sample fade into 0.
    bool hardEdges = false;
    // Seed used by the constructor. A test that reseeds the streams must hand its own seed to
    // expectStreamsAdvancedBy, or the references start from the wrong place.
    static constexpr int seed = 4711;
};

// How far each stream moved since seeding: the stream must give the same next outputs as a
// reference generator seeded alike and advanced by exactly the expected number of draws.
struct Advance
{
    int stream;
    int draws;
};

// Checks every stream, including those missing from the list, which must not have moved at all. A
// draw counts as one generator step whether the scheduler took it as a float, a double or an
// integer, so advancing the reference with nextInt is enough.
void expectStreamsAdvancedBy (const RandomStreams& streams, int seed, std::initializer_list<Advance> advances,
                              const char* what)
{
    for (int index = 0; index < kNumRandomStreams; ++index)
    {
        // A stream without an entry expects zero draws. If a stream were listed twice, the last
        // entry would win; the counts are not added up.
        int expected = 0;
        for (const auto& advance : advances)
            if (advance.stream == index)
                expected = advance.draws;

        juce::Random reference (randomStreamSeed (seed, index));
        for (int i = 0; i < expected; ++i)
            reference.nextInt();

        // Works on a copy, so checking does not move the fixture's stream and a test may tick
        // again afterwards.
        auto actual = streams[(size_t) index];
        EXPECT_EQ (actual.nextInt(), reference.nextInt()) << what << ": stream " << index << " expected "
                                                          << expected << " draws";
        // A second output is compared as well, which makes a chance match between two different
        // generator states far less likely.
        EXPECT_EQ (actual.nextInt(), reference.nextInt()) << what << ": stream " << index;
    }
}

// Relies on the defaults of SchedulerSettings leaving each family off; the first draw-count case
// fails if a family is ever on by default.
SchedulerSettings nothingEnabled()
{
    return {};
}

// The shares are fractions from 0 to 1, not percentages. The stop share is tested first and the
// dropout share only when no stop was drawn. The 150 ms ramp is 0.15 * 48000 = 7200 samples, the
// step count that the ramp tests expect.
SchedulerSettings tapeOnly (double probability, double stopShare, double dropoutShare)
{
    SchedulerSettings settings;
    settings.tapeEnabled = true;
    settings.tapeProbability = probability;
    settings.stopShare = stopShare;
    settings.tapeDropoutShare = dropoutShare;
    settings.tapeRampMs = 150.0;
    return settings;
}

// Severity 0 gives a muffle and severity 1 a loop stutter whatever the kind draw is, so tests use
// these two ends when they need a known kind without searching for a seed. The 100 ms segment is
// 4800 samples before any rounding to sectors.
SchedulerSettings cdOnly (double probability, double severity)
{
    SchedulerSettings settings;
    settings.cdEnabled = true;
    settings.cdProbability = probability;
    settings.cdSeverity = severity;
    settings.cdSegmentMs = 100.0;
    return settings;
}

SchedulerSettings vinylOnly (double probability)
{
    SchedulerSettings settings;
    settings.vinylEnabled = true;
    settings.vinylProbability = probability;
    settings.vinylPop = 0.5f;
    return settings;
}

// Copies a family's fields only from a part that has this family enabled, so the defaults in the
// other parts cannot overwrite them. A part with probability 0 still counts as enabled and keeps
// its hit draw. Tape, CD and vinyl are merged, rot is not; of two parts for the same family the
// later one wins.
SchedulerSettings combined (std::initializer_list<SchedulerSettings> parts)
{
    SchedulerSettings settings;
    for (const auto& part : parts)
    {
        if (part.tapeEnabled)
        {
            settings.tapeEnabled = true;
            settings.tapeProbability = part.tapeProbability;
            settings.stopShare = part.stopShare;
            settings.tapeDropoutShare = part.tapeDropoutShare;
            settings.tapeRampMs = part.tapeRampMs;
        }
        if (part.cdEnabled)
        {
            settings.cdEnabled = true;
            settings.cdProbability = part.cdProbability;
            settings.cdSeverity = part.cdSeverity;
            settings.cdSegmentMs = part.cdSegmentMs;
        }
        if (part.vinylEnabled)
        {
            settings.vinylEnabled = true;
            settings.vinylProbability = part.vinylProbability;
            settings.vinylPop = part.vinylPop;
        }
    }
    return settings;
}

SchedulerSettings rotOnly (double probability, double stickyShare, double garbleShare)
{
    SchedulerSettings settings;
    settings.rotEnabled = true;
    settings.rotProbability = probability;
    settings.rotStickyShare = stickyShare;
    settings.rotGarbleShare = garbleShare;
    settings.rotDepth = 0.5;
    return settings;
}
} // namespace

// Fixed draw counts keep the families independent: changing one family's settings must not shift
// the random sequence of another. Each case starts from a fresh fixture, so its counts are those
// of a single tick.
TEST (EventScheduler, EachPathTakesItsFixedDrawsFromItsOwnStream)
{
    struct Case
    {
        const char* what;
        SchedulerSettings settings;
        std::initializer_list<Advance> advances;
    };

    // The counts add up from the decisions taken. For tape they are the hit, the stop test, the
    // dropout test if the dropout share is above 0, then one table index or two draws for the
    // dropout itself: 2 for a stop, 3 or 4 for a speed change, 5 for a dropout. The share of
    // 1.0e-9 forces the dropout test while practically never passing it. The pick stream moves
    // only when at least two events compete for the transport; dropouts and muffles do not
    // compete, so those cases leave it alone.
    const Case cases[] = {
        { "every family off", nothingEnabled(), {} },
        { "tape at 0 %", tapeOnly (0.0, 0.5, 0.5), { { kStreamTape, 1 } } },
        { "tape stop", tapeOnly (1.0, 1.0, 0.5), { { kStreamTape, 2 } } },
        { "tape speed change, no dropout share", tapeOnly (1.0, 0.0, 0.0), { { kStreamTape, 3 } } },
        { "tape dropout", tapeOnly (1.0, 0.0, 1.0), { { kStreamTape, 5 } } },
        { "tape speed change with a dropout share", tapeOnly (1.0, 0.0, 1.0e-9), { { kStreamTape, 4 } } },
        { "rot at 0 %", rotOnly (0.0, 0.5, 0.5), { { kStreamRot, 1 } } },
        { "rot hit", rotOnly (1.0, 0.0, 0.0), { { kStreamRot, 4 } } },
        { "rot sticky", rotOnly (1.0, 1.0, 1.0), { { kStreamRot, 4 } } },
        { "CD at 0 %", cdOnly (0.0, 0.5), { { kStreamCd, 1 } } },
        { "CD muffle", cdOnly (1.0, 0.0), { { kStreamCd, 3 } } },
        { "CD loop stutter with servo seek", cdOnly (1.0, 1.0), { { kStreamCd, 3 } } },
        { "vinyl at 0 %", vinylOnly (0.0), { { kStreamVinyl, 1 } } },
        { "vinyl chosen at live", vinylOnly (1.0), { { kStreamVinyl, 3 }, { kStreamClicks, 5 } } },
        { "tape and vinyl", combined ({ tapeOnly (1.0, 1.0, 0.0), vinylOnly (1.0) }),
          { { kStreamPick, 1 }, { kStreamTape, 2 }, { kStreamVinyl, 3 }, { kStreamClicks, 5 } } },
        { "tape dropout and vinyl: one candidate", combined ({ tapeOnly (1.0, 0.0, 1.0), vinylOnly (1.0) }),
          { { kStreamTape, 5 }, { kStreamVinyl, 3 }, { kStreamClicks, 5 } } },
        { "CD muffle beside tape", combined ({ tapeOnly (1.0, 1.0, 0.0), cdOnly (1.0, 0.0) }),
          { { kStreamTape, 2 }, { kStreamCd, 3 } } },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.tick (c.settings);
        expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, c.advances, c.what);
    }
}

// Shares of exactly 0 or 1 must decide the kind whatever is drawn, hence twenty different seeds
// for each case. The first case sets both shares to 1 and still expects a stop, which pins the
// stop test before the dropout test.
TEST (EventScheduler, TapeSharesDecideTheKind)
{
    struct Case { const char* what; double stopShare; double dropoutShare; TapeState state; bool dropout; };
    const Case cases[] = {
        { "stop share 100", 1.0, 1.0, TapeState::stopping, false },
        { "dropout share 100", 0.0, 1.0, TapeState::idle, true },
        { "both 0", 0.0, 0.0, TapeState::changingSpeed, false },
    };

    for (const auto& c : cases)
    {
        for (int tick = 0; tick < 20; ++tick)
        {
            SchedulerFixture f;
            seedRandomStreams (f.streams, tick);
            f.tick (tapeOnly (1.0, c.stopShare, c.dropoutShare));
            EXPECT_EQ (f.tapeTransport.state, c.state) << c.what;
            EXPECT_EQ (f.tapeDropout.isRunning(), c.dropout) << c.what;
        }
    }
}

TEST (EventScheduler, AStopRampsFromTheReadSpeedOfThePreviousSample)
{
    SchedulerFixture f;
    f.currentSpeed = 0.8;
    f.tick (tapeOnly (1.0, 1.0, 0.0));

    const auto& t = f.tapeTransport;
    EXPECT_EQ (t.state, TapeState::stopping);
    EXPECT_TRUE (t.stopStarted);
    EXPECT_EQ (t.speed, 0.8);
    EXPECT_EQ (t.targetSpeed, 0.0);
    EXPECT_EQ (t.stepsLeft, 7200);
    EXPECT_EQ (t.speedStep, -0.8 / 7200);
    EXPECT_EQ (t.rampMs, 150.0);
}

// The dropout share is 0, so no dropout test comes between the stop test and the table index. That
// makes the index the third draw of the stream.
TEST (EventScheduler, ASpeedChangeTargetsTheDrawnTableEntryNeverNormalSpeed)
{
    std::set<double> targets;

    for (int seed = 0; seed < 64; ++seed)
    {
        SchedulerFixture f;
        seedRandomStreams (f.streams, seed);
        f.tick (tapeOnly (1.0, 0.0, 0.0));

        // Replay the tape stream: hit, stop test, then the table index.
        juce::Random reference (randomStreamSeed (seed, kStreamTape));
        reference.nextFloat();
        reference.nextFloat();
        // nextInt (4) gives 0 to 3, so the index runs from 1 to 4 and entry 0 is out of reach. For
        // a target of 2.0 the step is 1.0 / 7200, for 0.5 it is -0.5 / 7200.
        const auto expected = kTapeSpeedTable[1 + reference.nextInt (4)];

        EXPECT_EQ (f.tapeTransport.targetSpeed, expected) << seed;
        EXPECT_EQ (f.tapeTransport.state, TapeState::changingSpeed);
        EXPECT_EQ (f.tapeTransport.speedStep, (expected - 1.0) / 7200);
        targets.insert (expected);
    }

    // 64 seeds are enough for each of the four entries to turn up, so an index range that is too
    // narrow or too wide shows here.
    EXPECT_EQ (targets, (std::set<double> { 0.5, 0.67, 1.5, 2.0 }));
}

// A dropout is no transport event: drawn alone it leaves a running stop as it is, but once vinyl
// is chosen in the same tick the stop ends. Choosing tape again also keeps the stop going.
TEST (EventScheduler, ATransportEventEndsAtTheNextTickThatDoesNotChooseIt)
{
    struct Case { const char* what; SchedulerSettings second; TapeState after; };
    const Case cases[] = {
        { "tape misses", tapeOnly (0.0, 1.0, 0.0), TapeState::returning },
        { "tape switched off", nothingEnabled(), TapeState::returning },
        { "only a dropout drawn", tapeOnly (1.0, 0.0, 1.0), TapeState::stopping },
        { "a dropout drawn and vinyl chosen", combined ({ tapeOnly (1.0, 0.0, 1.0), vinylOnly (1.0) }),
          TapeState::returning },
        { "tape chosen again", tapeOnly (1.0, 1.0, 0.0), TapeState::stopping },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.tick (tapeOnly (1.0, 1.0, 0.0));
        ASSERT_EQ (f.tapeTransport.state, TapeState::stopping);
        // Stands in for a ramp partly done. It differs from currentSpeed, still 1.0, so the test
        // can tell which speed the return starts from: 1.0 - 0.25 leaves 0.75 to cover in 7200
        // steps, whereas a start from currentSpeed would give a step of 0.
        f.tapeTransport.speed = 0.25;
        f.tick (c.second);
        EXPECT_EQ (f.tapeTransport.state, c.after) << c.what;

        if (c.after == TapeState::returning)
        {
            EXPECT_EQ (f.tapeTransport.targetSpeed, 1.0) << c.what;
            EXPECT_EQ (f.tapeTransport.speedStep, 0.75 / 7200) << c.what; // from the transport's own speed
        }
    }
}

// The draws are taken even when the hit has no effect, so the stream position depends on the hits
// and not on whether an event happened to be running.
TEST (EventScheduler, ADropoutOrRotHitWhileOneRunsTakesItsDrawsAndStartsNothing)
{
    SchedulerFixture f;
    f.tick (tapeOnly (1.0, 0.0, 1.0));
    ASSERT_TRUE (f.tapeDropout.isRunning());
    // A marker value: starting the event afresh would overwrite the counter, so finding 5 again
    // shows that the running dropout was left alone. The rot part does the same with 7.
    f.tapeDropout.counter = 5;
    const auto length = f.tapeDropout.length;
    f.tick (tapeOnly (1.0, 0.0, 1.0));
    EXPECT_EQ (f.tapeDropout.counter, 5);
    EXPECT_EQ (f.tapeDropout.length, length);

    f.tick (rotOnly (1.0, 0.0, 0.0));
    ASSERT_TRUE (f.rotEngine.isRunning());
    f.rotEngine.counter = 7;
    const auto rotLength = f.rotEngine.length;
    // Asks for a sticky event this time, so a restart would also show in the kind, which must
    // remain bitFlip.
    f.tick (rotOnly (1.0, 1.0, 0.0));
    EXPECT_EQ (f.rotEngine.counter, 7);
    EXPECT_EQ (f.rotEngine.length, rotLength);
    EXPECT_EQ (f.rotEngine.kind, RotKind::bitFlip);

    // Two dropouts take 2 * 5 tape draws and two rot hits 2 * 4 rot draws. The rot ticks have tape
    // off and the tape ticks have rot off, so neither adds to the other's count.
    expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, { { kStreamTape, 10 }, { kStreamRot, 8 } },
                             "two dropouts and two rot hits");
}

// The sticky share is tested before the garble share: with both at 1 the event is sticky.
TEST (EventScheduler, RotSharesDecideTheKindAndTheLengthDrawItsLength)
{
    struct Case { const char* what; double sticky; double garble; RotKind kind; };
    const Case cases[] = {
        { "sticky 100", 1.0, 1.0, RotKind::sticky },
        { "garble 100", 0.0, 1.0, RotKind::garble },
        { "both 0", 0.0, 0.0, RotKind::bitFlip },
    };

    for (const auto& c : cases)
    {
        for (const bool hardEdges : { false, true })
        {
            SchedulerFixture f;
            f.hardEdges = hardEdges;
            f.tick (rotOnly (1.0, c.sticky, c.garble));

            juce::Random reference (randomStreamSeed (SchedulerFixture::seed, kStreamRot));
            // Skips the hit, sticky and garble draws. All three are taken even if the sticky test
            // already settled the kind, so the length draw is the fourth in each case.
            for (int i = 0; i < 3; ++i)
                reference.nextFloat();
            const auto draw = reference.nextDouble();
            const auto range = RotEngine::lengthRange (c.kind);

            EXPECT_EQ (f.rotEngine.kind, c.kind) << c.what;
            // The draw is mapped linearly onto the kind's range in seconds and the product is cut
            // down to whole samples. The order of the operations matters, as a rearranged formula
            // could round to a neighbouring sample.
            EXPECT_EQ (f.rotEngine.length, (int) (((range.maximum - range.minimum) * draw + range.minimum) * 48000.0))
                << c.what;
            EXPECT_EQ (f.rotEngine.fade, hardEdges ? 0 : 72) << c.what;
            EXPECT_EQ (f.rotEngine.capturePending, c.kind == RotKind::sticky) << c.what;
        }
    }
}

// 100 % always hits (the float draw stays below 1); 0 % never does but still draws.
TEST (EventScheduler, FullProbabilityHitsOnEveryTickAndZeroNever)
{
    SchedulerFixture f;
    for (int tick = 0; tick < 200; ++tick)
    {
        // Without the reset a running event would swallow the new hit, and isRunning would be true
        // without proving that this tick hit.
        f.rotEngine.reset();
        f.tick (rotOnly (1.0, 0.0, 0.0));
        ASSERT_TRUE (f.rotEngine.isRunning()) << tick;
    }

    SchedulerFixture g;
    for (int tick = 0; tick < 200; ++tick)
    {
        g.tick (rotOnly (0.0, 0.0, 0.0));
        ASSERT_FALSE (g.rotEngine.isRunning()) << tick;
    }
    expectStreamsAdvancedBy (g.streams, SchedulerFixture::seed, { { kStreamRot, 200 } }, "200 misses");

    // A probability just under a float draw's step still compares in single precision.
    SchedulerFixture h;
    juce::Random reference (randomStreamSeed (SchedulerFixture::seed, kStreamRot));
    // Uses the stream's first draw itself as the probability. A hit needs the draw to be strictly
    // below it, so equality misses and the next larger float hits.
    const auto hitDraw = reference.nextFloat();
    h.tick (rotOnly ((double) hitDraw, 0.0, 0.0));
    EXPECT_FALSE (h.rotEngine.isRunning());
    h.rotEngine.reset();
    // Puts the stream back to its start so that the second tick meets the same hit draw as the
    // first.
    seedRandomStreams (h.streams, SchedulerFixture::seed);
    h.tick (rotOnly ((double) std::nextafter (hitDraw, 2.0f), 0.0, 0.0));
    EXPECT_TRUE (h.rotEngine.isRunning());
}

// At severity 0.5 the kind depends on the draw: muffle below 1/6, loop stutter from 5/6, glitch
// in between. A glitch takes its click level from the click stream; a loop stutter at this
// severity draws no servo seek.
TEST (EventScheduler, CdSeveritySetsTheKindAndItsDraws)
{
    std::set<CdState> seen;

    for (const auto severity : { 0.0, 0.5, 1.0 })
    {
        for (int seed = 0; seed < 40; ++seed)
        {
            SchedulerFixture f;
            seedRandomStreams (f.streams, seed);
            f.tick (cdOnly (1.0, severity));

            juce::Random reference (randomStreamSeed (seed, kStreamCd));
            reference.nextFloat();
            const auto u = reference.nextFloat();
            // The draw moves the weight by up to 0.75 around severity * 3, and its whole part is
            // the kind. At severity 0.5, u = 0.1 gives 0.9, a muffle; u = 0.5 gives 1.5, a glitch;
            // u = 0.9 gives 2.1, a loop stutter. The limit of 2.999 keeps the index at 2 where
            // severity 1 would reach 3 or more.
            const auto weight = ((double) u - 0.5) * 1.5 + severity * 3.0;
            const auto kind = (int) juce::jlimit (0.0, 2.999, weight);
            const CdState states[] = { CdState::muffle, CdState::glitch, CdState::loopStutter };

            EXPECT_EQ (f.cdEngine.state, states[kind]) << severity << " " << seed;
            // Severity 0 gives only muffles, 1 only loop stutters, 0.5 all three by the draw.
            const auto expectedKind = severity < 0.25 ? 0 : severity > 0.75 ? 2 : (u < 1.0f / 6.0f ? 0 : (u >= 5.0f / 6.0f ? 2 : 1));
            EXPECT_EQ (kind, expectedKind) << severity << " " << u;

            // Hit and kind are two draws. A muffle or glitch adds its length; a loop stutter adds
            // a servo seek time only above severity 0.85.
            const auto cdDraws = kind == 2 ? (severity > 0.85 ? 3 : 2) : 3;
            expectStreamsAdvancedBy (f.streams, seed, { { kStreamCd, cdDraws }, { kStreamClicks, kind == 1 ? 1 : 0 } },
                                     "CD kind");
            seen.insert (f.cdEngine.state);
        }
    }

    EXPECT_EQ (seen.size(), 3u);
}

// The first seed whose CD kind draw gives a loop stutter at this severity.
int seedForLoopStutter (double severity)
{
    for (int seed = 0;; ++seed)
    {
        juce::Random cd (randomStreamSeed (seed, kStreamCd));
        cd.nextFloat();
        if (((double) cd.nextFloat() - 0.5) * 1.5 + severity * 3.0 >= 2.0)
            return seed;
    }
}

// Whole sectors only above severity 0.5, a servo seek (0.1 to 0.4 s) only above 0.85.
TEST (EventScheduler, AChosenLoopStutterJumpsBackOneSegment)
{
    struct Case { double severity; double segmentMs; juce::int64 segment; bool servoSeek; };
    const Case cases[] = {
        { 0.5, 100.0, 4800, false }, { 0.51, 100.0, 5120, false }, { 0.85, 100.0, 5120, false },
        { 0.86, 100.0, 5120, true }, { 1.0, 10.0, 640, true }, { 0.5, 10.0, 480, false },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.hardEdges = true;
        const auto seed = seedForLoopStutter (c.severity);
        seedRandomStreams (f.streams, seed);
        // Taken before the tick, because the tick itself moves the head and the engine must
        // remember this position as skipStart.
        const auto before = f.readHead.position;
        auto settings = cdOnly (1.0, c.severity);
        settings.cdSegmentMs = c.segmentMs;
        f.tick (settings);

        ASSERT_EQ (f.cdEngine.state, CdState::loopStutter) << c.severity;
        EXPECT_EQ (f.cdEngine.segmentSamples, c.segment) << c.severity << " " << c.segmentMs;
        EXPECT_EQ (f.cdEngine.skipStart, before);
        EXPECT_EQ (f.readHead.position, before - (double) c.segment);
        EXPECT_EQ (f.cdEngine.servoSeekSamples >= 4800 && f.cdEngine.servoSeekSamples < 19200, c.servoSeek) << c.severity;
        EXPECT_EQ (f.cdEngine.servoSeekSamples == 0, ! c.servoSeek) << c.severity;
        EXPECT_EQ (f.clickSynth.chirpCounter, 0);
        expectStreamsAdvancedBy (f.streams, seed, { { kStreamCd, c.servoSeek ? 3 : 2 } }, "loop stutter");
    }
}

// The servo seek time is drawn when the loop starts and used when it ends, so the seek happens
// even if the CD is switched off by then.
TEST (EventScheduler, ALoopStutterEndsAtTheNextTickThatNeitherChoosesTheCdNorDrawsAMuffleOrGlitch)
{
    struct Case { const char* what; double severity; SchedulerSettings second; CdState after; bool atLive; };
    const Case cases[] = {
        { "CD misses, servo seek drawn", 1.0, cdOnly (0.0, 1.0), CdState::servoSeek, false },
        { "CD switched off, servo seek drawn", 1.0, nothingEnabled(), CdState::servoSeek, false },
        { "a muffle replaces it, no servo seek", 1.0, cdOnly (1.0, 0.0), CdState::muffle, true },
        { "CD chosen again: it goes on", 1.0, cdOnly (1.0, 1.0), CdState::loopStutter, false },
        { "tape chosen instead", 1.0, tapeOnly (1.0, 1.0, 0.0), CdState::servoSeek, false },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.hardEdges = true;
        f.tick (cdOnly (1.0, c.severity));
        ASSERT_EQ (f.cdEngine.state, CdState::loopStutter);
        const auto loopPosition = f.readHead.position;
        f.tick (c.second);
        EXPECT_EQ (f.cdEngine.state, c.after) << c.what;
        // During a servo seek the head stays where the loop left it; a muffle that replaces the
        // loop brings it to live at once. When the CD is chosen again the position is also
        // unchanged, so the head does not jump back a second segment.
        EXPECT_EQ (f.readHead.position, c.atLive ? (double) f.history.newestPosition() : loopPosition) << c.what;
    }

    // Without a servo seek the end is a jump straight to live.
    SchedulerFixture f;
    f.hardEdges = true;
    // Puts the engine into the loop by hand, which allows a seek time of 0 without looking for a
    // seed. The head is moved 5000 samples back so that the jump to live can be seen.
    f.cdEngine.state = CdState::loopStutter;
    f.cdEngine.servoSeekSamples = 0;
    f.readHead.position -= 5000.0;
    f.tick (cdOnly (0.0, 0.5));
    EXPECT_EQ (f.cdEngine.state, CdState::idle);
    EXPECT_EQ (f.readHead.position, (double) f.history.newestPosition());
}

// The CD cannot loop while it mutes or filters, yet the tick still ends the other families'
// transport events.
TEST (EventScheduler, ALoopStutterChosenWhileTheCdIsBusyDoesNothingButStillEndsTheOthers)
{
    for (const auto busy : { CdState::muffle, CdState::glitch, CdState::servoSeek })
    {
        SchedulerFixture f;
        f.tick (tapeOnly (1.0, 1.0, 0.0));
        ASSERT_EQ (f.tapeTransport.state, TapeState::stopping);
        // The busy state is forced after the tape tick, so one fixture holds a busy CD, a stopping
        // tape and an active groove at once. The next tick has to leave the first alone and end
        // the other two.
        f.cdEngine.state = busy;
        f.cdEngine.length = 1000;
        f.lockedGroove.active = true;
        const auto position = f.readHead.position;

        f.tick (combined ({ tapeOnly (0.0, 0.0, 0.0), cdOnly (1.0, 1.0), vinylOnly (0.0) }));
        EXPECT_EQ (f.cdEngine.state, busy);
        EXPECT_EQ (f.readHead.position, position);
        EXPECT_EQ (f.tapeTransport.state, TapeState::returning);
        EXPECT_FALSE (f.lockedGroove.active);
        // Tape took 2 draws for the stop and 1 for the later miss. The CD took only hit and kind:
        // its loop never started, so no servo seek time was drawn despite severity 1.
        expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed,
                                 { { kStreamTape, 3 }, { kStreamCd, 2 }, { kStreamVinyl, 1 } }, "busy CD");
    }

    // A muffle or glitch drawn while one runs is dropped without its length draw.
    SchedulerFixture f;
    f.tick (cdOnly (1.0, 0.0));
    ASSERT_EQ (f.cdEngine.state, CdState::muffle);
    const auto length = f.cdEngine.length;
    f.cdEngine.counter = 9;
    f.tick (cdOnly (1.0, 0.0));
    EXPECT_EQ (f.cdEngine.counter, 9);
    EXPECT_EQ (f.cdEngine.length, length);
    // The first muffle takes hit, kind and length, the dropped one only hit and kind, which makes
    // 5.
    expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, { { kStreamCd, 5 } }, "muffle while muffled");
}

// The groove moves of a chosen vinyl event, decided on the lag and chances noted at the hit.
// Here one more revolution never fits (canLoop false), so the lag alone decides.
TEST (EventScheduler, AChosenVinylEventWithoutRoomToLoopMovesByTheLag)
{
    // In samples at 48 kHz: one revolution of 1.8 s and a tolerance of 0.05 s. The cases lie on
    // and just beside the sums of the two, as both comparisons have to go the right way at
    // equality.
    constexpr double period = 86400.0, settle = 2400.0;
    struct Case { const char* what; double lag; double expectedLag; int clicks; };
    const Case cases[] = {
        { "at live: nothing, no click", 0.0, 0.0, 0 },
        { "exactly 0.05 s behind: nothing", settle, settle, 0 },
        { "just more than 0.05 s: to live", settle + 1.0, 0.0, 5 },
        { "just short of a revolution more: to live", settle + period - 1.0, 0.0, 5 },
        { "exactly 0.05 s plus a revolution: one forward", settle + period, settle, 5 },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.hardEdges = true;
        // Room for another revolution would need a maximum lag of at least c.lag + 86400, so 1000
        // spare samples keep canLoop false for each case.
        f.readHead.maxLag = c.lag + 1000.0; // too little room for one more revolution
        f.readHead.position = (double) f.history.newestPosition() - c.lag;
        f.tick (vinylOnly (1.0));

        EXPECT_FALSE (f.lockedGroove.canLoop) << c.what;
        EXPECT_FALSE (f.lockedGroove.active) << c.what;
        EXPECT_EQ (f.lockedGroove.lag, c.lag) << c.what;
        EXPECT_EQ (f.readHead.lagBehind (f.history), c.expectedLag) << c.what;
        // The hit and both chances are drawn even if nothing moves, hence 3 vinyl draws
        // throughout. The 5 click draws come only with a move of the head.
        expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, { { kStreamVinyl, 3 }, { kStreamClicks, c.clicks } },
                                 c.what);
    }
}

// With room to loop the chances decide: a locked groove below 0.3, else a jump back below 0.65,
// else (at live) a jump back all the same. Every one of them clicks.
TEST (EventScheduler, AChosenVinylEventWithRoomLocksOrJumpsBackByItsChances)
{
    std::set<bool> locked;

    for (int seed = 0; seed < 30; ++seed)
    {
        SchedulerFixture f;
        f.hardEdges = true;
        seedRandomStreams (f.streams, seed);
        const auto before = f.readHead.position;
        f.tick (vinylOnly (1.0));

        juce::Random reference (randomStreamSeed (seed, kStreamVinyl));
        reference.nextFloat();
        // The second draw of the stream, straight after the hit. It alone settles whether the
        // groove locks; the third draw cannot be seen here, as at live both of its outcomes jump
        // back.
        const auto chance1 = reference.nextFloat();

        EXPECT_TRUE (f.lockedGroove.canLoop);
        EXPECT_EQ (f.lockedGroove.active, chance1 < 0.3f) << seed;
        if (f.lockedGroove.active)
        {
            // The groove remembers where the head was before the jump, not where it landed one
            // revolution earlier.
            EXPECT_EQ (f.lockedGroove.startPosition, before);
        }
        EXPECT_EQ (f.readHead.position, before - 86400.0) << seed;
        EXPECT_GE (f.clickSynth.doubletCounter >= 0 || f.clickSynth.scratchCounter >= 0, true);
        locked.insert (f.lockedGroove.active);
    }

    EXPECT_EQ (locked.size(), 2u);
}

// Every tick clears the groove before it decides again; a hit that is not chosen only clicks.
TEST (EventScheduler, ALockedGrooveLastsUntilTheNextTick)
{
    struct Case { const char* what; SchedulerSettings second; int pickDraws; };
    const Case cases[] = {
        { "vinyl misses", vinylOnly (0.0), 0 },
        { "vinyl switched off", nothingEnabled(), 0 },
        { "vinyl hit, tape chosen or vinyl chosen", combined ({ tapeOnly (1.0, 1.0, 0.0), vinylOnly (1.0) }), 1 },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        // Set by hand, so a groove that is still active after the tick can only have been kept or
        // locked anew by that tick.
        f.lockedGroove.active = true;
        f.tick (c.second);

        if (c.pickDraws == 0)
        {
            EXPECT_FALSE (f.lockedGroove.active) << c.what;
            continue;
        }

        juce::Random pick (randomStreamSeed (SchedulerFixture::seed, kStreamPick));
        // With tape and vinyl as the two candidates, index 0 is tape and index 1 is vinyl. If
        // vinyl is chosen its chances may lock the groove again, so its state is checked only when
        // tape wins. The draw counts are the same either way.
        const auto vinylChosen = pick.nextInt (2) == 1;
        if (! vinylChosen)
        {
            EXPECT_FALSE (f.lockedGroove.active) << c.what;
            EXPECT_EQ (f.tapeTransport.state, TapeState::stopping);
        }
        expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed,
                                 { { kStreamPick, 1 }, { kStreamTape, 2 }, { kStreamVinyl, 3 }, { kStreamClicks, 5 } },
                                 c.what);
    }
}

// Two or three candidates: one integer draw picks among them, in the order tape, CD, vinyl.
TEST (EventScheduler, ThePickStreamChoosesAmongTheCandidates)
{
    std::set<int> chosen;

    for (int seed = 0; seed < 40; ++seed)
    {
        SchedulerFixture f;
        f.hardEdges = true;
        seedRandomStreams (f.streams, seed);
        // The two jumps can be told apart by distance: the CD goes back 5120 samples and vinyl
        // 86400, so the exact comparison below matches for vinyl alone.
        const auto before = f.readHead.position;
        f.tick (combined ({ tapeOnly (1.0, 1.0, 0.0), cdOnly (1.0, 1.0), vinylOnly (1.0) }));

        juce::Random pick (randomStreamSeed (seed, kStreamPick));
        const auto index = pick.nextInt (3);
        chosen.insert (index);

        EXPECT_EQ (f.tapeTransport.state == TapeState::stopping, index == 0) << seed;
        EXPECT_EQ (f.cdEngine.state == CdState::loopStutter, index == 1) << seed;
        EXPECT_EQ (juce::exactlyEqual (f.readHead.position, before - 86400.0), index == 2) << seed;
        // The servo seek time is drawn only once the CD has won the pick, while vinyl takes its 3
        // draws and its click the 5 others even when it loses.
        expectStreamsAdvancedBy (f.streams, seed,
                                 { { kStreamPick, 1 }, { kStreamTape, 2 }, { kStreamCd, index == 1 ? 3 : 2 },
                                   { kStreamVinyl, 3 }, { kStreamClicks, 5 } },
                                 "three candidates");
    }

    EXPECT_EQ (chosen.size(), 3u);
}

// The CD glitch click draws from the click stream before any vinyl click of the same tick.
TEST (EventScheduler, TheGlitchClickDrawsBeforeTheVinylClick)
{
    for (int seed = 0; seed < 200; ++seed)
    {
        juce::Random cd (randomStreamSeed (seed, kStreamCd));
        cd.nextFloat();
        // Severity 0.5 contributes the 1.5. Seeds whose kind draw is no glitch are skipped; the
        // first one that fits is tested and ends the test.
        if ((int) juce::jlimit (0.0, 2.999, ((double) cd.nextFloat() - 0.5) * 1.5 + 1.5) != 1)
            continue;

        SchedulerFixture f;
        seedRandomStreams (f.streams, seed);
        f.tick (combined ({ cdOnly (1.0, 0.5), tapeOnly (1.0, 1.0, 0.0), vinylOnly (1.0) }));
        ASSERT_EQ (f.cdEngine.state, CdState::glitch);

        juce::Random clicks (randomStreamSeed (seed, kStreamClicks));
        const auto w = clicks.nextFloat();
        // Replaying the very first click draw proves the order: had the vinyl click drawn first, w
        // would belong to it and the level would differ. The draw spreads the level by up to 3 dB
        // either way, so w = 0.5 gives the plain 0.126 * 4 = 0.504 and w = 0 about 0.357.
        EXPECT_EQ (f.clickSynth.cdClickLevel, std::pow (10.0f, (2.0f * w - 1.0f) * 3.0f / 20.0f) * 0.126f * 4.0f);
        // The click stream moves by 1 for the glitch and 5 for the vinyl click. The glitch is no
        // candidate, so the single pick draw is between tape and vinyl.
        expectStreamsAdvancedBy (f.streams, seed, { { kStreamPick, 1 }, { kStreamTape, 2 }, { kStreamCd, 3 },
                                                    { kStreamVinyl, 3 }, { kStreamClicks, 6 } },
                                 "glitch and vinyl");
        return;
    }

    // Reached if none of the 200 seeds fits, so the test cannot pass without having checked
    // anything.
    FAIL() << "no seed gave a glitch";
}
