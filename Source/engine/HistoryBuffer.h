#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Ten seconds of stereo input. Positions are absolute sample counts since the last clear, so a
// read head can lag, loop and jump without caring where the ring currently wraps.
class HistoryBuffer
{
public:
    void prepare (double sampleRate);
    void clear() noexcept;

    // Frees the samples; the history is unsized (not prepared) until the next prepare.
    void release();
    bool isPrepared() const noexcept { return length > 0; }

    void write (float left, float right) noexcept
    {
        buffer.setSample (0, writeIndex, left);
        buffer.setSample (1, writeIndex, right);
        if (++writeIndex == length)
            writeIndex = 0;
        ++totalWritten;
    }

    // Catmull-Rom read; an integral position returns the stored sample exactly, and the later
    // neighbours never reach past the newest sample.
    float readCubic (int channel, double position) const noexcept;

    // Both channels at once: the same results as two readCubic calls, with the slots found once.
    void readCubicStereo (double position, float& left, float& right) const noexcept;

    // Whether every position from low to high (low <= high) reads the same taps: the same whole
    // sample and the same fraction as a float, so the same result.
    static bool readsAlike (double low, double high) noexcept;

    // The stored sample at an absolute position (wrapping like the ring does).
    float sampleAt (int channel, juce::int64 position) const noexcept
    {
        return buffer.getSample (channel, slotOf (position));
    }

    juce::int64 newestPosition() const noexcept { return totalWritten - 1; }

    juce::AudioBuffer<float> buffer;
    int length = 0;
    int writeIndex = 0;
    juce::int64 totalWritten = 0;

private:
    struct CubicTaps
    {
        int sm1, s0, s1, s2;
        float t;
        bool integral;
    };

    CubicTaps tapsFor (double position) const noexcept;
    static float interpolate (const float* samples, const CubicTaps& taps) noexcept;

    int slotOf (juce::int64 position) const noexcept
    {
        const auto slot = position % length;
        return (int) (slot < 0 ? slot + length : slot);
    }

    int nearbySlotOf (juce::int64 position) const noexcept;

    // The last position a read found its slot for: heads move about a sample per read, so the
    // next slot follows from it without a 64-bit division.
    mutable juce::int64 lastReadPosition = 0;
    mutable int lastReadSlot = 0;
};
