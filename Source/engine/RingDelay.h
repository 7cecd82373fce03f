#pragma once

#include <algorithm>

//==============================================================================
/**
    Delays a run of samples by a ring's length: each sample out is the one the ring holds at the
    index, and the sample in takes its place. Done in contiguous pieces up to the ring's end,
    which gives exactly what a loop of one sample at a time gives, also when the run is longer
    than the ring. The run's input and output may be the same memory.

    @returns the index after the run
*/
inline int delayThroughRing (float* ring, int length, int index, const float* input, float* output,
                             int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, length - index);

        if (input == output)
        {
            std::swap_ranges (ring + index, ring + index + count, output + done);
        }
        else
        {
            std::copy_n (ring + index, count, output + done);
            std::copy_n (input + done, count, ring + index);
        }

        done += count;
        index += count;

        if (index == length)
            index = 0;
    }

    return index;
}
