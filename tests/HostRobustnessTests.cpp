#include <gtest/gtest.h>

#include "HostRender.h"

using namespace hosttest;

namespace
{
// Every family on, each stage at a setting where it works hard: events at every clock tick of a
// fast free clock, the packet stage losing and filling in with comfort noise, the codec, the line
// noise and both crushers.
void everyFamilyOn (juce::AudioPluginInstance& plugin, const char* codecMode)
{
    const std::pair<const char*, const char*> settings[] = {
        { "Clock Mode", "Free" }, { "Clock Rate", "8" }, { "Tape Enable", "On" }, { "Tape Probability", "100" },
        { "Tape-Stop Share", "40" }, { "Tape Dropout Share", "50" }, { "Tape Wow/Flutter", "100" },
        { "Tape Hiss", "100" }, { "CD Enable", "On" }, { "CD Probability", "100" }, { "CD Severity", "0.9" },
        { "Vinyl Enable", "On" }, { "Vinyl Probability", "100" }, { "Vinyl Wear", "100" }, { "Vinyl Warp", "100" },
        { "Rot Enable", "On" }, { "Rot Probability", "100" }, { "Rot Garble Share", "50" },
        { "Packet Enable", "On" }, { "Packet Loss", "60" }, { "Concealment", "Substitute" },
        { "Comfort Noise", "100" }, { "Codec Enable", "On" }, { "Codec Mode", codecMode }, { "Line Noise", "100" },
        { "Crush Enable", "On" }, { "Crush Bits", "8" }, { "Crush Rate", "8000" }, { "Crush Jitter", "50" },
        { "Crush Dither", "1" }, { "Crush Env Amount", "-50" },
    };

    for (const auto& [name, text] : settings)
        set (plugin, name, text);
}

std::unique_ptr<juce::AudioPluginInstance> loadWithEveryFamily (double sampleRate, const char* codecMode)
{
    auto plugin = load (sampleRate, 256);
    if (plugin != nullptr)
        everyFamilyOn (*plugin, codecMode);
    return plugin;
}

struct Levels
{
    bool finite = true;
    float peak = 0.0f;
};

Levels levelsOf (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (channel, i);
            levels.finite = levels.finite && std::isfinite (x);
            if (std::isfinite (x))
                levels.peak = std::max (levels.peak, std::abs (x));
        }
    return levels;
}

// Stereo noise at full scale: uniform on [-1, 1).
juce::AudioBuffer<float> noiseAt (int numSamples, int seed = 11) { return noise (numSamples, seed); }

constexpr int latencyAtHighestRate = 15360; // 20 ms at 768 kHz
} // namespace

// A host's generic editor turns the text "nan" into a value through the plug-in, and faulty
// automation may send NaN itself, to the processor and to the controller. With every family on,
// no parameter takes it: the text means the default, a NaN value leaves the parameter as it was
// (and the host is told so), the output stays finite and the saved state holds only numbers.
TEST (HostRobustness, NanFromTheHostNeverReachesAParameterTheStateOrTheOutput)
{
    enum class Door { text, value };
    const auto parameterCount = [] { auto plugin = load(); return plugin != nullptr ? plugin->getParameters().size() : 0; }();
    ASSERT_EQ (parameterCount, 46); // and the framework's bypass

    for (int index = 0; index < parameterCount; ++index)
        for (const auto door : { Door::text, Door::value })
        {
            auto plugin = loadWithEveryFamily (48000.0, "GSM");
            ASSERT_NE (plugin, nullptr);
            auto& parameter = *plugin->getParameters()[index];
            SCOPED_TRACE (parameter.getName (64));
            SCOPED_TRACE (door == Door::text ? "text \"nan\"" : "NaN value");
            const auto before = parameter.getValue();

            if (door == Door::text)
            {
                const auto fromText = parameter.getValueForText ("nan");
                EXPECT_TRUE (std::isfinite (fromText));
                parameter.setValueNotifyingHost (fromText);
            }
            else
            {
                // The controller hears of the value on the host's next timer, the processor with
                // the next block.
                parameter.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            }

            EXPECT_TRUE (levelsOf (render (*plugin, noiseAt (9600), { 256 })).finite);
            EXPECT_TRUE (std::isfinite (parameter.getValue()));

            if (door == Door::value)
            {
                EXPECT_EQ (parameter.getValue(), before);
            }

            juce::MemoryBlock hostState;
            plugin->getStateInformation (hostState);
            const auto stream = componentStream (hostState);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (stream.getData(), (int) stream.getSize());
            ASSERT_NE (xml, nullptr);

            for (const auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
                EXPECT_TRUE (std::isfinite (entry->getStringAttribute ("value").getDoubleValue())
                             && entry->getStringAttribute ("value").containsOnly ("-0123456789.e"))
                    << entry->getStringAttribute ("id") << " = " << entry->getStringAttribute ("value");
        }
}

// Finite samples far beyond full scale (their squares overflow a float) reach no stage as such:
// everything stays finite while they pass, and a reset leaves the instance exactly as a fresh one.
TEST (HostRobustness, HugeFiniteInputLeavesEveryStageFiniteAndResetGivesAFreshInstance)
{
    struct Case { const char* what; float value; };
    const Case cases[] = { { "1e19", 1.0e19f }, { "2e19", 2.0e19f }, { "3e38", 3.0e38f }, { "largest float", std::numeric_limits<float>::max() } };

    for (const auto* mode : { "GSM", "Mu-law" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (mode);
            SCOPED_TRACE (c.what);
            auto plugin = loadWithEveryFamily (48000.0, mode);
            ASSERT_NE (plugin, nullptr);

            // One block carrying the hostile samples in both signs, then two seconds of music.
            auto input = noiseAt (48000 * 2 + 256);
            for (int i = 0; i < 256; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    input.setSample (channel, i, (i + channel) % 3 == 0 ? c.value : (i % 3 == 1 ? -c.value : 0.25f));

            const auto heard = levelsOf (render (*plugin, input, { 256 }));
            EXPECT_TRUE (heard.finite);

            // Both reset, so that both start from the same settings rather than ramping from
            // the defaults the fresh one was activated with.
            plugin->reset();
            auto fresh = loadWithEveryFamily (48000.0, mode);
            ASSERT_NE (fresh, nullptr);
            fresh->reset();
            const auto music = noiseAt (48000, 23);
            const auto afterReset = render (*plugin, music, { 256 });
            const auto expected = render (*fresh, music, { 256 });
            EXPECT_TRUE (levelsOf (afterReset).finite);
            EXPECT_EQ (firstDifference (afterReset, expected), -1);
        }
}

// Every filter of every stage stays stable with everything on, at the lowest rates (where the
// telephone band's 3.4 kHz corner would pass the Nyquist frequency) and at the highest.
TEST (HostRobustness, EveryFamilyStaysFiniteAndBoundedFromFourKilohertzTo768)
{
    for (const double rate : { 4000.0, 6000.0, 8000.0, 768000.0 })
        for (const auto* mode : { "GSM", "Mu-law" })
        {
            SCOPED_TRACE (mode);
            SCOPED_TRACE (rate);
            auto plugin = loadWithEveryFamily (rate, mode);
            ASSERT_NE (plugin, nullptr);
            EXPECT_EQ (plugin->getLatencySamples(), (int) std::ceil (0.02 * rate));

            const auto seconds = rate > 100000.0 ? 1.0 : 3.0;
            const auto levels = levelsOf (render (*plugin, noiseAt ((int) (rate * seconds)), { 256, 17, 100 }));
            EXPECT_TRUE (levels.finite);
            EXPECT_LT (levels.peak, 8.0f);
            EXPECT_GT (levels.peak, 0.01f);
        }
}

// Above 768 kHz the engine does not run: the input passes unchanged, delayed by the latency it
// reports (its 20 ms at 768 kHz), whatever the settings. The same instance prepared again at an
// ordinary rate processes as usual.
TEST (HostRobustness, RatesAbove768KilohertzPassTheInputThroughDelayedByTheReportedLatency)
{
    for (const double rate : { 768001.0, 1.0e6, 2.2e8, 1.0e12 })
    {
        SCOPED_TRACE (rate);
        auto plugin = loadWithEveryFamily (rate, "GSM");
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getLatencySamples(), latencyAtHighestRate);

        auto input = noiseAt (latencyAtHighestRate * 3);
        input.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        input.setSample (1, 200, 3.0e38f);
        const auto output = render (*plugin, input, { 256, 100 });
        input.setSample (0, 100, 0.0f);
        input.setSample (1, 200, 1.0e4f);
        EXPECT_EQ (mismatchesAgainstDelayedInput (input, output, latencyAtHighestRate), 0);

        plugin->prepareToPlay (48000.0, 256);
        EXPECT_EQ (plugin->getLatencySamples(), 960);
        const auto processed = render (*plugin, noiseAt (48000), { 256 });
        EXPECT_GT (mismatchesAgainstDelayedInput (noiseAt (48000), processed, 960), 0);
    }
}

// A host may ask the plug-in for the text of any value, NaN from faulty automation included: it
// gets the text of the value the parameter keeps, on every kind of parameter, and a value beyond
// 0..1 reads as the nearer end.
TEST (HostRobustness, TheTextOfANanValueIsTheTextOfTheValueTheParameterKeeps)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    for (auto* parameter : plugin->getParameters())
    {
        SCOPED_TRACE (parameter->getName (64));
        // Away from both ends and from the default, so that no answer is right by chance.
        const auto kept = parameter->getDefaultValue() > 0.5f ? 0.3f : 0.7f;
        parameter->setValueNotifyingHost (kept);
        const auto keptText = parameter->getText (parameter->getValue(), 128);
        EXPECT_EQ (parameter->getText (nan, 128), keptText);
        EXPECT_EQ (parameter->getText (-nan, 128), keptText);
        EXPECT_EQ (parameter->getCurrentValueAsText(), keptText);
        EXPECT_EQ (parameter->getText (2.0f, 128), parameter->getText (1.0f, 128));
        EXPECT_EQ (parameter->getText (infinity, 128), parameter->getText (1.0f, 128));
        EXPECT_EQ (parameter->getText (-1.0f, 128), parameter->getText (0.0f, 128));
        EXPECT_EQ (parameter->getText (-infinity, 128), parameter->getText (0.0f, 128));
        EXPECT_FALSE (keptText.containsIgnoreCase ("nan")) << keptText;
    }
}

// The texts a host's generic editor sends reach the plug-in's own reading through the bundle: a
// choice's or a switch's text that names nothing means the default, names match in any case and
// with spaces around, and numbers are read as numbers (a switch is on above 0.5; Seed honours an
// exponent and stops at the nearer end of its range).
TEST (HostRobustness, TextsFromTheHostMeanTheDefaultUnlessTheyNameAValue)
{
    struct Case { const char* name; const char* text; const char* reads; };
    const Case cases[] = {
        { "Clock Division", "", "1/8" },    { "Clock Division", "NaN Hz", "1/8" }, { "Concealment", "nan", "Decay" },
        { "Concealment", "REPEAT", "Repeat" }, { "Codec Mode", "gsm", "GSM" },  { "Tape Enable", "", "On" },
        { "Hard Edges", "On ", "On" },      { "Tape Enable", "-1", "Off" },      { "Tape Enable", "1e-400", "Off" },
        { "Hard Edges", ".5e1", "On" },     { "Seed", "5e3", "5000" },           { "Seed", "1e999", "9999" },
        { "Seed", "2147483648", "9999" },   { "Seed", "-7", "0" },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " \"" + c.text + "\"");
        auto* parameter = findParameter (*plugin, c.name);
        ASSERT_NE (parameter, nullptr);
        const auto value = parameter->getValueForText (c.text);
        EXPECT_EQ (parameter->getText (value, 128), c.reads);
    }
}
