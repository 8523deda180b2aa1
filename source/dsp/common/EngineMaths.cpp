// The engine's single-precision functions, as GNU libc 2.36 computes them on x86-64 (see
// EngineMaths.h; the double-precision ones are in EngineMathsDouble.cpp, from the same sources
// and musl's hypot, under the notices below).
//
// expf, exp2f, logf, log2f, powf, and exp, exp2, log, log2 (Arm's optimized routines):
//   Copyright (c) 2017-2018, Arm Limited. SPDX-License-Identifier: MIT
//   Permission is hereby granted, free of charge, to any person obtaining a copy of this
//   software and associated documentation files (the "Software"), to deal in the Software
//   without restriction, including without limitation the rights to use, copy, modify, merge,
//   publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
//   to whom the Software is furnished to do so, subject to the following conditions: The above
//   copyright notice and this permission notice shall be included in all copies or substantial
//   portions of the Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND.
//
// hypot (musl): Copyright (c) 2005-2020 Rich Felker, et al. SPDX-License-Identifier: MIT
//   (the same permission as above).
//
// tanhf, expm1f, tanf (with its kernel and argument reduction), and sin, cos, atan, atan2, expm1:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted, provided
//   that this notice is preserved.
//   Conversion to float by Ian Lance Taylor, Cygnus Support.
//
// cosf, sinf (Arm's optimized routines):
//   Copyright (c) 2018 Arm Ltd. All rights reserved. SPDX-License-Identifier: BSD-3-Clause
//   Redistribution and use in source and binary forms, with or without modification, are
//   permitted provided that the following conditions are met: 1. Redistributions of source
//   code must retain the above copyright notice, this list of conditions and the following
//   disclaimer. 2. Redistributions in binary form must reproduce the above copyright notice,
//   this list of conditions and the following disclaimer in the documentation and/or other
//   materials provided with the distribution. 3. The name of the company may not be used to
//   endorse or promote products derived from this software without specific prior written
//   permission. THIS SOFTWARE IS PROVIDED BY ARM LTD "AS IS" AND ANY EXPRESS OR IMPLIED
//   WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND
//   FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL ARM LTD BE LIABLE FOR ANY
//   DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT
//   NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS;
//   OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN
//   CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY
//   OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
//
// Every operation is written out in the order and precision of those sources; the file is
// compiled without contraction of multiply-adds (as all of the engine is), so each line rounds
// exactly as there.

#include "EngineMaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace squalion::maths
{
namespace
{
    std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    float floatOf (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    constexpr std::uint32_t absMask = 0x7fffffffu;
    constexpr std::uint32_t infinityBits = 0x7f800000u;

    //==============================================================================
    // tan: fdlibm's kernel on [-pi/4, pi/4], after the sine's and cosine's reduction by
    // multiples of pi/2 (below).

    constexpr float tanCoefficients[] = {
        3.3333334327e-01f,
        1.3333334029e-01f,
        5.3968254477e-02f,
        2.1869488060e-02f,
        8.8632395491e-03f,
        3.5920790397e-03f,
        1.4562094584e-03f,
        5.8804126456e-04f,
        2.4646313977e-04f,
        7.8179444245e-05f,
        7.1407252108e-05f,
        -1.8558637748e-05f,
        2.5907305826e-05f,
    };

    float kernelTan (float x, float y, int iy) noexcept
    {
        const auto& T = tanCoefficients;
        constexpr float one = 1.0f, pio4 = 7.8539812565e-01f, pio4lo = 3.7748947079e-08f;
        float z, r, v, w, s;
        const auto hx = static_cast<std::int32_t> (bitsOf (x));
        const std::int32_t ix = hx & 0x7fffffff;
        if (ix < 0x39000000) // |x| < 2^-13
        {
            if (static_cast<int> (x) == 0)
            {
                if ((ix | (iy + 1)) == 0)
                    return one / std::fabs (x);
                return iy == 1 ? x : -one / x;
            }
        }
        if (ix >= 0x3f2ca140) // |x| >= 0.6744
        {
            if (hx < 0)
            {
                x = -x;
                y = -y;
            }
            z = pio4 - x;
            w = pio4lo - y;
            x = z + w;
            y = 0.0f;
            if (std::fabs (x) < 0x1p-13f)
                return static_cast<float> ((1 - ((hx >> 30) & 2)) * iy) * (1.0f - static_cast<float> (2 * iy) * x);
        }
        z = x * x;
        w = z * z;
        r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
        v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
        s = z * x;
        r = y + z * (s * (r + v) + y);
        r += T[0] * s;
        w = x + r;
        if (ix >= 0x3f2ca140)
        {
            v = static_cast<float> (iy);
            return static_cast<float> (1 - ((hx >> 30) & 2)) * (v - 2.0f * (x - (w * w / (w + v) - r)));
        }
        if (iy == 1)
            return w;
        // -1 / (x + r), accurately
        z = floatOf (bitsOf (w) & 0xfffff000u);
        v = r - (z - x);
        const float a = -1.0f / w;
        const float t = floatOf (bitsOf (a) & 0xfffff000u);
        s = 1.0f + t * z;
        return t + a * (s + t * v);
    }

    //==============================================================================
    // sin and cos: a polynomial in double precision after a reduction by multiples of pi/2.

    struct SinCosTable
    {
        double sign[4]; // of the sine in quadrants 0..3
        double hpiInv; // 2/pi, scaled by 2^24
        double hpi; // pi/2
        double c0, c1, c2, c3, c4; // cosine
        double s1, s2, s3; // sine
    };

    // The second entry computes -cos(x), for the negation without a branch.
    constexpr SinCosTable sinCosTables[2] = {
        { { 1.0, -1.0, -1.0, 1.0 }, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, 0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16, -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
        { { 1.0, -1.0, -1.0, 1.0 }, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, -0x1p0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16, -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
    };

    // 4/pi to 192 bits, eight new bits per entry.
    constexpr std::uint32_t inversePio4[24] = {
        0xa2,
        0xa2f9,
        0xa2f983,
        0xa2f9836e,
        0xf9836e4e,
        0x836e4e44,
        0x6e4e4415,
        0x4e441529,
        0x441529fc,
        0x1529fc27,
        0x29fc2757,
        0xfc2757d1,
        0x2757d1f5,
        0x57d1f534,
        0xd1f534dd,
        0xf534ddc0,
        0x34ddc0db,
        0xddc0db62,
        0xc0db6295,
        0xdb629599,
        0x6295993c,
        0x95993c43,
        0x993c4390,
        0x3c439041,
    };

    constexpr double pi63 = 0x1.921FB54442D18p-62; // 2 pi 2^-64
    constexpr float pio4f = 0x1.921FB54442D18p-1f;

    std::uint32_t absTop12 (float x) noexcept { return (bitsOf (x) >> 20) & 0x7ff; }

    float sinPolynomial (double x, double x2, const SinCosTable* p, int n) noexcept
    {
        if ((n & 1) == 0)
        {
            const double x3 = x * x2;
            const double s1 = p->s2 + x2 * p->s3;
            const double x7 = x3 * x2;
            const double s = x + x3 * p->s1;
            return static_cast<float> (s + x7 * s1);
        }
        const double x4 = x2 * x2;
        const double c2 = p->c3 + x2 * p->c4;
        const double c1 = p->c0 + x2 * p->c1;
        const double x6 = x4 * x2;
        const double c = c1 + x4 * p->c2;
        return static_cast<float> (c + x6 * c2);
    }

    double reduceFast (double x, const SinCosTable* p, int* np) noexcept
    {
        const double r = x * p->hpiInv;
        const int n = (static_cast<std::int32_t> (r) + 0x800000) >> 24;
        *np = n;
        return x - n * p->hpi;
    }

    double reduceLarge (std::uint32_t xi, int* np) noexcept
    {
        const std::uint32_t* arr = &inversePio4[(xi >> 26) & 15];
        const int shift = (xi >> 23) & 7;
        xi = (xi & 0xffffff) | 0x800000;
        xi <<= shift;
        std::uint64_t res0 = xi * arr[0];
        const std::uint64_t res1 = static_cast<std::uint64_t> (xi) * arr[4];
        const std::uint64_t res2 = static_cast<std::uint64_t> (xi) * arr[8];
        res0 = (res2 >> 32) | (res0 << 32);
        res0 += res1;
        const std::uint64_t n = (res0 + (1ULL << 61)) >> 62;
        res0 -= n << 62;
        const auto x = static_cast<double> (static_cast<std::int64_t> (res0));
        *np = static_cast<int> (n);
        return x * pi63;
    }

    //==============================================================================
    // exp and exp2: 2^(k/32) from a table times a cubic in the remainder, in double precision.

    std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    double doubleOf (std::uint64_t bits) noexcept
    {
        double x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    constexpr int exp2fTableBits = 5;
    constexpr std::uint64_t exp2fTableSize = 1u << exp2fTableBits;

    // exp2fTable[i] = bits of 2^(i/32) minus i << (52 - 5): 2^(k/32) for an integer |k| < 150 * 32
    // is the double with the bits exp2fTable[k % 32] + (k << (52 - 5)).
    constexpr std::uint64_t exp2fTable[exp2fTableSize] = {
        0x3ff0000000000000,
        0x3fefd9b0d3158574,
        0x3fefb5586cf9890f,
        0x3fef9301d0125b51,
        0x3fef72b83c7d517b,
        0x3fef54873168b9aa,
        0x3fef387a6e756238,
        0x3fef1e9df51fdee1,
        0x3fef06fe0a31b715,
        0x3feef1a7373aa9cb,
        0x3feedea64c123422,
        0x3feece086061892d,
        0x3feebfdad5362a27,
        0x3feeb42b569d4f82,
        0x3feeab07dd485429,
        0x3feea47eb03a5585,
        0x3feea09e667f3bcd,
        0x3fee9f75e8ec5f74,
        0x3feea11473eb0187,
        0x3feea589994cce13,
        0x3feeace5422aa0db,
        0x3feeb737b0cdc5e5,
        0x3feec49182a3f090,
        0x3feed503b23e255d,
        0x3feee89f995ad3ad,
        0x3feeff76f2fb5e47,
        0x3fef199bdd85529c,
        0x3fef3720dcef9069,
        0x3fef5818dcfba487,
        0x3fef7c97337b9b5f,
        0x3fefa4afa2a490da,
        0x3fefd0765b6e4540,
    };
    constexpr double exp2fShift = 0x1.8p+52; // adding it rounds to an integer
    constexpr double exp2fShiftScaled = 0x1.8p+52 / 32; // ... to a multiple of 1/32
    constexpr double exp2fPoly[3] = { 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1 };
    constexpr double expfInvLn2Scaled = 0x1.71547652b82fep+0 * 32;
    constexpr double expfPolyScaled[3] = { 0x1.c6af84b912394p-5 / 32 / 32 / 32, 0x1.ebfce50fac4f3p-3 / 32 / 32,
                                           0x1.62e42ff0c52d6p-1 / 32 };

    std::uint32_t top12 (float x) noexcept { return bitsOf (x) >> 20; }

    float overflowf (std::uint32_t sign) noexcept
    {
        const float y = sign != 0 ? -0x1p97f : 0x1p97f;
        return y * 0x1p97f;
    }

    float underflowf (std::uint32_t sign) noexcept
    {
        const float y = sign != 0 ? -0x1p-95f : 0x1p-95f;
        return y * 0x1p-95f;
    }

    float invalidf (float x) noexcept { return (x - x) / (x - x); }

    // s * (C0 r^3 + C1 r^2 + C2 r + 1) for 2^(k/32) = s, in the order the library evaluates it.
    float exp2Polynomial (const double (&c)[3], double r, std::uint64_t ki, std::uint64_t signBias) noexcept
    {
        std::uint64_t t = exp2fTable[ki % exp2fTableSize];
        t += (ki + signBias) << (52 - exp2fTableBits);
        const double s = doubleOf (t);
        const double z = c[0] * r + c[1];
        const double r2 = r * r;
        double y = c[2] * r + 1;
        y = z * r2 + y;
        y = y * s;
        return static_cast<float> (y);
    }

    //==============================================================================
    // log and log2: x = 2^k z with z near one of 16 centres c, log(z / c) by a polynomial.

    struct LogEntry
    {
        double invc, logc;
    };

    constexpr std::uint32_t logfOffset = 0x3f330000;
    constexpr int logfTableBits = 4;
    constexpr std::uint32_t logfTableSize = 1u << logfTableBits;
    constexpr double invcTable[logfTableSize] = {
        0x1.661ec79f8f3bep+0,
        0x1.571ed4aaf883dp+0,
        0x1.49539f0f010bp+0,
        0x1.3c995b0b80385p+0,
        0x1.30d190c8864a5p+0,
        0x1.25e227b0b8eap+0,
        0x1.1bb4a4a1a343fp+0,
        0x1.12358f08ae5bap+0,
        0x1.0953f419900a7p+0,
        0x1p+0,
        0x1.e608cfd9a47acp-1,
        0x1.ca4b31f026aap-1,
        0x1.b2036576afce6p-1,
        0x1.9c2d163a1aa2dp-1,
        0x1.886e6037841edp-1,
        0x1.767dcf5534862p-1,
    };
    constexpr double logcTable[logfTableSize] = {
        -0x1.57bf7808caadep-2,
        -0x1.2bef0a7c06ddbp-2,
        -0x1.01eae7f513a67p-2,
        -0x1.b31d8a68224e9p-3,
        -0x1.6574f0ac07758p-3,
        -0x1.1aa2bc79c81p-3,
        -0x1.a4e76ce8c0e5ep-4,
        -0x1.1973c5a611cccp-4,
        -0x1.252f438e10c1ep-5,
        0x0p+0,
        0x1.aa5aa5df25984p-5,
        0x1.c5e53aa362eb4p-4,
        0x1.526e57720db08p-3,
        0x1.bc2860d22477p-3,
        0x1.1058bc8a07ee1p-2,
        0x1.4043057b6ee09p-2,
    };
    constexpr double log2cTable[logfTableSize] = {
        -0x1.efec65b963019p-2,
        -0x1.b0b6832d4fca4p-2,
        -0x1.7418b0a1fb77bp-2,
        -0x1.39de91a6dcf7bp-2,
        -0x1.01d9bf3f2b631p-2,
        -0x1.97c1d1b3b7afp-3,
        -0x1.2f9e393af3c9fp-3,
        -0x1.960cbbf788d5cp-4,
        -0x1.a6f9db6475fcep-5,
        0x0p+0,
        0x1.338ca9f24f53dp-4,
        0x1.476a9543891bap-3,
        0x1.e840b4ac4e4d2p-3,
        0x1.40645f0c6651cp-2,
        0x1.88e9c2c1b9ff8p-2,
        0x1.ce0a44eb17bccp-2,
    };
    constexpr double logfLn2 = 0x1.62e42fefa39efp-1;
    constexpr double logfPoly[3] = { -0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2 };
    constexpr double log2fPoly[4] = { -0x1.712b6f70a7e4dp-2, 0x1.ecabf496832ep-2, -0x1.715479ffae3dep-1,
                                      0x1.715475f35c8b8p0 };
    constexpr double powfLog2Poly[5] = { 0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                         -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp0 };

    // The table index, the power of two k and the reduced argument z of a positive normal
    // float's bits.
    struct LogReduction
    {
        std::uint32_t i;
        int k;
        double z;
    };

    LogReduction reduceForLog (std::uint32_t ix) noexcept
    {
        const std::uint32_t tmp = ix - logfOffset;
        const std::uint32_t i = (tmp >> (23 - logfTableBits)) % logfTableSize;
        const std::uint32_t top = tmp & 0xff800000u;
        const int k = static_cast<std::int32_t> (tmp) >> 23; // arithmetic shift
        return { i, k, static_cast<double> (floatOf (ix - top)) };
    }

    // The bits of a positive subnormal float, normalised, with the exponent going below -126.
    std::uint32_t normaliseSubnormal (float x) noexcept { return bitsOf (x * 0x1p23f) - (23u << 23); }

    // 0: not an integer, 1: odd, 2: even, for the bits of a finite non-zero float.
    int integerKind (std::uint32_t iy) noexcept
    {
        const int e = static_cast<int> (iy >> 23 & 0xff);
        if (e < 0x7f)
            return 0;
        if (e > 0x7f + 23)
            return 2;
        if ((iy & ((1u << (0x7f + 23 - e)) - 1)) != 0)
            return 0;
        if ((iy & (1u << (0x7f + 23 - e))) != 0)
            return 1;
        return 2;
    }

    bool zeroInfinityOrNan (std::uint32_t ix) noexcept { return 2 * ix - 1 >= 2u * 0x7f800000u - 1; }
} // namespace

float expm1f (float x) noexcept
{
    constexpr float one = 1.0f, huge = 1.0e+30f, tiny = 1.0e-30f;
    constexpr float ln2_hi = 6.9313812256e-01f, ln2_lo = 9.0580006145e-06f, invln2 = 1.4426950216e+00f;
    constexpr float Q1 = -3.3333335072e-02f, Q2 = 1.5873016091e-03f, Q3 = -7.9365076090e-05f;
    constexpr float Q4 = 4.0082177293e-06f, Q5 = -2.0109921195e-07f;
    constexpr std::uint32_t logMaxBits = 0x42b17217u; // the largest x with a finite e^x

    float y, hi, lo, c = 0.0f, t, e, hxs, hfx, r1;
    std::int32_t k;
    std::uint32_t hx = bitsOf (x);
    const std::uint32_t xsb = hx & 0x80000000u;
    y = xsb == 0 ? x : -x;
    hx &= absMask;

    if (hx >= 0x4195b844) // |x| >= 27 ln2
    {
        if (hx > infinityBits)
            return x + x;
        if (hx == infinityBits)
            return xsb == 0 ? x : -1.0f;
        if (xsb == 0 && hx > logMaxBits)
            return huge * huge; // overflow
        if (xsb != 0 && x + tiny < 0.0f)
            return tiny - one; // -1
    }

    if (hx > 0x3eb17218) // |x| > ln2 / 2
    {
        if (hx < 0x3F851592) // and |x| < 1.5 ln2
        {
            if (xsb == 0)
            {
                hi = x - ln2_hi;
                lo = ln2_lo;
                k = 1;
            }
            else
            {
                hi = x + ln2_hi;
                lo = -ln2_lo;
                k = -1;
            }
        }
        else
        {
            k = static_cast<std::int32_t> (invln2 * x + (xsb == 0 ? 0.5f : -0.5f));
            t = static_cast<float> (k);
            hi = x - t * ln2_hi; // exact
            lo = t * ln2_lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    }
    else if (hx < 0x33000000) // |x| < 2^-25
    {
        t = huge + x;
        return x - (t - (huge + x));
    }
    else
    {
        k = 0;
    }

    hfx = 0.5f * x;
    hxs = x * hfx;
    r1 = one + hxs * (Q1 + hxs * (Q2 + hxs * (Q3 + hxs * (Q4 + hxs * Q5))));
    t = 3.0f - r1 * hfx;
    e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);

    e = (x * (e - c) - c);
    e -= hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;
    if (k == 1)
    {
        if (x < -0.25f)
            return -2.0f * (e - (x + 0.5f));
        return one + 2.0f * (x - e);
    }
    // k added to the exponent field, in unsigned arithmetic (the same bits as the signed sum).
    const auto addToExponent = [] (float v, std::int32_t by)
    { return floatOf (bitsOf (v) + (static_cast<std::uint32_t> (by) << 23)); };
    if (k <= -2 || k > 56)
    {
        y = one - (e - x);
        y = addToExponent (y, k);
        return y - one;
    }
    if (k < 23)
    {
        t = floatOf (static_cast<std::uint32_t> (0x3f800000 - (0x1000000 >> k))); // 1 - 2^-k
        y = t - (e - x);
        return addToExponent (y, k);
    }
    t = floatOf (static_cast<std::uint32_t> ((0x7f - k) << 23)); // 2^-k
    y = x - (e + t);
    y += one;
    return addToExponent (y, k);
}

float tanhf (float x) noexcept
{
    constexpr float one = 1.0f, two = 2.0f, tiny = 1.0e-30f;
    const auto jx = static_cast<std::int32_t> (bitsOf (x));
    const std::int32_t ix = jx & 0x7fffffff;

    if (ix >= 0x7f800000) // infinity or NaN
        return jx >= 0 ? one / x + one : one / x - one;

    float z;
    if (ix < 0x41b00000) // |x| < 22
    {
        if (ix < 0x24000000) // |x| < 2^-55
            return x * (one + x);
        if (ix >= 0x3f800000) // |x| >= 1
        {
            const float t = expm1f (two * std::fabs (x));
            z = one - two / (t + two);
        }
        else
        {
            const float t = expm1f (-two * std::fabs (x));
            z = -t / (t + two);
        }
    }
    else
    {
        z = one - tiny;
    }
    return jx >= 0 ? z : -z;
}

float tanf (float x) noexcept
{
    const std::uint32_t ix = bitsOf (x) & absMask;
    if (ix <= 0x3f490fda) // |x| ~< pi/4
        return kernelTan (x, 0.0f, 1);
    if (ix >= infinityBits)
        return x - x; // NaN

    // x - n pi/2 in double precision, then split into a high and a low float.
    auto dx = static_cast<double> (x);
    int n;
    if (absTop12 (x) < absTop12 (120.0f))
    {
        dx = reduceFast (dx, &sinCosTables[0], &n);
    }
    else
    {
        const std::uint32_t xi = bitsOf (x);
        dx = reduceLarge (xi, &n);
        dx = (xi >> 31) != 0 ? -dx : dx;
    }
    float y[2];
    y[0] = static_cast<float> (dx);
    y[1] = static_cast<float> (dx - static_cast<double> (y[0]));
    return kernelTan (y[0], y[1], 1 - ((n & 1) << 1));
}

float cosf (float y) noexcept
{
    auto x = static_cast<double> (y);
    int n;
    const SinCosTable* p = &sinCosTables[0];

    if (absTop12 (y) < absTop12 (pio4f))
    {
        const double x2 = x * x;
        if (absTop12 (y) < absTop12 (0x1p-12f))
            return 1.0f;
        return sinPolynomial (x, x2, p, 1);
    }
    if (absTop12 (y) < absTop12 (120.0f))
    {
        x = reduceFast (x, p, &n);
        const double s = p->sign[n & 3];
        if ((n & 2) != 0)
            p = &sinCosTables[1];
        return sinPolynomial (x * s, x * x, p, n ^ 1);
    }
    if (absTop12 (y) < absTop12 (INFINITY))
    {
        const std::uint32_t xi = bitsOf (y);
        const int sign = static_cast<int> (xi >> 31);
        x = reduceLarge (xi, &n);
        const double s = p->sign[(n + sign) & 3];
        if (((n + sign) & 2) != 0)
            p = &sinCosTables[1];
        return sinPolynomial (x * s, x * x, p, n ^ 1);
    }
    return (y - y) / (y - y); // NaN for infinity and NaN
}

float sinf (float y) noexcept
{
    auto x = static_cast<double> (y);
    int n;
    const SinCosTable* p = &sinCosTables[0];

    if (absTop12 (y) < absTop12 (pio4f))
    {
        const double s = x * x;
        if (absTop12 (y) < absTop12 (0x1p-12f))
            return y;
        return sinPolynomial (x, s, p, 0);
    }
    if (absTop12 (y) < absTop12 (120.0f))
    {
        x = reduceFast (x, p, &n);
        const double s = p->sign[n & 3];
        if ((n & 2) != 0)
            p = &sinCosTables[1];
        return sinPolynomial (x * s, x * x, p, n);
    }
    if (absTop12 (y) < absTop12 (INFINITY))
    {
        const std::uint32_t xi = bitsOf (y);
        const int sign = static_cast<int> (xi >> 31);
        x = reduceLarge (xi, &n);
        const double s = p->sign[(n + sign) & 3];
        if (((n + sign) & 2) != 0)
            p = &sinCosTables[1];
        return sinPolynomial (x * s, x * x, p, n);
    }
    return (y - y) / (y - y);
}

float expf (float x) noexcept
{
    const auto xd = static_cast<double> (x);
    const std::uint32_t abstop = top12 (x) & 0x7ff;
    if (abstop >= top12 (88.0f)) // |x| >= 88 or NaN
    {
        if (bitsOf (x) == bitsOf (-INFINITY))
            return 0.0f;
        if (abstop >= top12 (INFINITY))
            return x + x;
        if (x > 0x1.62e42ep6f) // log(0x1p128)
            return overflowf (0);
        if (x < -0x1.9fe368p6f) // log(0x1p-150)
            return underflowf (0);
    }
    // x * 32 / ln2 = k + r, r in [-1/2, 1/2], k rounded to nearest by the shift.
    const double z = expfInvLn2Scaled * xd;
    double kd = z + exp2fShift;
    const std::uint64_t ki = bitsOf (kd);
    kd -= exp2fShift;
    return exp2Polynomial (expfPolyScaled, z - kd, ki, 0);
}

float exp2f (float x) noexcept
{
    const auto xd = static_cast<double> (x);
    const std::uint32_t abstop = top12 (x) & 0x7ff;
    if (abstop >= top12 (128.0f)) // |x| >= 128 or NaN
    {
        if (bitsOf (x) == bitsOf (-INFINITY))
            return 0.0f;
        if (abstop >= top12 (INFINITY))
            return x + x;
        if (x > 0.0f)
            return overflowf (0);
        if (x <= -150.0f)
            return underflowf (0);
    }
    // x = k / 32 + r, r in [-1/64, 1/64].
    double kd = xd + exp2fShiftScaled;
    const std::uint64_t ki = bitsOf (kd);
    kd -= exp2fShiftScaled;
    return exp2Polynomial (exp2fPoly, xd - kd, ki, 0);
}

float logf (float x) noexcept
{
    std::uint32_t ix = bitsOf (x);
    if (ix == 0x3f800000) // +0 in every rounding mode
        return 0.0f;
    if (ix - 0x00800000u >= 0x7f800000u - 0x00800000u) // subnormal, zero, negative, infinite or NaN
    {
        if (ix * 2 == 0)
            return -1.0f / 0.0f;
        if (ix == 0x7f800000u)
            return x;
        if ((ix & 0x80000000u) != 0 || ix * 2 >= 0xff000000u)
            return invalidf (x);
        ix = normaliseSubnormal (x);
    }
    // log(x) = log1p(z / c - 1) + log(c) + k ln2
    const auto [i, k, z] = reduceForLog (ix);
    const double r = z * invcTable[i] - 1;
    const double y0 = logcTable[i] + static_cast<double> (k) * logfLn2;
    const double r2 = r * r;
    double y = logfPoly[1] * r + logfPoly[2];
    y = logfPoly[0] * r2 + y;
    y = y * r2 + (y0 + r);
    return static_cast<float> (y);
}

float log2f (float x) noexcept
{
    std::uint32_t ix = bitsOf (x);
    if (ix == 0x3f800000)
        return 0.0f;
    if (ix - 0x00800000u >= 0x7f800000u - 0x00800000u)
    {
        if (ix * 2 == 0)
            return -1.0f / 0.0f;
        if (ix == 0x7f800000u)
            return x;
        if ((ix & 0x80000000u) != 0 || ix * 2 >= 0xff000000u)
            return invalidf (x);
        ix = normaliseSubnormal (x);
    }
    // log2(x) = log1p(z / c - 1) / ln2 + log2(c) + k
    const auto [i, k, z] = reduceForLog (ix);
    const double r = z * invcTable[i] - 1;
    const double y0 = log2cTable[i] + static_cast<double> (k);
    const double r2 = r * r;
    double y = log2fPoly[1] * r + log2fPoly[2];
    y = log2fPoly[0] * r2 + y;
    const double p = log2fPoly[3] * r + y0;
    y = y * r2 + p;
    return static_cast<float> (y);
}

float powf (float x, float y) noexcept
{
    constexpr std::uint64_t negativeBias = 1u << (exp2fTableBits + 11); // flips the result's sign bit
    std::uint64_t signBias = 0;
    std::uint32_t ix = bitsOf (x);
    const std::uint32_t iy = bitsOf (y);
    if (ix - 0x00800000u >= 0x7f800000u - 0x00800000u || zeroInfinityOrNan (iy))
    {
        // x subnormal, zero, negative, infinite or NaN, or y zero, infinite or NaN.
        if (zeroInfinityOrNan (iy))
        {
            if (2 * iy == 0)
                return 1.0f;
            if (ix == 0x3f800000u)
                return 1.0f;
            if (2 * ix > 2u * 0x7f800000u || 2 * iy > 2u * 0x7f800000u)
                return x + y;
            if (2 * ix == 2u * 0x3f800000u)
                return 1.0f;
            if ((2 * ix < 2u * 0x3f800000u) == ((iy & 0x80000000u) == 0))
                return 0.0f; // |x| < 1 and y = inf, or |x| > 1 and y = -inf
            return y * y;
        }
        if (zeroInfinityOrNan (ix))
        {
            float x2 = x * x;
            if ((ix & 0x80000000u) != 0 && integerKind (iy) == 1)
                x2 = -x2;
            return (iy & 0x80000000u) != 0 ? 1.0f / x2 : x2;
        }
        if ((ix & 0x80000000u) != 0) // finite x < 0
        {
            const int yint = integerKind (iy);
            if (yint == 0)
                return invalidf (x);
            if (yint == 1)
                signBias = negativeBias;
            ix &= 0x7fffffffu;
        }
        if (ix < 0x00800000u)
        {
            ix = bitsOf (x * 0x1p23f);
            ix &= 0x7fffffffu;
            ix -= 23u << 23;
        }
    }

    // log2(x) in double precision, a degree-5 polynomial around the table's centres.
    const std::uint32_t tmp = ix - logfOffset;
    const std::uint32_t i = (tmp >> (23 - logfTableBits)) % logfTableSize;
    const std::uint32_t top = tmp & 0xff800000u;
    const int k = static_cast<std::int32_t> (top) >> 23;
    const auto z = static_cast<double> (floatOf (ix - top));
    const auto& A = powfLog2Poly;
    const double r = z * invcTable[i] - 1;
    const double y0 = log2cTable[i] + static_cast<double> (k);
    const double r2 = r * r;
    double p = A[0] * r + A[1];
    const double q0 = A[2] * r + A[3];
    const double r4 = r2 * r2;
    double q = A[4] * r + y0;
    q = q0 * r2 + q;
    p = p * r4 + q;
    const double logx = p;

    const double ylogx = static_cast<double> (y) * logx; // cannot overflow, y is single precision
    if ((bitsOf (ylogx) >> 47 & 0xffff) >= bitsOf (126.0) >> 47) // |y log2(x)| >= 126
    {
        if (ylogx > 0x1.fffffffd1d571p+6)
            return overflowf (static_cast<std::uint32_t> (signBias));
        if (ylogx <= -150.0)
            return underflowf (static_cast<std::uint32_t> (signBias));
    }
    double kd = ylogx + exp2fShiftScaled;
    const std::uint64_t ki = bitsOf (kd);
    kd -= exp2fShiftScaled;
    return exp2Polynomial (exp2fPoly, ylogx - kd, ki, signBias);
}

} // namespace squalion::maths
