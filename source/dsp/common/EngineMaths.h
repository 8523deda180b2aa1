#pragma once

namespace squalion::maths
{

/** The engine's own exponentials, logarithms and trigonometric functions: every function of the
    signal path whose result is not defined to the bit by IEEE 754 (sqrt, floor, fabs,
    nearbyint, lround and the like are, and stay with the C library).

    Each C library rounds these its own way in the last bit (GNU libc, MinGW-w64's, musl in the
    browser, and GNU libc again after 2.41 for tanf, tanhf and expm1f), and through the
    self-oscillating loop a last-bit difference in one coefficient grows into a tone that
    drifts apart by -80 dBFS within a second. With these, Linux, Windows and the browser
    compute the same samples: plain C++ in double and single precision, no long double, no
    fused multiply-adds (the engine is compiled with -ffp-contract=off), no compiler builtin
    that could fold them differently.

    Single precision (EngineMaths.cpp) — what GNU libc 2.36 gives on x86-64 for every one of
    the 2^32 arguments (its plain code paths; on processors with FMA the library picks variants
    that differ in a few arguments):
      expf, exp2f, logf, log2f, powf — Arm's optimized routines (double-precision polynomials
        around small tables);
      sinf, cosf — Arm's optimized routines; tanf — the sine's reduction by multiples of pi/2
        with fdlibm's kernel; tanhf, expm1f — fdlibm as converted to single precision by Cygnus.
    powf takes two arguments; tests/dsp/common checks it on every exponent for the engine's
    bases and on a sample of pairs.

    Double precision (EngineMathsDouble.cpp), used when preparing and per block, never per
    sample:
      exp, exp2, log, log2 — Arm's optimized routines, the algorithms of GNU libc 2.36 (same
        results on every argument tried);
      sin, cos, atan, atan2, expm1, hypot — Sun's fdlibm as musl carries it (within one unit in
        the last place of the true value; GNU libc uses other algorithms and can differ in the
        last bit, which the engine rounds away to single precision).
    sin and cos reduce their argument by pi/2 in three parts, accurate for |x| < 2^20 pi/2
    (the engine's angles stay within 2 pi); beyond that the argument is first taken modulo 2 pi
    as a double holds it (exact, so the same everywhere, but no longer the true sine). */
float expf (float x) noexcept;
float exp2f (float x) noexcept;
float logf (float x) noexcept;
float log2f (float x) noexcept;
float powf (float x, float y) noexcept;
float sinf (float x) noexcept;
float cosf (float x) noexcept;
float tanf (float x) noexcept;
float tanhf (float x) noexcept;
float expm1f (float x) noexcept;

double exp (double x) noexcept;
double exp2 (double x) noexcept;
double log (double x) noexcept;
double log2 (double x) noexcept;
double sin (double x) noexcept;
double cos (double x) noexcept;
double atan (double x) noexcept;
double atan2 (double y, double x) noexcept;
double expm1 (double x) noexcept;
double hypot (double x, double y) noexcept;

} // namespace squalion::maths
