#pragma once

#include "FloatBits.h"

#include <array>
#include <cmath>
#include <cstdint>

//==============================================================================
/** libm's own results for the sines and cosines the chain takes on every sample, mostly without
    calling libm.

    The engine's output is pinned to libm's results bit for bit, and libm's sin and cos each cost
    several times the arithmetic they need: their argument reduction and their save and restore
    of the floating-point control register. The functions here evaluate a short
    approximation whose error is a small fraction of the rounding the caller's result goes
    through (a double to a float, a position to a sample and a fraction), and ask libm only when
    the approximation falls so close to a rounding boundary that libm's answer could land on the
    other side of it. Which side libm lands on is then libm's own answer, so the result is the
    same as before in every case, at a fraction of the cost in nearly all of them.

    The margins below are bounds on the distance between the approximation and libm's result;
    the tests check them against libm over dense sets of arguments with room to spare.
*/
namespace libmFastPath
{
namespace detail
{
constexpr long double piLong = 3.141592653589793238462643383279502884L;

constexpr long double taylorSin (long double a)
{
    long double term = a, sum = a;
    for (int n = 1; n < 30; ++n)
    {
        term *= -a * a / (long double) ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr long double taylorCos (long double a)
{
    long double term = 1.0L, sum = 1.0L;
    for (int n = 1; n < 30; ++n)
    {
        term *= -a * a / (long double) ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

/** sin and cos of j * pi / 32 for j = 0 to 63, computed in long double while compiling. */
struct AngleTable
{
    std::array<double, 64> sine {}, cosine {};
};

constexpr AngleTable makeAngleTable()
{
    AngleTable table;

    for (int j = 0; j < 64; ++j)
    {
        // The quadrant by symmetry, so every series runs on an angle of at most pi / 2.
        const auto quadrant = j / 16;
        const auto a = (long double) (j % 16) * piLong / 32.0L;
        const auto s = taylorSin (a), c = taylorCos (a);
        table.sine[(size_t) j] = (double) (quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? -s : -c);
        table.cosine[(size_t) j] = (double) (quadrant == 0 ? c : quadrant == 1 ? -s : quadrant == 2 ? -c : s);
    }

    return table;
}

inline constexpr AngleTable angleTable = makeAngleTable();

// pi / 32 in three parts; the first two hold 33 significant bits, so their products with any
// multiple below 2^20 are exact.
constexpr double piOver32Part1 = 1.57079632673412561417e+00 / 16.0;
constexpr double piOver32Part2 = 6.07710050630396597660e-11 / 16.0;
constexpr double piOver32Part3 = 2.02226624879595063154e-21 / 16.0;
constexpr double thirtyTwoOverPi = 10.185916357881301489;   // 32 / pi

// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest whole number.
constexpr double roundingShift = 6755399441055744.0;

inline double roundToWhole (double x) noexcept
{
    return (x + roundingShift) - roundingShift;
}
} // namespace detail

/** Arguments up to this size are reduced exactly enough; larger ones go to libm. */
constexpr double largestReducedArgument = 1.0e5;

/** Both bounds hold for any argument within largestReducedArgument: the approximation is within
    about 2^-52 of the true value, libm within one unit of the last place (at most 2^-53). */
constexpr double sinCosMargin = 0x1p-48;

/** A value computed with approximations, and how far the value computed with libm's own
    results can lie from it. */
struct Estimate
{
    double value = 0.0, margin = 0.0;
};

struct SinCos
{
    double sine = 0.0, cosine = 0.0;
};

/** sin (x) and cos (x) to within about 2^-52, for |x| <= largestReducedArgument: the angle is
    split into a multiple of pi / 32 (from the table) and a remainder of at most pi / 64, whose
    sine and cosine come from short series, exact to far below a double's rounding. */
inline SinCos sinCosNear (double x) noexcept
{
    using namespace detail;
    const auto multiple = roundToWhole (x * thirtyTwoOverPi);
    const auto r = ((x - multiple * piOver32Part1) - multiple * piOver32Part2) - multiple * piOver32Part3;
    const auto r2 = r * r;
    const auto sinR = r + r * r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0))));
    const auto cosRMinusOne = r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0))));

    const auto j = (size_t) ((std::int64_t) multiple & 63);
    const auto sj = angleTable.sine[j], cj = angleTable.cosine[j];
    return { sj + (cj * sinR + sj * cosRMinusOne), cj + (cj * cosRMinusOne - sj * sinR) };
}

/** cos (x) within sinCosMargin of libm's, for any x: libm's own beyond the reduced range. */
inline double cosNear (double x) noexcept
{
    return std::abs (x) <= largestReducedArgument ? sinCosNear (x).cosine : std::cos (x);
}

/** True when every double from low to high (low <= high) rounds to one float. Rounding is
    monotonic, so the two ends decide it. */
inline bool roundsToOneFloat (double low, double high) noexcept
{
    return floatBits ((float) low) == floatBits ((float) high);
}

/** (float) std::sin (x), as libm gives it. */
inline float sinAsFloat (double x) noexcept
{
    if (std::abs (x) <= largestReducedArgument)
    {
        const auto s = sinCosNear (x).sine;
        if (roundsToOneFloat (s - sinCosMargin, s + sinCosMargin))
            return (float) s;
    }

    return (float) std::sin (x);
}
} // namespace libmFastPath
