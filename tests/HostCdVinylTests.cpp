#include <gtest/gtest.h>

#include "HostRender.h"

#include <iostream>

using namespace hosttest;

namespace
{
constexpr int latency = 960;
} // namespace

TEST (HostCdVinyl, WithTheirLevelsAtZeroAndNoEventsTheOutputIsTheDelayedInput)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    for (auto* name : { "Vinyl Wear", "Vinyl Warp", "Vinyl Pop" })
        set (*plugin, name, "0");

    const auto input = noise (48000);
    EXPECT_EQ (mismatchesAgainstDelayedInput (input, render (*plugin, input, { 512, 100, 37 }), latency), 0);
}

// Full wear on silence lays one mono bed on both channels; switching vinyl off fades it to
// exact silence within 30 ms (1440 samples), which reaches the output L samples later.
TEST (HostCdVinyl, FullWearLaysAMonoBedThatVinylOffFadesToExactSilence)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    set (*plugin, "Vinyl Wear", "100");

    constexpr int blockSize = 480;
    constexpr int switchBlock = 200;
    constexpr int switchSample = switchBlock * blockSize;
    const auto output = render (*plugin, silence (switchSample + 48000), { blockSize }, [&] (int block)
    {
        if (block == switchBlock)
            set (*plugin, "Vinyl Enable", "Off");
    });

    double power = 0.0;
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        ASSERT_EQ (output.getSample (0, i), output.getSample (1, i)) << i;
        if (i >= 48000 && i < switchSample)
            power += (double) output.getSample (0, i) * output.getSample (0, i);
    }
    const auto rms = std::sqrt (power / (switchSample - 48000));
    std::cout << "[ measured ] vinyl bed at full wear: " << juce::Decibels::gainToDecibels (rms) << " dBFS RMS\n";
    EXPECT_GT (rms, 1e-4);

    int lastSounding = -1;
    for (int i = 0; i < output.getNumSamples(); ++i)
        if (! juce::exactlyEqual (output.getSample (0, i), 0.0f))
            lastSounding = i;
    EXPECT_GE (lastSounding, switchSample + latency + 1000);
    EXPECT_LT (lastSounding, switchSample + latency + 1440);
}

// Full warp moves the read point by up to 165 samples once per revolution (1.8 s at 33 1/3):
// after the 3 s depth glide the pitch of a 1 kHz sine swings by about +-0.6 %.
TEST (HostCdVinyl, FullWarpSwingsThePitchOncePerRevolution)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    withoutEvents (*plugin);
    set (*plugin, "Vinyl Warp", "100");

    const auto output = render (*plugin, sine (1000.0, 48000 * 11), { 512 });
    const auto crossings = upwardCrossings (output, 48000 * 3 + latency + 4800);
    ASSERT_GT (crossings.size(), 7000u);

    // Per-cycle frequency, then smoothed over five cycles.
    std::vector<double> frequency, times;
    for (size_t i = 5; i < crossings.size(); ++i)
    {
        frequency.push_back (5.0 * 48000.0 / (crossings[i] - crossings[i - 5]));
        times.push_back (0.5 * (crossings[i] + crossings[i - 5]));
    }

    const auto [low, high] = std::minmax_element (frequency.begin(), frequency.end());
    const auto swingUp = (*high / 1000.0 - 1.0) * 100.0;
    const auto swingDown = (1.0 - *low / 1000.0) * 100.0;

    // The pitch rises through 1 kHz once per revolution.
    std::vector<double> rises;
    for (size_t i = 1; i < frequency.size(); ++i)
        if (frequency[i - 1] < 1000.0 && frequency[i] >= 1000.0 && (rises.empty() || times[i] - rises.back() > 24000.0))
            rises.push_back (times[i]);
    ASSERT_GE (rises.size(), 3u);
    const auto revolution = (rises.back() - rises.front()) / (double) (rises.size() - 1);

    std::cout << "[ measured ] warp 100 %: pitch +" << swingUp << " % / -" << swingDown << " %, cycle every "
              << revolution << " samples\n";
    EXPECT_NEAR (swingUp, 0.6, 0.05);
    EXPECT_NEAR (swingDown, 0.6, 0.05);
    EXPECT_NEAR (revolution, 86400.0, 200.0);
}
