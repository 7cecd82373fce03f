#pragma once

#include "ReadHead.h"
#include "VinylWarp.h"
#include "WowFlutter.h"

#include <vector>

//==============================================================================
/**
    The read offset of wow, flutter and warp over a slice, run ahead of the loop that reads.

    The generators run with approximate cosines and keep, per sample, the offset and a margin
    within which the offset from libm's cosines lies. A read whose whole sample and fraction are
    the same across that margin reads what libm's offset would read; any other read gets libm's
    offset itself, from copies of the generators that replay the slice from where it started.
*/
class PitchModulation
{
public:
    void setSize (int maximumBlockSize);

    /** Keeps the generators' state at the start of a slice, for replays. */
    void startSlice (const WowFlutter& wowFlutter, const VinylWarp& vinylWarp, const RandomStream& wowStream) noexcept;

    /** Keeps sample i's estimates from the two generators: their sum and their margins' sum. The
        sum's own rounding is far inside the factor of four each margin holds. */
    void set (size_t i, libmFastPath::Estimate wow, libmFastPath::Estimate warp) noexcept
    {
        if (resting)
            return;

        offsets[i] = wow.value + warp.value;
        margins[i] = wow.margin + warp.margin;
    }

    /** The offset at sample t of the slice for a read by this head: the same read as with libm's
        cosines. Called with t rising through the slice. */
    double offsetFor (int t, const ReadHead& readHead) noexcept
    {
        if (resting)
            return 0.0;

        const auto i = (size_t) t;
        return readHead.readsAlike (offsets[i], margins[i]) ? offsets[i] : exactOffset (t);
    }

    /** The offset at sample t with libm's cosines, replayed; t must rise through the slice. */
    double exactOffset (int t) noexcept;

    /** The kept estimate of sample t and its margin. */
    libmFastPath::Estimate estimate (int t) const noexcept { return { offsets[(size_t) t], margins[(size_t) t] }; }

private:
    std::vector<double> offsets, margins;
    WowFlutter replayWow;
    VinylWarp replayWarp;
    RandomStream replayStream;
    int replayed = 0;   // the replay copies stand before this sample of the slice
    bool resting = false;   // both at depth 0 and staying there: every offset of the slice is exactly 0
};
