#include "dsp/common/EngineMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

// The engine's maths against this machine's own C library (GNU libc on x86-64, the one the
// plug-in and the render tool ran on before they had their own): the single-precision functions
// give the same bits for every argument tried; the double-precision exponentials and logarithms
// too; the other double-precision functions are within one unit in the last place. CTest runs
// this with the C library told to use its plain code paths (no FMA variants), the ones every
// x86-64 processor runs. SQUALION_MATHS_EVERY_FLOAT=1 tries all 2^32 float arguments (a few
// minutes per function) instead of every 61st.

namespace
{
namespace maths = squalion::maths;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float floatOf (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

std::int64_t orderedBits (double x)
{
    std::int64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b < 0 ? std::numeric_limits<std::int64_t>::min() - b : b;
}

//==============================================================================
using FloatFunction = float (*) (float);

struct FloatCase
{
    const char* name;
    FloatFunction library;
    FloatFunction ours;
};

// Test names and messages name the function.
[[maybe_unused]] void PrintTo (const FloatCase& c, std::ostream* os) { *os << c.name; }

const FloatCase floatCases[] = {
    { "expf", [] (float x)
      { return std::exp (x); },
      maths::expf },
    { "exp2f", [] (float x)
      { return std::exp2 (x); },
      maths::exp2f },
    { "logf", [] (float x)
      { return std::log (x); },
      maths::logf },
    { "log2f", [] (float x)
      { return std::log2 (x); },
      maths::log2f },
    { "powf_of_ten", [] (float y)
      { return std::pow (10.0f, y); },
      [] (float y)
      { return maths::powf (10.0f, y); } },
    { "powf_of_a_half", [] (float y)
      { return std::pow (0.5f, y); },
      [] (float y)
      { return maths::powf (0.5f, y); } },
    { "powf_to_the_cube", [] (float x)
      { return std::pow (x, 3.0f); },
      [] (float x)
      { return maths::powf (x, 3.0f); } },
    { "powf_to_the_0_45", [] (float x)
      { return std::pow (x, 0.45f); },
      [] (float x)
      { return maths::powf (x, 0.45f); } },
    { "tanhf", [] (float x)
      { return std::tanh (x); },
      maths::tanhf },
    { "expm1f", [] (float x)
      { return std::expm1 (x); },
      maths::expm1f },
    { "tanf", [] (float x)
      { return std::tan (x); },
      maths::tanf },
    { "cosf", [] (float x)
      { return std::cos (x); },
      maths::cosf },
    { "sinf", [] (float x)
      { return std::sin (x); },
      maths::sinf },
};

class SinglePrecision : public ::testing::TestWithParam<FloatCase>
{
};

// Every 61st bit pattern of both signs (70 million arguments: tiny, denormal, huge, infinite,
// NaN), and every argument of the ranges the engine uses: angles up to 2 pi, the saturator's
// and the limiter's arguments, decibels and exponents up to 4.
TEST_P (SinglePrecision, GivesTheCLibrarysBitsForEveryArgumentTried)
{
    const auto& c = GetParam();
    const std::uint64_t step = std::getenv ("SQUALION_MATHS_EVERY_FLOAT") != nullptr ? 1 : 61;
    std::uint64_t tried = 0, differing = 0;
    float first = 0.0f;
    const auto compare = [&] (float x)
    {
        const float expected = c.library (x), got = c.ours (x);
        ++tried;
        if (bitsOf (expected) != bitsOf (got) && ! (std::isnan (expected) && std::isnan (got)))
            if (differing++ == 0)
                first = x;
    };
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += step)
        compare (floatOf (static_cast<std::uint32_t> (b)));
    for (std::uint32_t b = bitsOf (0.25f); b <= bitsOf (6.2831855f); b += 3)
    {
        compare (floatOf (b));
        compare (-floatOf (b));
    }
    EXPECT_EQ (differing, 0u) << c.name << ": " << differing << " of " << tried << " arguments differ, the first " << first;
}

INSTANTIATE_TEST_SUITE_P (EngineMaths, SinglePrecision, ::testing::ValuesIn (floatCases),
                          [] (const ::testing::TestParamInfo<FloatCase>& param)
                          { return std::string (param.param.name); });

// Pairs of a base and an exponent as the engine forms them (gains, shapes, skews, glides) and
// anywhere else: the same bits as the C library.
TEST (EngineMaths, PowfGivesTheCLibrarysBitsForRandomPairs)
{
    std::mt19937 random (20261214);
    std::uniform_real_distribution<float> base (0.0f, 4.0f), exponent (-8.0f, 8.0f);
    std::uniform_int_distribution<std::uint32_t> anyBits;
    int differing = 0;
    for (int i = 0; i < 4000000; ++i)
    {
        const bool anywhere = i % 2 == 1;
        const float x = anywhere ? floatOf (anyBits (random)) : base (random);
        const float y = anywhere ? floatOf (anyBits (random)) : exponent (random);
        const float expected = std::pow (x, y), got = maths::powf (x, y);
        if (bitsOf (expected) != bitsOf (got) && ! (std::isnan (expected) && std::isnan (got)))
            if (differing++ < 5)
                ADD_FAILURE() << "powf (" << x << ", " << y << "): " << got << ", the C library " << expected;
    }
    EXPECT_EQ (differing, 0) << "pairs whose power differs";
}

//==============================================================================
using DoubleFunction = double (*) (double);

struct DoubleCase
{
    const char* name;
    DoubleFunction library;
    DoubleFunction ours;
    double low, high; // the arguments tried, besides random bit patterns
    std::int64_t ulps; // 0: the same bits
    double largest = std::numeric_limits<double>::infinity(); // random bit patterns beyond this magnitude are left out
};

[[maybe_unused]] void PrintTo (const DoubleCase& c, std::ostream* os) { *os << c.name; }

// sin and cos reduce their argument accurately up to 2^20 pi/2.
constexpr double reductionLimit = 0x1p20 * 1.5707963267948966;

const DoubleCase doubleCases[] = {
    { "exp", [] (double x)
      { return std::exp (x); },
      maths::exp, -50.0, 50.0, 0 },
    { "exp2", [] (double x)
      { return std::exp2 (x); },
      maths::exp2, -50.0, 50.0, 0 },
    { "log", [] (double x)
      { return std::log (x); },
      maths::log, 0.0, 4.0, 0 },
    { "log2", [] (double x)
      { return std::log2 (x); },
      maths::log2, 0.0, 4.0, 0 },
    { "sin", [] (double x)
      { return std::sin (x); },
      maths::sin, -7.0, 7.0, 1, reductionLimit },
    { "cos", [] (double x)
      { return std::cos (x); },
      maths::cos, -7.0, 7.0, 1, reductionLimit },
    { "atan", [] (double x)
      { return std::atan (x); },
      maths::atan, -20.0, 20.0, 1 },
    { "atan2_of_one", [] (double y)
      { return std::atan2 (y, 0.7); },
      [] (double y)
      { return maths::atan2 (y, 0.7); },
      -3.0, 3.0, 1 },
    { "expm1", [] (double x)
      { return std::expm1 (x); },
      maths::expm1, -2.0, 2.0, 1 },
    { "hypot", [] (double x)
      { return std::hypot (x, 0.8); },
      [] (double x)
      { return maths::hypot (x, 0.8); },
      -2.0, 2.0, 1 },
};

class DoublePrecision : public ::testing::TestWithParam<DoubleCase>
{
};

// Two million arguments in the range the engine and the phrase use, two million of any bits
// (sin and cos: up to 2^20 pi/2).
TEST_P (DoublePrecision, StaysWithinItsDistanceFromTheCLibrary)
{
    const auto& c = GetParam();
    std::mt19937_64 random (20261214);
    std::uniform_real_distribution<double> inRange (c.low, c.high);
    std::int64_t worst = 0, differing = 0;
    double worstArgument = 0.0;
    for (int i = 0; i < 4000000; ++i)
    {
        double x = inRange (random);
        if (i % 2 == 1)
        {
            const std::uint64_t b = random();
            std::memcpy (&x, &b, sizeof x);
            if (std::fabs (x) > c.largest)
                continue;
        }
        const double expected = c.library (x), got = c.ours (x);
        if (std::isnan (expected) && std::isnan (got))
            continue;
        const std::int64_t apart = std::llabs (orderedBits (expected) - orderedBits (got));
        differing += apart != 0 ? 1 : 0;
        if (apart > worst)
        {
            worst = apart;
            worstArgument = x;
        }
    }
    EXPECT_LE (worst, c.ulps) << c.name << ": " << differing << " arguments differ, the furthest by " << worst
                              << " ulps at " << worstArgument;
}

INSTANTIATE_TEST_SUITE_P (EngineMaths, DoublePrecision, ::testing::ValuesIn (doubleCases),
                          [] (const ::testing::TestParamInfo<DoubleCase>& param)
                          { return std::string (param.param.name); });

TEST (EngineMaths, SineAndCosineOfArgumentsBeyondTheirReductionAreThoseOfTheRemainderBy2Pi)
{
    // No angle of the engine's comes near, but a value beyond the three-part reduction must
    // neither overflow its quotient nor differ between builds: it is taken modulo 2 pi first.
    for (const double x : { 0x1p21, -0x1p21, 4.0e9, -4.0e9, 1.0e20, 1.0e300, -1.0e300, 1.7976931348623157e308 })
    {
        const double remainder = std::fmod (x, 2.0 * 3.141592653589793);
        EXPECT_NEAR (maths::sin (x), maths::sin (remainder), 1.0e-15) << x;
        EXPECT_NEAR (maths::cos (x), maths::cos (remainder), 1.0e-15) << x;
        EXPECT_LE (std::abs (maths::sin (x)), 1.0) << x;
    }
    for (const double x : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_TRUE (std::isnan (maths::sin (x))) << x;
        EXPECT_TRUE (std::isnan (maths::cos (x))) << x;
    }
}
} // namespace
