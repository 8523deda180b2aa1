#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace squalion::test
{

/** The bit pattern of a float, for bit-for-bit comparisons. */
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline float fromBits (std::uint32_t bits)
{
    float x = 0.0f;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

/** Sets or clears flush-to-zero and denormals-are-zero for its lifetime. */
class ScopedDenormalMode
{
public:
    explicit ScopedDenormalMode (bool flush)
    {
#if defined(__SSE2__)
        saved = _mm_getcsr();
        _mm_setcsr (flush ? (saved | flushBits) : (saved & ~flushBits));
#else
        static_cast<void> (flush);
#endif
    }

    ~ScopedDenormalMode()
    {
#if defined(__SSE2__)
        _mm_setcsr (saved);
#endif
    }

    ScopedDenormalMode (const ScopedDenormalMode&) = delete;
    ScopedDenormalMode& operator= (const ScopedDenormalMode&) = delete;

private:
    static constexpr unsigned flushBits = 0x8040u; // FTZ (bit 15) and DAZ (bit 6)
    unsigned saved = 0;
};

} // namespace squalion::test
