#include "DifferenceFunction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#define SQUALION_HAS_SSE2 1
#else
#define SQUALION_HAS_SSE2 0
#endif

// AVX is used only through functions compiled for it and called after a run-time check,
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
    constexpr int terms = DifferenceFunction::windowLength;
    constexpr int maxVectors = DifferenceFunction::maxVectors;

    // Ranges wider than maxVectors vectors are split into groups of this many: every group keeps
    // at least three accumulator chains, so its additions never wait on each other.
    constexpr int splitVectors = 8;

    /** First lag of vector v of an n-vector group, relative to the group's first lag: the
        vectors follow each other, except that the last one may be moved back to end the group
        exactly at the end of the range (its lags overlap the previous vector's, and come out
        with the same bits). */
    std::ptrdiff_t offsetOf (std::size_t v, std::size_t n, std::ptrdiff_t lanes, std::ptrdiff_t lastOffset) noexcept
    {
        return v + 1 == n ? lastOffset : static_cast<std::ptrdiff_t> (v) * lanes;
    }

#if SQUALION_HAS_SSE2
    /** Lane by lane the plain loop's term: delta = x[j] - x[j + lag], then delta * delta. */
    inline __m128 squaredDifference (__m128 x, const float* lagged) noexcept
    {
        const __m128 delta = _mm_sub_ps (x, _mm_loadu_ps (lagged));
        return _mm_mul_ps (delta, delta);
    }

    /** One group of sizeof...(V) vectors of four lags from tau on; V numbers the vectors. The
        fold expressions spell out one accumulator per vector, so they stay in registers. */
    template <std::size_t... V>
    void sse2Group (const float* frame, float* difference, int tau, std::ptrdiff_t lastOffset, std::index_sequence<V...>) noexcept
    {
        constexpr std::size_t n = sizeof...(V);
        const float* const lagged = frame + tau;
        __m128 sum[] = { (static_cast<void> (V), _mm_setzero_ps())... };

        for (int j = 0; j < terms; ++j)
        {
            const __m128 x = _mm_set1_ps (frame[j]);
            ((sum[V] = _mm_add_ps (sum[V], squaredDifference (x, lagged + offsetOf (V, n, 4, lastOffset) + j))), ...);
        }

        (_mm_storeu_ps (difference + tau + offsetOf (V, n, 4, lastOffset), sum[V]), ...);
    }

    template <std::size_t N>
    void sse2GroupOf (const float* frame, float* difference, int tau, std::ptrdiff_t lastOffset) noexcept
    {
        sse2Group (frame, difference, tau, lastOffset, std::make_index_sequence<N> {});
    }
#endif

#if SQUALION_HAS_AVX_DISPATCH
    SQUALION_AVX_FUNCTION inline __m256 squaredDifference (__m256 x, const float* lagged) noexcept
    {
        const __m256 delta = _mm256_sub_ps (x, _mm256_loadu_ps (lagged));
        return _mm256_mul_ps (delta, delta);
    }

    /** As sse2Group, eight lags per vector. */
    template <std::size_t... V>
    SQUALION_AVX_FUNCTION void avxGroup (const float* frame, float* difference, int tau, std::ptrdiff_t lastOffset,
                                         std::index_sequence<V...>) noexcept
    {
        constexpr std::size_t n = sizeof...(V);
        const float* const lagged = frame + tau;
        __m256 sum[] = { (static_cast<void> (V), _mm256_setzero_ps())... };

        for (int j = 0; j < terms; ++j)
        {
            const __m256 x = _mm256_broadcast_ss (frame + j);
            ((sum[V] = _mm256_add_ps (sum[V], squaredDifference (x, lagged + offsetOf (V, n, 8, lastOffset) + j))), ...);
        }

        (_mm256_storeu_ps (difference + tau + offsetOf (V, n, 8, lastOffset), sum[V]), ...);
    }

    template <std::size_t N>
    SQUALION_AVX_FUNCTION void avxGroupOf (const float* frame, float* difference, int tau, std::ptrdiff_t lastOffset) noexcept
    {
        avxGroup (frame, difference, tau, lastOffset, std::make_index_sequence<N> {});
    }
#endif

    using GroupFunction = void (*) (const float*, float*, int, std::ptrdiff_t);
    using GroupTable = std::array<GroupFunction, maxVectors + 1>; // entry n runs n vectors

#if SQUALION_HAS_SSE2
    template <std::size_t... N>
    constexpr GroupTable sse2Table (std::index_sequence<N...>) noexcept
    {
        return { nullptr, &sse2GroupOf<N + 1>... };
    }
#endif

#if SQUALION_HAS_AVX_DISPATCH
    template <std::size_t... N>
    constexpr GroupTable avxTable (std::index_sequence<N...>) noexcept
    {
        return { nullptr, &avxGroupOf<N + 1>... };
    }
#endif

    /** Walks [firstLag, endLag) in groups of at most maxVectors vectors of the given width. */
    void computeInGroups (const GroupTable& groups, int lanes, const float* frame, float* difference, int firstLag, int endLag) noexcept
    {
        for (int tau = firstLag; tau < endLag;)
        {
            const int left = endLag - tau;
            const int vectorsLeft = (left + lanes - 1) / lanes;
            const int vectors = vectorsLeft > maxVectors ? splitVectors : vectorsLeft;
            const bool lastGroup = vectors == vectorsLeft;
            const int lastOffset = lastGroup ? left - lanes : (vectors - 1) * lanes;

            groups[static_cast<std::size_t> (vectors)](frame, difference, tau, lastOffset);
            tau = lastGroup ? endLag : tau + vectors * lanes;
        }
    }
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
    // A range narrower than one vector has no room for the overlapping last vector.
    switch (kernel)
    {
#if SQUALION_HAS_AVX_DISPATCH
        case Kernel::avx:
            if (endLag - firstLag >= 8 && isAvailable (Kernel::avx))
            {
                static constexpr auto groups = avxTable (std::make_index_sequence<maxVectors> {});
                computeInGroups (groups, 8, frame, difference, firstLag, endLag);
                return;
            }
            break;
#endif
#if SQUALION_HAS_SSE2
        case Kernel::sse2:
            if (endLag - firstLag >= 4)
            {
                static constexpr auto groups = sse2Table (std::make_index_sequence<maxVectors> {});
                computeInGroups (groups, 4, frame, difference, firstLag, endLag);
                return;
            }
            break;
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
        for (int j = 0; j < windowLength; ++j)
        {
            const float delta = frame[j] - lagged[j];
            sum += delta * delta;
        }
        difference[tau] = sum;
    }
}

} // namespace squalion
