#include "DifferenceFunction.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#define SQUALION_HAS_SSE2 1
#else
#define SQUALION_HAS_SSE2 0
#endif

// AVX is used only through a function compiled for it and called after a run-time check,
// so the library itself stays portable x86-64.
#if SQUALION_HAS_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SQUALION_HAS_AVX_DISPATCH 1
#define SQUALION_AVX_FUNCTION __attribute__ ((target ("avx")))
#else
#define SQUALION_HAS_AVX_DISPATCH 0
#endif

namespace squalion
{

namespace
{
    constexpr auto terms = static_cast<std::size_t> (DifferenceFunction::windowLength);

    // The kernels walk the lag range in groups of Vectors x lanes lags, widest group first.
    // Eight vectors give eight independent accumulator chains, enough to hide the latency of
    // the additions; a remainder narrower than one vector is recomputed by one vector whose
    // lags overlap lags already done (they come out with the same bits), or by the plain
    // loop when the whole range is narrower than a vector.
    template <std::size_t Vectors, int Lanes, typename Group>
    void walkGroups (const float* frame, float* difference, int firstLag, int endLag, Group&& group) noexcept
    {
        int tau = firstLag;
        constexpr int widest = static_cast<int> (Vectors) * Lanes;

        while (endLag - tau >= widest)
        {
            group (std::integral_constant<std::size_t, Vectors> {}, tau);
            tau += widest;
        }
        if (endLag - tau >= 4 * Lanes)
        {
            group (std::integral_constant<std::size_t, 4> {}, tau);
            tau += 4 * Lanes;
        }
        if (endLag - tau >= 2 * Lanes)
        {
            group (std::integral_constant<std::size_t, 2> {}, tau);
            tau += 2 * Lanes;
        }
        if (endLag - tau >= Lanes)
        {
            group (std::integral_constant<std::size_t, 1> {}, tau);
            tau += Lanes;
        }
        if (tau < endLag)
        {
            if (endLag - firstLag >= Lanes)
                group (std::integral_constant<std::size_t, 1> {}, endLag - Lanes);
            else
                DifferenceFunction::computePlain (frame, difference, tau, endLag);
        }
    }

#if SQUALION_HAS_SSE2
    /** Lane by lane the plain loop's term: delta = x[j] - x[j + lag], then delta * delta. */
    inline __m128 squaredDifference (__m128 x, const float* lagged) noexcept
    {
        const __m128 delta = _mm_sub_ps (x, _mm_loadu_ps (lagged));
        return _mm_mul_ps (delta, delta);
    }

    /** Lags tau .. tau + 4 * sizeof...(V) - 1, four per vector; V numbers the vectors. The
        fold expressions spell out one accumulator per vector, so they stay in registers. */
    template <std::size_t... V>
    inline void sse2Group (const float* frame, float* difference, int tau, std::index_sequence<V...>) noexcept
    {
        const float* const lagged = frame + tau;
        __m128 sum[] = { (static_cast<void> (V), _mm_setzero_ps())... };

        for (std::size_t j = 0; j < terms; ++j)
        {
            const __m128 x = _mm_set1_ps (frame[j]);
            ((sum[V] = _mm_add_ps (sum[V], squaredDifference (x, lagged + j + 4 * V))), ...);
        }

        (_mm_storeu_ps (difference + tau + 4 * V, sum[V]), ...);
    }

    void computeSse2 (const float* frame, float* difference, int firstLag, int endLag) noexcept
    {
        walkGroups<8, 4> (frame, difference, firstLag, endLag, [frame, difference] (auto vectors, int tau)
                          { sse2Group (frame, difference, tau, std::make_index_sequence<decltype (vectors)::value> {}); });
    }
#endif

#if SQUALION_HAS_AVX_DISPATCH
    SQUALION_AVX_FUNCTION inline __m256 squaredDifference (__m256 x, const float* lagged) noexcept
    {
        const __m256 delta = _mm256_sub_ps (x, _mm256_loadu_ps (lagged));
        return _mm256_mul_ps (delta, delta);
    }

    /** Lags tau .. tau + 8 * sizeof...(V) - 1, eight per vector; as sse2Group. */
    template <std::size_t... V>
    SQUALION_AVX_FUNCTION void avxGroup (const float* frame, float* difference, int tau, std::index_sequence<V...>) noexcept
    {
        const float* const lagged = frame + tau;
        __m256 sum[] = { (static_cast<void> (V), _mm256_setzero_ps())... };

        for (std::size_t j = 0; j < terms; ++j)
        {
            const __m256 x = _mm256_broadcast_ss (frame + j);
            ((sum[V] = _mm256_add_ps (sum[V], squaredDifference (x, lagged + j + 8 * V))), ...);
        }

        (_mm256_storeu_ps (difference + tau + 8 * V, sum[V]), ...);
    }

    // Only the groups are compiled for AVX; each is a whole 1024-term pass, so calling them
    // from this portable walk costs nothing measurable.
    void computeAvx (const float* frame, float* difference, int firstLag, int endLag) noexcept
    {
        walkGroups<8, 8> (frame, difference, firstLag, endLag, [frame, difference] (auto vectors, int tau)
                          { avxGroup (frame, difference, tau, std::make_index_sequence<decltype (vectors)::value> {}); });
    }
#endif
} // namespace

bool DifferenceFunction::isAvailable (Kernel kernel) noexcept
{
    switch (kernel)
    {
        case Kernel::plain:
            return true;
        case Kernel::sse2:
            return SQUALION_HAS_SSE2 != 0;
        case Kernel::avx:
#if SQUALION_HAS_AVX_DISPATCH
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx") != 0;
#else
            return false;
#endif
    }
    return false;
}

DifferenceFunction::Kernel DifferenceFunction::fastestAvailable() noexcept
{
    if (isAvailable (Kernel::avx))
        return Kernel::avx;
    if (isAvailable (Kernel::sse2))
        return Kernel::sse2;
    return Kernel::plain;
}

void DifferenceFunction::compute (Kernel kernel, const float* frame, float* difference, int firstLag, int endLag) noexcept
{
    switch (kernel)
    {
#if SQUALION_HAS_AVX_DISPATCH
        case Kernel::avx:
            if (isAvailable (Kernel::avx))
            {
                computeAvx (frame, difference, firstLag, endLag);
                return;
            }
            break;
#endif
#if SQUALION_HAS_SSE2
        case Kernel::sse2:
            computeSse2 (frame, difference, firstLag, endLag);
            return;
#endif
        default:
            break;
    }
    computePlain (frame, difference, firstLag, endLag);
}

void DifferenceFunction::computePlain (const float* frame, float* difference, int firstLag, int endLag) noexcept
{
    for (int tau = firstLag; tau < endLag; ++tau)
    {
        const float* const lagged = frame + tau;
        float sum = 0.0f;
        for (std::size_t j = 0; j < terms; ++j)
        {
            const float delta = frame[j] - lagged[j];
            sum += delta * delta;
        }
        difference[tau] = sum;
    }
}

} // namespace squalion
