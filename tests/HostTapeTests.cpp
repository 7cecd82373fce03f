#include <gtest/gtest.h>

#include "HostRender.h"

using namespace hosttest;

namespace
{
double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return std::sqrt (sum / count);
}
} // namespace

TEST (HostTape, WithoutWowHissOrEventsTheOutputIsTheDelayedInput)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    const auto input = noise (30000);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*plugin, input, { 512 }), 960), 0);
}

// The hiss is unit-variance white noise through a 60 Hz low cut and a 3500 Hz one-pole split
// (full band below, 0.35 above), scaled by 0.0064820847. Summing the squared impulse response of
// that filter at 48 kHz gives an energy of 0.378003, so the level at full hiss is
// sqrt(0.378003) * 0.0064820847 = 0.0039853 RMS per channel.
TEST (HostTape, FullHissOnSilenceLaysTheExpectedNoiseBed)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    set (*plugin, "Tape Hiss", "100");
    const auto output = render (*plugin, silence (48000 * 6), { 512 });
    constexpr double expected = 0.0039853;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (rms (output, channel, 48000, 48000 * 5), expected, expected * 0.02) << channel;

    // Left and right are independent noise.
    double correlation = 0.0;
    for (int i = 48000; i < 48000 * 6; ++i)
        correlation += (double) output.getSample (0, i) * output.getSample (1, i);
    EXPECT_LT (std::abs (correlation / (48000 * 5)) / (expected * expected), 0.05);
}

// Full wow moves the read speed by the three oscillators' summed deviation: up to 1 % + 0.5 % +
// 0.5 % at full amplitude, at least half that. On a 1 kHz sine the pitch wanders by a few hertz
// to twenty, around 1 kHz on average.
TEST (HostTape, FullWowMakesTheSinePitchWander)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    set (*plugin, "Tape Wow/Flutter", "100");

    constexpr int seconds = 12;
    const auto output = render (*plugin, sine (1000.0, 48000 * seconds), { 512 });
    const auto crossings = upwardCrossings (output, 48000 * 4); // the depth takes 3 s to reach full
    ASSERT_GT (crossings.size(), 7000u);

    double maxDeviation = 0.0;
    const double averageFrequency = (double) (crossings.size() - 1) * 48000.0 / (crossings.back() - crossings.front());
    for (size_t i = 10; i < crossings.size(); i += 10)
    {
        const auto frequency = 10.0 * 48000.0 / (crossings[i] - crossings[i - 10]);
        maxDeviation = std::max (maxDeviation, std::abs (frequency - 1000.0));
    }

    EXPECT_GT (maxDeviation, 5.0);
    EXPECT_LT (maxDeviation, 25.0);
    EXPECT_NEAR (averageFrequency, 1000.0, 1.0);
}
