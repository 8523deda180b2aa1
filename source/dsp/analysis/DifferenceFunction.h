#pragma once

namespace squalion
{

/** The pitch detector's difference function over a 2048-sample frame x:

        d(tau) = sum over j = 0..1023, in increasing j, of (x[j] - x[j + tau])^2,

    accumulated in single precision, for a range of lags tau in 0..1023.

    This is a million multiply-adds per analysis, the largest cost of the plug-in, so
    besides the plain loop there are vector kernels. They put one lag in each vector
    lane: every lane performs exactly the plain loop's sequence of single-precision
    subtractions, multiplications and additions for its own lag (nothing is
    reassociated and nothing is fused), so every kernel gives the same bits as the
    plain loop, with or without denormals flushed. */
class DifferenceFunction
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int windowLength = 1024; // terms per lag, and one past the last lag

    enum class Kernel
    {
        plain, // the reference loop, one lag at a time
        sse2, // four lags per vector (x86-64 baseline)
        avx // eight lags per vector, chosen at run time on processors that have AVX
    };

    static bool isAvailable (Kernel kernel) noexcept;

    /** The widest kernel this processor runs. */
    static Kernel fastestAvailable() noexcept;

    /** Writes difference[tau] for firstLag <= tau < endLag (0 <= firstLag <= endLag <= 1024),
        reading frame[0 .. endLag + 1022]. An unavailable kernel falls back to the plain loop. */
    static void compute (Kernel kernel, const float* frame, float* difference, int firstLag, int endLag) noexcept;

    /** The plain loop: the definition every kernel must match bit for bit. */
    static void computePlain (const float* frame, float* difference, int firstLag, int endLag) noexcept;

    // The kernels take up to this many vectors of lags at once: 11 accumulators, the broadcast
    // sample and a temporary fill the 16 vector registers of x86-64 without spilling.
    static constexpr int maxVectors = 11;
};

} // namespace squalion
