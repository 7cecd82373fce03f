#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "AllocationCounter.h"
#include "HostRender.h"
#include "StateShapes.h"
#include "StrictXml.h"
#include "TimeLimit.h"

// Saved states of every shape a damaged or hostile project may hold (tests/StateShapes.cpp),
// restored through the built bundle as a host opening a project restores them: each in time and
// memory in proportion to its size, none making a later restore slower, and whatever a restore
// keeps saved within the limit a restore applies and restored to the same values.
using namespace hosttest;

namespace
{
constexpr size_t smallState = 64 << 10;
constexpr size_t largeState = 1 << 20;
constexpr int caseTimeLimitSeconds = 600;

double secondsToRestore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stream)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (stateshapes::setComponentState (plugin, stream));
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

std::vector<juce::String> parameterTexts (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::String> texts;

    for (auto* parameter : plugin.getParameters())
        texts.push_back (parameter->getCurrentValueAsText());

    return texts;
}

// Through the host's whole record of the plug-in (the framework host's XML around the component's
// stream), so that the host's parameters follow the restore.
void restoreAsAHost (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stream)
{
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    const auto state = withComponentStream (current, stream);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock savedStream (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return componentStream (state);
}
} // namespace

// A restore of a state 16 times larger may take at most 64 times as long: linear with a margin of
// four, far below the square (256) that a reader walking the text again for each of its parts
// takes, and clear of what the caches add. Each time is the fastest of several runs; the large
// state runs again only while it is over the limit and not far over it. Below a tenth of a
// second a restore of the large state is fast whatever its ratio: the small one then takes so
// little (tens of microseconds) that the machine's own noise decides the ratio.
TEST (HostState, EveryShapeRestoresInTimeInProportionToItsSize)
{
    constexpr double growthLimit = 64.0;
    constexpr double fastEnough = 0.1;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& shape : stateshapes::all())
    {
        SCOPED_TRACE (shape.name);
        const TimeLimit limit (shape.name, caseTimeLimitSeconds);

        // Each run restores names that no run before it used, so that each pays for its names as
        // the first restore of a state would.
        auto variant = 0;
        const auto secondsFor = [&] (size_t size) { return secondsToRestore (*plugin, stateshapes::streamOf (shape, size, ++variant)); };
        auto smallSeconds = secondsFor (smallState);

        for (int run = 1; run < 5; ++run)
            smallSeconds = std::min (smallSeconds, secondsFor (smallState));

        const auto allowed = std::max (growthLimit * smallSeconds, fastEnough);
        auto largeSeconds = secondsFor (largeState);

        for (int run = 1; run < 3 && largeSeconds > allowed && largeSeconds < 10 * allowed; ++run)
            largeSeconds = std::min (largeSeconds, secondsFor (largeState));

        EXPECT_LE (largeSeconds, allowed) << "64 KiB: " << smallSeconds << " s, 1 MiB: " << largeSeconds << " s";
    }
}

// Everything a restore allocates, together, within a small multiple of the state's size: the
// framework's client keeps a copy of the stream, the plug-in builds its parameter tree. Arrays of
// one-byte elements took a value of sixteen bytes and more for each byte of the state.
TEST (HostState, EveryShapeRestoresInMemoryInProportionToItsSize)
{
    constexpr size_t memoryLimit = 4;
    constexpr size_t memoryAllowance = 1 << 20;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& shape : stateshapes::all())
    {
        SCOPED_TRACE (shape.name);
        const TimeLimit limit (shape.name, caseTimeLimitSeconds);
        const auto stream = stateshapes::streamOf (shape, largeState);

        AllocationCounter::clear();
        {
            const AllocationCounter::Guard counting;
            stateshapes::setComponentState (*plugin, stream);
        }

        EXPECT_LE (AllocationCounter::counted().bytes, memoryLimit * stream.getSize() + memoryAllowance);
    }
}

// States of names that no state before used, restored one after another into one instance and
// into four: the last ones take as long as the first ones. Names that a restore made names of
// the framework's string pool stayed there, and each new one moved all those after it, so that
// every restore took longer than the one before. The fastest of the first three is compared with
// the fastest of the last three.
TEST (HostState, RestoringStatesOfNewNamesNeverMakesLaterRestoresSlower)
{
    constexpr size_t stateSize = 256 << 10;
    constexpr int restores = 8;
    constexpr double slowdownLimit = 2.5;
    constexpr double fastEnough = 0.05;
    const char* const shapes[] = { "distinct-attribute-names", "distinct-attribute-names-of-children", "distinct-element-names",
                                   "unknown-parameter-entries", "record-distinct-property-names",
                                   "record-distinct-names-in-trees", "record-distinct-tree-types" };

    auto variant = 0;

    for (const auto instanceCount : { 1, 4 })
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (int i = 0; i < instanceCount; ++i)
        {
            instances.push_back (load());
            ASSERT_NE (instances.back(), nullptr);
        }

        for (const auto* name : shapes)
        {
            const auto what = juce::String (name) + " into " + juce::String (instanceCount) + " instance(s)";
            SCOPED_TRACE (what);
            const TimeLimit limit (what.toStdString(), caseTimeLimitSeconds);
            const auto* shape = stateshapes::find (name);
            ASSERT_NE (shape, nullptr);

            std::vector<double> seconds;

            for (int i = 0; i < restores; ++i)
                seconds.push_back (secondsToRestore (*instances[(size_t) (i % instanceCount)],
                                                     stateshapes::streamOf (*shape, stateSize, ++variant)));

            const auto first = *std::min_element (seconds.begin(), seconds.begin() + 3);
            const auto last = *std::min_element (seconds.end() - 3, seconds.end());
            EXPECT_LE (last, std::max (slowdownLimit * first, fastEnough)) << "first: " << first << " s, last: " << last << " s";
        }
    }
}

// Whatever a restore keeps of a hostile state (unknown attributes of the root among them, a name
// of a megabyte once), the next save fits the limit a restore applies, is well-formed XML and
// restores to the same values, and the save after that is the same.
TEST (HostState, WhatARestoreKeepsIsSavedWithinTheLimitAndRestoresToTheSameValues)
{
    constexpr size_t restoreLimit = 1 << 20;

    auto restored = load();
    auto again = load();
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (again, nullptr);

    for (const auto& shape : stateshapes::all())
    {
        for (const auto size : { smallState, largeState })
        {
            const auto what = juce::String (shape.name) + " at " + juce::String ((int) (size >> 10)) + " KiB";
            SCOPED_TRACE (what);
            const TimeLimit limit (what.toStdString(), caseTimeLimitSeconds);

            // Every state that is read carries the settings and the bypass, so nothing of the case
            // before stays; one that is refused leaves the instance as it was, which saves and
            // restores alike.
            restoreAsAHost (*restored, stateshapes::streamOf (shape, size));
            const auto saved = savedStream (*restored);
            const auto blockSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4) + 9;
            ASSERT_LE (blockSize, saved.getSize());
            EXPECT_LE (blockSize, restoreLimit);
            EXPECT_EQ (strictXmlProblem (static_cast<const char*> (saved.getData()) + 8, (int) blockSize - 9), "");

            restoreAsAHost (*again, saved);
            EXPECT_EQ (parameterTexts (*again), parameterTexts (*restored));
            EXPECT_EQ (savedStream (*again), saved);
        }
    }
}

namespace
{
// The client's private record written by hand: a tree of the given type whose properties the
// writer adds, then the given number of children (each an empty tree).
juce::MemoryBlock privateRecord (const char* type, const std::function<void (juce::MemoryOutputStream&, int&)>& writeProperties,
                                 int children = 0)
{
    juce::MemoryOutputStream properties;
    auto count = 0;
    writeProperties (properties, count);

    juce::MemoryOutputStream out;
    out.writeString (type);
    out.writeCompressedInt (count);
    out << properties;
    out.writeCompressedInt (children);

    for (int i = 0; i < children; ++i)
    {
        out.writeString ("t");
        out.writeCompressedInt (1);
        out.writeString ("Bypass");
        juce::var (true).writeToStream (out);
        out.writeCompressedInt (0);
    }

    return out.getMemoryBlock();
}

std::function<void (juce::MemoryOutputStream&, int&)> properties (std::initializer_list<std::pair<const char*, juce::var>> list)
{
    std::vector<std::pair<const char*, juce::var>> copy (list);
    return [copy] (juce::MemoryOutputStream& out, int& count)
    {
        for (const auto& [name, value] : copy)
        {
            out.writeString (name);
            value.writeToStream (out);
            ++count;
        }
    };
}

std::function<void (juce::MemoryOutputStream&, int&)> manyNamesThenBypass (int names, const juce::var& bypass)
{
    return [names, bypass] (juce::MemoryOutputStream& out, int& count)
    {
        for (int i = 0; i < names; ++i)
        {
            out.writeString ("p" + juce::String (i));
            out.writeCompressedInt (0);
        }

        out.writeString ("Bypass");
        bypass.writeToStream (out);
        count += names + 1;
    };
}
} // namespace

// The framework's client reads its bypass back from the bytes of its private record: the last
// "Bypass" among the tree's own properties counts, converted to bool as a var converts it,
// whatever else the record holds before or after it. (Read as a value tree, a record with more
// than 4,096 properties was refused whole, and its bypass went off.)
TEST (HostState, TheBypassComesFromTheLastBypassPropertyOfThePrivateRecord)
{
    juce::MemoryBlock binary ("bin", 3);

    struct Case
    {
        const char* what;
        juce::MemoryBlock record;
        bool bypassed;
    };

    const Case cases[] = {
        { "the client's own record, on", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", true } })), true },
        { "the client's own record, off", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", false } })), false },
        { "another type", privateRecord ("other", properties ({ { "Bypass", true } })), true },
        { "no type", privateRecord ("", properties ({ { "Bypass", true } })), false },
        { "5,000 names before it", privateRecord ("JUCEPrivateData", manyNamesThenBypass (5000, true)), true },
        { "on, then off", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", true }, { "Bypass", false } })), false },
        { "off, then on", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", false }, { "x", juce::Array<juce::var> { 1, 2 } }, { "Bypass", true } })), true },
        { "only in the children", privateRecord ("JUCEPrivateData", properties ({ { "x", 1 } }), 3), false },
        { "1", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", 1 } })), true },
        { "0", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", 0 } })), false },
        { "a 64-bit number", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", (juce::int64) 1 << 40 } })), true },
        { "0.5", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", 0.5 } })), true },
        { "the text \"yes\"", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", "yes" } })), true },
        { "the text \"true\"", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", " TRUE " } })), true },
        { "the text \"off\"", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", "off" } })), false },
        { "an empty array", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", juce::Array<juce::var>() } })), true },
        { "binary data", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", binary } })), false },
        { "nothing", privateRecord ("JUCEPrivateData", properties ({ { "Bypass", juce::var() } })), false },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin->getBypassParameter()->setValueNotifyingHost (c.bypassed ? 0.0f : 1.0f);
        restoreAsAHost (*plugin, stateshapes::componentStream (stateshapes::blockOf (stateshapes::plainStateXml()), c.record));
        EXPECT_EQ (plugin->getBypassParameter()->getValue(), c.bypassed ? 1.0f : 0.0f);
        EXPECT_EQ (findParameter (*plugin, "Mix")->getCurrentValueAsText(), findParameter (*plugin, "Mix")->getText (0.12f, 16));
    }
}
