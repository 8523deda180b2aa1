#pragma once

// WebAssembly has no such mode (its arithmetic always keeps denormals), even where its compiler
// translates SSE intrinsics.
#if (defined(__SSE__) && ! defined(__wasm__)) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define SQUALION_HAS_SSE_CSR 1
#else
#define SQUALION_HAS_SSE_CSR 0
#endif

namespace squalion
{

/** While it lives, denormal results and inputs are flushed to zero (FTZ and DAZ on x86's SSE
    unit), as every audio block is processed; the previous mode comes back at its end. Where
    the processor has no such mode it does nothing. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if SQUALION_HAS_SSE_CSR
        previous = _mm_getcsr();
        _mm_setcsr (previous | flushBits);
#endif
    }

    ~ScopedFlushDenormals()
    {
#if SQUALION_HAS_SSE_CSR
        _mm_setcsr (previous);
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if SQUALION_HAS_SSE_CSR
    static constexpr unsigned int flushBits = 0x8040u; // flush to zero (bit 15), denormals are zero (bit 6)
    unsigned int previous = 0;
#endif
};

} // namespace squalion
