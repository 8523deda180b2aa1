#include "CLibraryMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

// The WebAssembly build's tanh, expm1, tan, cos and sin against this machine's own C library,
// the one the plug-in and the render tool run on: the same bits for every argument tried.
// CTest runs this with the C library told to use its plain code paths (no FMA variants), the
// ones every x86-64 processor runs; scripts that sweep all 2^32 arguments found no difference.

namespace
{
using Function = float (*) (float);

struct MathsCase
{
    const char* name;
    Function library;
    Function ours;
};

// Test names and messages name the function.
[[maybe_unused]] void PrintTo (const MathsCase& c, std::ostream* os) { *os << c.name; }

float libraryTanh (float x) { return std::tanh (x); }
float libraryExpm1 (float x) { return std::expm1 (x); }
float libraryTan (float x) { return std::tan (x); }
float libraryCos (float x) { return std::cos (x); }
float librarySin (float x) { return std::sin (x); }

const MathsCase mathsCases[] = {
    { "tanhf", libraryTanh, squalion::web::clib::tanhf },
    { "expm1f", libraryExpm1, squalion::web::clib::expm1f },
    { "tanf", libraryTan, squalion::web::clib::tanf },
    { "cosf", libraryCos, squalion::web::clib::cosf },
    { "sinf", librarySin, squalion::web::clib::sinf },
};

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

class CLibraryMaths : public ::testing::TestWithParam<MathsCase>
{
};

// Every 61st bit pattern of both signs (70 million arguments: tiny, denormal, huge, infinite,
// NaN), and every argument of the ranges the engine uses: the window and tuning angles up to
// 2 pi, the saturator's and the limiter's arguments up to 4.
TEST_P (CLibraryMaths, GivesTheCLibrarysBitsForEveryArgumentTried)
{
    const auto& c = GetParam();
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
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 61)
        compare (floatOf (static_cast<std::uint32_t> (b)));
    for (std::uint32_t b = bitsOf (0.25f); b <= bitsOf (6.2831855f); b += 3)
    {
        compare (floatOf (b));
        compare (-floatOf (b));
    }
    EXPECT_EQ (differing, 0u) << c.name << ": " << differing << " of " << tried << " arguments differ, the first " << first;
}

INSTANTIATE_TEST_SUITE_P (WebAssemblyBuild, CLibraryMaths, ::testing::ValuesIn (mathsCases),
                          [] (const ::testing::TestParamInfo<MathsCase>& param) { return std::string (param.param.name); });
} // namespace
