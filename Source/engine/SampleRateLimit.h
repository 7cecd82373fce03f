#pragma once

#include <cmath>

/** The sample rates the engine runs at.

    Every stage is sized and tuned from the rate: the history holds ten seconds, the delays 20 ms,
    the filters take their coefficients from it. Above 768 kHz those sizes grow without bound (the
    history's length would no longer fit an int above about 214 MHz), so the processor does not
    run the engine there; a rate that is not a positive number is treated the same way.
*/
namespace SampleRateLimit
{
    inline constexpr double highest = 768000.0;

    inline bool engineRunsAt (double sampleRate) noexcept
    {
        return sampleRate > 0.0 && sampleRate <= highest;
    }

    /** The engine's latency, 20 ms rounded up, at a rate it runs at. */
    inline int latencyAt (double sampleRate) noexcept
    {
        return (int) std::ceil (0.02 * sampleRate);
    }
}
