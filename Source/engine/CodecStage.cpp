#include "CodecStage.h"

void CodecStage::prepare (double newSampleRate, int latencySamples)
{
    sampleRate = newSampleRate;
    delaySamples = std::max (1, latencySamples);
    dryDelay.setSize (2, delaySamples, false, true, true);
    reset();
}

void CodecStage::reset() noexcept
{
    dryDelay.clear();
    dryIndex = 0;
}

void CodecStage::loadDryDelay (const juce::AudioBuffer<float>& ring, int startIndex) noexcept
{
    const auto n = delaySamples;

    if (ring.getNumSamples() != n || ring.getNumChannels() < 2 || dryDelay.getNumSamples() != n)
        return;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* source = ring.getReadPointer (channel);
        auto* destination = dryDelay.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
            destination[(dryIndex + i) % n] = source[(startIndex + i) % n];
    }
}
