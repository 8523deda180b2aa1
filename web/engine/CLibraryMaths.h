#pragma once

namespace squalion::web::clib
{

/** The single-precision functions of the engine whose results differ, in the last bit for some
    arguments, between the native build's C library (GNU libc on x86-64) and the one
    WebAssembly is linked with (musl). A last-bit difference in a window coefficient or a
    resonator's tuning becomes, through the self-oscillating feedback loop, a tone that drifts
    apart by up to -80 dBFS over a phrase; with these the browser computes the same bits as
    the plug-in. The WebAssembly build links them under the C library's own names (tanhf,
    tanf, cosf, sinf, expm1f), so the engine's code stays as it is.

    They are the algorithms GNU libc 2.36 uses for these functions on x86-64: the sine and
    cosine, and the tangent's reduction by multiples of pi/2, from Arm's optimized routines;
    tanh, expm1 and the tangent's kernel from Sun's fdlibm as converted to single precision by
    Cygnus. Each gives the C library's result for every one of the 2^32 arguments (the sine and
    cosine: the C library's plain variant; on processors with FMA it picks a variant that
    differs in 34 arguments of the 2^32). tests/web checks them against the machine's own C
    library. */
float tanhf (float x) noexcept;
float expm1f (float x) noexcept;
float tanf (float x) noexcept;
float cosf (float x) noexcept;
float sinf (float x) noexcept;

} // namespace squalion::web::clib
