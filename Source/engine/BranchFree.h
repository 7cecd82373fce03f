#pragma once

#include <emmintrin.h>

//==============================================================================
/** a > b ? whenGreater : otherwise, chosen without a jump.

    Attack/release trackers choose their coefficient by comparing a noisy level with the envelope:
    a comparison no branch predictor can learn, which costs a pipeline flush on every other sample.
    Here the comparison makes a mask in the vector registers that keeps the bits of one value and
    clears the other's, so the value chosen is exactly the one the conditional expression gives
    (a NaN compares false in both).
*/
inline float chooseIfGreater (float a, float b, float whenGreater, float otherwise) noexcept
{
    const auto mask = _mm_cmpgt_ss (_mm_set1_ps (a), _mm_set1_ps (b));
    const auto chosen = _mm_or_ps (_mm_and_ps (mask, _mm_set1_ps (whenGreater)),
                                   _mm_andnot_ps (mask, _mm_set1_ps (otherwise)));
    return _mm_cvtss_f32 (chosen);
}

inline double chooseIfGreater (double a, double b, double whenGreater, double otherwise) noexcept
{
    const auto mask = _mm_cmpgt_sd (_mm_set1_pd (a), _mm_set1_pd (b));
    const auto chosen = _mm_or_pd (_mm_and_pd (mask, _mm_set1_pd (whenGreater)),
                                   _mm_andnot_pd (mask, _mm_set1_pd (otherwise)));
    return _mm_cvtsd_f64 (chosen);
}
