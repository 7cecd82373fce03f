#pragma once

//==============================================================================
/** One of two values, chosen without a jump.

    Attack/release trackers choose their coefficient by comparing a noisy level with the envelope:
    a comparison no branch predictor can learn, which costs a pipeline flush on every other sample.
    Here the comparison indexes a pair instead, so the choice costs a load, and the value chosen is
    exactly the one a conditional expression gives.
*/
template <typename Value>
inline Value selectWithoutBranch (bool condition, Value whenTrue, Value whenFalse) noexcept
{
    const Value choices[2] = { whenFalse, whenTrue };
    return choices[condition ? 1 : 0];
}
