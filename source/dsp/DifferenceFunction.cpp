/*
 * Computes the difference function over a range of lags, either in one call or in budgeted slices
 * through Job. Job::start picks the kernel and counts the work, planGroup lays out the next group
 * of lags, and run hands term ranges of that group to DifferenceKernels::runGroup. runGroup
 * dispatches, through tables indexed by vector count, to an SSE2 or AVX instantiation or to the
 * plain loop. Partial sums wait in Job::sums between slices and reach difference only after a
 * group's 1024th term. Each lane adds its lag's terms in the same order as computePlain.
 */
#include "DifferenceFunction.h"

#include <algorithm>
#include <array>
#include <climits>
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
    constexpr int maxVectors = DifferenceFunction::Job::maxVectors;

    // Groups wider than maxVectors are split into groups of this many vectors: at least three
    // accumulator chains per group keep the additions from waiting on each other.
    constexpr int splitVectors = 8;

    // Lags per vector of a kernel; the plain kernel handles one lag at a time.
    int lanesOf (DifferenceFunction::Kernel kernel) noexcept
    {
        switch (kernel)
        {
            case DifferenceFunction::Kernel::sse2:
                return 4;
            case DifferenceFunction::Kernel::avx:
                return 8;
            case DifferenceFunction::Kernel::plain:
                break;
        }
        return 1;
    }

    /** Vectors of the next group for r lags left, with lanes lags per vector. */
    int groupVectorsFor (int r, int lanes) noexcept
    {
        // The plain kernel makes every group a single one-lane vector, that is, one lag.
        if (lanes == 1)
            return 1;
        const int all = (r + lanes - 1) / lanes;
        // Up to maxVectors vectors form one group, rounded up so the last vector may overlap;
        // wider ranges take splitVectors. A split happens only when r exceeds 11 * lanes, so it
        // leaves more than three vectors of lags, never less than one. Example: sse2 with r = 100
        // gives 25, so 8 vectors (32 lags); r = 68 gives 17, again 8; r = 36 gives 9.
        return all > maxVectors ? splitVectors : all;
    }
} // namespace

/** The group kernels: one pass over terms [term, term + count) of the group in hand. */
struct DifferenceKernels
{
    using Job = DifferenceFunction::Job;

    /** First lag of vector v of an n-vector group, relative to the group's first lag. */
    static std::ptrdiff_t offsetOf (std::size_t v, std::size_t n, std::ptrdiff_t lanes, std::ptrdiff_t lastVectorOffset) noexcept
    {
        // Every vector but the last starts v * lanes in; the last starts at lastVectorOffset, so
        // it ends exactly at the group's end.
        return v + 1 == n ? lastVectorOffset : static_cast<std::ptrdiff_t> (v) * lanes;
    }

    /** One lag with the plain loop's own statements. */
    static void plainGroup (Job& job, const float* frame, float* difference, int count) noexcept
    {
        const float* const lagged = frame + job.groupLag;
        // The sum resumes from the previous slice; planGroup zeroes it at each group's start.
        float sum = job.sums[0];
        const int end = job.term + count;
        for (int j = job.term; j < end; ++j)
        {
            const float delta = frame[j] - lagged[j];
            sum += delta * delta;
        }
        job.term = end;
        // Only a finished sum goes to difference; an unfinished one waits in sums for the next
        // slice.
        if (end == terms)
            difference[job.groupLag] = sum;
        else
            job.sums[0] = sum;
    }

#if SQUALION_HAS_SSE2
    /** Lane by lane the plain loop's term: delta = x[j] - x[j + lag], then delta * delta. */
    static __m128 squaredDifference (__m128 x, const float* lagged) noexcept
    {
        const __m128 delta = _mm_sub_ps (x, _mm_loadu_ps (lagged));
        return _mm_mul_ps (delta, delta);
    }

    /** A group of sizeof...(V) vectors of four lags; V numbers the vectors. The fold
        expressions spell out one accumulator per vector, so they stay in registers. */
    template <std::size_t... V>
    static void sse2Group (Job& job, const float* frame, float* difference, int count, std::index_sequence<V...>) noexcept
    {
        constexpr std::size_t n = sizeof...(V);
        const float* const lagged = frame + job.groupLag;
        const std::ptrdiff_t last = job.lastVectorOffset;
        // Vector V's partial sums come back from slots 4V to 4V + 3, all zero for a fresh group.
        __m128 sum[] = { _mm_loadu_ps (job.sums + 4 * V)... };

        const int end = job.term + count;
        for (int j = job.term; j < end; ++j)
        {
            // Each lane subtracts its own lagged sample x[j + lag + lane] from the same broadcast
            // frame[j].
            const __m128 x = _mm_set1_ps (frame[j]);
            ((sum[V] = _mm_add_ps (sum[V], squaredDifference (x, lagged + offsetOf (V, n, 4, last) + j))), ...);
        }

        job.term = end;
        // The stores use the loop's offsets, so each lane lands at difference[its lag].
        if (end == terms)
            (_mm_storeu_ps (difference + job.groupLag + offsetOf (V, n, 4, last), sum[V]), ...);
        else
            (_mm_storeu_ps (job.sums + 4 * V, sum[V]), ...);
    }

    template <std::size_t N>
    static void sse2GroupOf (Job& job, const float* frame, float* difference, int count) noexcept
    {
        sse2Group (job, frame, difference, count, std::make_index_sequence<N> {});
    }
#endif

#if SQUALION_HAS_AVX_DISPATCH
    SQUALION_AVX_FUNCTION static __m256 squaredDifference (__m256 x, const float* lagged) noexcept
    {
        const __m256 delta = _mm256_sub_ps (x, _mm256_loadu_ps (lagged));
        return _mm256_mul_ps (delta, delta);
    }

    /** As sse2Group, eight lags per vector. */
    template <std::size_t... V>
    SQUALION_AVX_FUNCTION static void avxGroup (Job& job, const float* frame, float* difference, int count, std::index_sequence<V...>) noexcept
    {
        constexpr std::size_t n = sizeof...(V);
        const float* const lagged = frame + job.groupLag;
        const std::ptrdiff_t last = job.lastVectorOffset;
        __m256 sum[] = { _mm256_loadu_ps (job.sums + 8 * V)... };

        const int end = job.term + count;
        for (int j = job.term; j < end; ++j)
        {
            const __m256 x = _mm256_broadcast_ss (frame + j);
            ((sum[V] = _mm256_add_ps (sum[V], squaredDifference (x, lagged + offsetOf (V, n, 8, last) + j))), ...);
        }

        job.term = end;
        if (end == terms)
            (_mm256_storeu_ps (difference + job.groupLag + offsetOf (V, n, 8, last), sum[V]), ...);
        else
            (_mm256_storeu_ps (job.sums + 8 * V, sum[V]), ...);
    }

    template <std::size_t N>
    SQUALION_AVX_FUNCTION static void avxGroupOf (Job& job, const float* frame, float* difference, int count) noexcept
    {
        avxGroup (job, frame, difference, count, std::make_index_sequence<N> {});
    }
#endif

    using GroupFunction = void (*) (Job&, const float*, float*, int);

    /** Entry n runs the n-vector group; entry 0 is unused. */
    template <std::size_t... N>
    static constexpr std::array<GroupFunction, sizeof...(N) + 1> sse2Table (std::index_sequence<N...>) noexcept
    {
#if SQUALION_HAS_SSE2
        // Entry N + 1 is the (N + 1)-vector group, so entries 1 to maxVectors cover every
        // groupVectors that planGroup gives.
        return { nullptr, &sse2GroupOf<N + 1>... };
#else
        // With every entry null, runGroup falls back to plainGroup.
        return {};
#endif
    }

    template <std::size_t... N>
    static constexpr std::array<GroupFunction, sizeof...(N) + 1> avxTable (std::index_sequence<N...>) noexcept
    {
#if SQUALION_HAS_AVX_DISPATCH
        return { nullptr, &avxGroupOf<N + 1>... };
#else
        return {};
#endif
    }

    /** Runs count terms of the group in hand with the job's kernel. */
    static void runGroup (Job& job, const float* frame, float* difference, int count) noexcept
    {
        // Built at compile time and indexed by groupVectors, which is between 1 and maxVectors
        // whenever a group is in hand.
        static constexpr auto sse2Groups = sse2Table (std::make_index_sequence<maxVectors> {});
        static constexpr auto avxGroups = avxTable (std::make_index_sequence<maxVectors> {});
        const auto vectors = static_cast<std::size_t> (job.groupVectors);

        switch (job.kernel)
        {
            case DifferenceFunction::Kernel::avx:
                if (avxGroups[vectors] != nullptr)
                    return avxGroups[vectors](job, frame, difference, count);
                break;
            case DifferenceFunction::Kernel::sse2:
                if (sse2Groups[vectors] != nullptr)
                    return sse2Groups[vectors](job, frame, difference, count);
                break;
            case DifferenceFunction::Kernel::plain:
                break;
        }
        // Reached for the plain kernel and whenever the chosen kernel's table is empty in this
        // build.
        plainGroup (job, frame, difference, count);
    }
};

//==============================================================================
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
            // __builtin_cpu_init lets the check work even when called from a static constructor.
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
    Job job;
    job.start (kernel, firstLag, endLag);
    job.runToEnd (frame, difference);
}

void DifferenceFunction::computePlain (const float* frame, float* difference, int firstLag, int endLag) noexcept
{
    // lagged[j] reaches frame[tau + 1023] at most, hence the read bound of endLag + 1022.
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

//==============================================================================
void DifferenceFunction::Job::start (Kernel kernelToUse, int first, int end) noexcept
{
    // A range narrower than one vector (or a kernel this processor lacks) takes the plain loop.
    kernel = isAvailable (kernelToUse) && end - first >= lanesOf (kernelToUse) ? kernelToUse : Kernel::plain;
    lanes = lanesOf (kernel);
    firstLag = first;
    // An inverted range becomes empty: no groups, termsLeft 0, and the job is done at once.
    endLag = std::max (first, end);

    int groups = 0;
    // Walks the same group sizes planGroup will choose, so termsLeft is exactly groups times 1024.
    // Example: sse2 over lags 0 to 100 gives groups of 32, 32 and 36 lags, so 3 * 1024 terms.
    for (int lag = firstLag; lag < endLag; ++groups)
        lag = std::min (lag + groupVectorsFor (endLag - lag, lanes) * lanes, endLag);
    termsLeft = groups * terms;

    groupLag = firstLag;
    planGroup();
}

void DifferenceFunction::Job::planGroup() noexcept
{
    const int left = endLag - groupLag;
    term = 0;
    std::fill (std::begin (sums), std::end (sums), 0.0f);

    if (left <= 0)
    {
        // groupVectors 0 marks no group in hand; termsLeft is then 0, so runGroup is not called.
        groupVectors = 0;
        return;
    }

    groupVectors = groupVectorsFor (left, lanes);
    const bool lastGroup = groupVectors * lanes >= left;
    // The last group's final vector is pulled back to end at endLag. Example: sse2 with 10 lags
    // left gives 3 vectors at offsets 0, 4 and 6, so lags 6 and 7 are computed twice.
    lastVectorOffset = lastGroup ? left - lanes : (groupVectors - 1) * lanes;
}

bool DifferenceFunction::Job::run (const float* frame, float* difference, int maxTerms) noexcept
{
    while (termsLeft > 0 && maxTerms > 0)
    {
        // One kernel call never crosses a group boundary: count stops at the group's 1024th term,
        // and the loop carries any budget left into the next group.
        const int count = std::min (maxTerms, terms - term);
        DifferenceKernels::runGroup (*this, frame, difference, count);
        termsLeft -= count;
        maxTerms -= count;

        if (term == terms)
        {
            // min keeps groupLag at endLag after the last group, so planGroup finds nothing left.
            groupLag = std::min (groupLag + groupVectors * lanes, endLag);
            planGroup();
        }
    }
    return termsLeft == 0;
}

void DifferenceFunction::Job::runToEnd (const float* frame, float* difference) noexcept
{
    // INT_MAX exceeds any job's total of at most 1024 groups times 1024 terms.
    run (frame, difference, INT_MAX);
}

void DifferenceFunction::Job::cancel() noexcept
{
    // With termsLeft 0, run returns at once and isDone is true; sums and difference stay as they
    // are.
    termsLeft = 0;
    groupVectors = 0;
}

} // namespace squalion
