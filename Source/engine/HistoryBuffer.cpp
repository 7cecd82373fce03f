#include "HistoryBuffer.h"

void HistoryBuffer::prepare (double sampleRate)
{
    length = 1 + (int) (10.0 * sampleRate);
    buffer.setSize (2, length, false, true, true);
    clear();
}

void HistoryBuffer::clear() noexcept
{
    buffer.clear();
    writeIndex = 0;
    totalWritten = 0;
}

float HistoryBuffer::readCubic (int channel, double position) const noexcept
{
    const auto floorPosition = std::floor (position);
    const auto index = (juce::int64) floorPosition;
    const auto* samples = buffer.getReadPointer (channel);

    // One modulo for the centre sample; the neighbours wrap by comparison.
    const int s0 = slotOf (index);
    const float y0 = samples[s0];
    const auto frac = position - floorPosition;

    if (frac <= 0.0)
        return y0;

    const int sm1 = s0 == 0 ? length - 1 : s0 - 1;
    const auto newest = totalWritten - 1;
    int s1, s2;

    if (index + 2 <= newest)
    {
        s1 = s0 + 1 == length ? 0 : s0 + 1;
        s2 = s1 + 1 == length ? 0 : s1 + 1;
    }
    else
    {
        s1 = slotOf (std::min (index + 1, newest));
        s2 = slotOf (std::min (index + 2, newest));
    }

    const float ym1 = samples[sm1];
    const float y1 = samples[s1];
    const float y2 = samples[s2];
    const auto t = (float) frac;

    const float a1 = 0.5f * (y1 - ym1);
    const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return ((a3 * t + a2) * t + a1) * t + y0;
}
