#include <gtest/gtest.h>

#include "engine/EventScheduler.h"

namespace
{
// The stages a tick drives, prepared at 48 kHz with a second of input written.
struct SchedulerFixture
{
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
        for (int i = 0; i < 48000; ++i)
            history.write (0.0f, 0.0f);
        readHead.position = (double) history.newestPosition();
        seedRandomStreams (streams, seed);
    }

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
    double currentSpeed = 1.0;
    bool hardEdges = false;
    static constexpr int seed = 4711;
};

// How far each stream moved since seeding: the stream must give the same next outputs as a
// reference generator seeded alike and advanced by exactly the expected number of draws.
struct Advance
{
    int stream;
    int draws;
};

void expectStreamsAdvancedBy (const RandomStreams& streams, int seed, std::initializer_list<Advance> advances,
                              const char* what)
{
    for (int index = 0; index < kNumRandomStreams; ++index)
    {
        int expected = 0;
        for (const auto& advance : advances)
            if (advance.stream == index)
                expected = advance.draws;

        juce::Random reference (randomStreamSeed (seed, index));
        for (int i = 0; i < expected; ++i)
            reference.nextInt();

        auto actual = streams[(size_t) index];
        EXPECT_EQ (actual.nextInt(), reference.nextInt()) << what << ": stream " << index << " expected "
                                                          << expected << " draws";
        EXPECT_EQ (actual.nextInt(), reference.nextInt()) << what << ": stream " << index;
    }
}

SchedulerSettings nothingEnabled()
{
    return {};
}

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

TEST (EventScheduler, EachPathTakesItsFixedDrawsFromItsOwnStream)
{
    struct Case
    {
        const char* what;
        SchedulerSettings settings;
        std::initializer_list<Advance> advances;
    };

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
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.tick (c.settings);
        expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, c.advances, c.what);
    }
}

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
        const auto expected = kTapeSpeedTable[1 + reference.nextInt (4)];

        EXPECT_EQ (f.tapeTransport.targetSpeed, expected) << seed;
        EXPECT_EQ (f.tapeTransport.state, TapeState::changingSpeed);
        EXPECT_EQ (f.tapeTransport.speedStep, (expected - 1.0) / 7200);
        targets.insert (expected);
    }

    EXPECT_EQ (targets, (std::set<double> { 0.5, 0.67, 1.5, 2.0 }));
}

TEST (EventScheduler, ATransportEventEndsAtTheNextTickThatDoesNotChooseIt)
{
    struct Case { const char* what; SchedulerSettings second; TapeState after; };
    const Case cases[] = {
        { "tape misses", tapeOnly (0.0, 1.0, 0.0), TapeState::returning },
        { "tape switched off", nothingEnabled(), TapeState::returning },
        { "only a dropout drawn", tapeOnly (1.0, 0.0, 1.0), TapeState::stopping },
        { "tape chosen again", tapeOnly (1.0, 1.0, 0.0), TapeState::stopping },
    };

    for (const auto& c : cases)
    {
        SchedulerFixture f;
        f.tick (tapeOnly (1.0, 1.0, 0.0));
        ASSERT_EQ (f.tapeTransport.state, TapeState::stopping);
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

TEST (EventScheduler, ADropoutOrRotHitWhileOneRunsTakesItsDrawsAndStartsNothing)
{
    SchedulerFixture f;
    f.tick (tapeOnly (1.0, 0.0, 1.0));
    ASSERT_TRUE (f.tapeDropout.isRunning());
    f.tapeDropout.counter = 5;
    const auto length = f.tapeDropout.length;
    f.tick (tapeOnly (1.0, 0.0, 1.0));
    EXPECT_EQ (f.tapeDropout.counter, 5);
    EXPECT_EQ (f.tapeDropout.length, length);

    f.tick (rotOnly (1.0, 0.0, 0.0));
    ASSERT_TRUE (f.rotEngine.isRunning());
    f.rotEngine.counter = 7;
    const auto rotLength = f.rotEngine.length;
    f.tick (rotOnly (1.0, 1.0, 0.0));
    EXPECT_EQ (f.rotEngine.counter, 7);
    EXPECT_EQ (f.rotEngine.length, rotLength);
    EXPECT_EQ (f.rotEngine.kind, RotKind::bitFlip);

    expectStreamsAdvancedBy (f.streams, SchedulerFixture::seed, { { kStreamTape, 10 }, { kStreamRot, 8 } },
                             "two dropouts and two rot hits");
}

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
            for (int i = 0; i < 3; ++i)
                reference.nextFloat();
            const auto draw = reference.nextDouble();
            const auto range = RotEngine::lengthRange (c.kind);

            EXPECT_EQ (f.rotEngine.kind, c.kind) << c.what;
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
    const auto hitDraw = reference.nextFloat();
    h.tick (rotOnly ((double) hitDraw, 0.0, 0.0));
    EXPECT_FALSE (h.rotEngine.isRunning());
    h.rotEngine.reset();
    seedRandomStreams (h.streams, SchedulerFixture::seed);
    h.tick (rotOnly ((double) std::nextafter (hitDraw, 2.0f), 0.0, 0.0));
    EXPECT_TRUE (h.rotEngine.isRunning());
}
