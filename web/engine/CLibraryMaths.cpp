// The C library's single-precision tanh, expm1, tan, cos and sin, as GNU libc 2.36 computes them
// on x86-64, for the WebAssembly build (see CLibraryMaths.h).
//
// tanhf, expm1f, tanf (with its kernel and argument reduction):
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

#include "CLibraryMaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace squalion::web::clib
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
        3.3333334327e-01f, 1.3333334029e-01f, 5.3968254477e-02f, 2.1869488060e-02f, 8.8632395491e-03f,
        3.5920790397e-03f, 1.4562094584e-03f, 5.8804126456e-04f, 2.4646313977e-04f, 7.8179444245e-05f,
        7.1407252108e-05f, -1.8558637748e-05f, 2.5907305826e-05f,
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
        { { 1.0, -1.0, -1.0, 1.0 }, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, 0x1p0, -0x1.ffffffd0c621cp-2,
          0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16, -0x1.555545995a603p-3,
          0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
        { { 1.0, -1.0, -1.0, 1.0 }, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, -0x1p0, 0x1.ffffffd0c621cp-2,
          -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16, -0x1.555545995a603p-3,
          0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
    };

    // 4/pi to 192 bits, eight new bits per entry.
    constexpr std::uint32_t inversePio4[24] = {
        0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
        0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
        0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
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

} // namespace squalion::web::clib

#if defined(__wasm__)
// Under the C library's own names, so that the engine's std::tanh, std::tan, std::cos and
// std::sin on floats reach them in the WebAssembly build.
extern "C"
{
    float tanhf (float x) { return squalion::web::clib::tanhf (x); }
    float expm1f (float x) { return squalion::web::clib::expm1f (x); }
    float tanf (float x) { return squalion::web::clib::tanf (x); }
    float cosf (float x) { return squalion::web::clib::cosf (x); }
    float sinf (float x) { return squalion::web::clib::sinf (x); }
}
#endif
