/*
 * Keeps the latest stereo samples in a ring and reads them back at fractional positions by
 * four-point cubic interpolation. tapsFor turns a position into ring slots and a fraction, and
 * interpolate applies them to one channel. Even a const read moves the cached position and slot,
 * so reads must not overlap between threads. prepare must come before any write or read, since
 * slots are taken modulo the length.
 */
#include "HistoryBuffer.h"

#include "SampleRateLimit.h"

void HistoryBuffer::prepare (double sampleRate)
{
    // Bounded by the highest rate the engine runs at, so that no rate can overflow the length.
    const auto tenSeconds = 10.0 * juce::jlimit (0.0, SampleRateLimit::highest, sampleRate > 0.0 ? sampleRate : 0.0);
    // A zero, negative or NaN rate counts as 0 above, and the added 1 still leaves a length of 1.
    length = 1 + (int) tenSeconds;
    buffer.setSize (2, length, false, true, true);
    clear();
}

void HistoryBuffer::release()
{
    buffer.setSize (0, 0);
    length = 0;
    writeIndex = 0;
    totalWritten = 0;
}

void HistoryBuffer::clear() noexcept
{
    buffer.clear();
    writeIndex = 0;
    totalWritten = 0;
    // Position 0 is slot 0 at any length; a pair kept from a former length would misplace the
    // following reads.
    lastReadPosition = 0;
    lastReadSlot = 0;
}

int HistoryBuffer::nearbySlotOf (juce::int64 position) const noexcept
{
    const auto distance = position - lastReadPosition;
    int slot;

    if (distance >= 0 && distance < length)
    {
        // Less than one length away, a single wrap is enough: with length 10, slot 8 and distance
        // 5, 13 becomes 3.
        slot = lastReadSlot + (int) distance;
        if (slot >= length)
            slot -= length;
    }
    else if (distance < 0 && distance > -length)
    {
        slot = lastReadSlot + (int) distance;
        if (slot < 0)
            slot += length;
    }
    else
    {
        slot = slotOf (position);
    }

    lastReadPosition = position;
    lastReadSlot = slot;
    return slot;
}

HistoryBuffer::CubicTaps HistoryBuffer::tapsFor (double position) const noexcept
{
    // Rounding down keeps the fraction in 0 to 1 for negative positions too: -0.25 gives index -1
    // and fraction 0.75.
    const auto floorPosition = std::floor (position);
    const auto index = (juce::int64) floorPosition;
    const auto frac = position - floorPosition;
    CubicTaps taps {};

    // The centre sample's slot from the last read's; the neighbours wrap by comparison.
    taps.s0 = nearbySlotOf (index);
    taps.integral = frac <= 0.0;

    if (taps.integral)
        return taps;

    taps.sm1 = taps.s0 == 0 ? length - 1 : taps.s0 - 1;
    const auto newest = totalWritten - 1;

    if (index + 2 <= newest)
    {
        taps.s1 = taps.s0 + 1 == length ? 0 : taps.s0 + 1;
        taps.s2 = taps.s1 + 1 == length ? 0 : taps.s1 + 1;
    }
    else
    {
        // Near the newest sample the later neighbours repeat it, as the slots beyond don't hold
        // newer input. With newest 100, position 99.5 uses sample 100 for both.
        taps.s1 = slotOf (std::min (index + 1, newest));
        taps.s2 = slotOf (std::min (index + 2, newest));
    }

    taps.t = (float) frac;
    return taps;
}

bool HistoryBuffer::readsAlike (double low, double high) noexcept
{
    const auto floorLow = std::floor (low), floorHigh = std::floor (high);
    const auto fracLow = low - floorLow, fracHigh = high - floorHigh;

    // The fraction's float, not only its double, must agree, and so must the integral case: a
    // fraction too small for a float still reads through the interpolation, not the one sample.
    return juce::exactlyEqual (floorLow, floorHigh) && juce::exactlyEqual ((float) fracLow, (float) fracHigh)
        && (fracLow <= 0.0) == (fracHigh <= 0.0);
}

float HistoryBuffer::interpolate (const float* samples, const CubicTaps& taps) noexcept
{
    const float y0 = samples[taps.s0];

    if (taps.integral)
        return y0;

    const float ym1 = samples[taps.sm1];
    const float y1 = samples[taps.s1];
    const float y2 = samples[taps.s2];
    const auto t = taps.t;

    const float a1 = 0.5f * (y1 - ym1);
    const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    // At t = 0 this gives y0 and towards t = 1 it approaches y1, so neighbouring spans join
    // without a step.
    return ((a3 * t + a2) * t + a1) * t + y0;
}

float HistoryBuffer::readCubic (int channel, double position) const noexcept
{
    return interpolate (buffer.getReadPointer (channel), tapsFor (position));
}

void HistoryBuffer::readCubicStereo (double position, float& left, float& right) const noexcept
{
    const auto taps = tapsFor (position);
    left = interpolate (buffer.getReadPointer (0), taps);
    right = interpolate (buffer.getReadPointer (1), taps);
}
