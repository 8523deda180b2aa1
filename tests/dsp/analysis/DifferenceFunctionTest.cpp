/*
 * Checks that the SSE2 and AVX difference-function kernels reproduce the plain loop bit for bit
 * over a set of frames, lag ranges and denormal modes. It also checks that every kernel writes
 * only the lags it is asked for, that the plain loop adds squared differences in increasing sample
 * order, and that the kernel reported as fastest is available. Each output buffer is first filled
 * with a marker NaN, so a lag a kernel left alone can still be recognised. Results are compared as
 * raw bit patterns, so NaN, signed zero and the last bit of every sum all count.
 */
#include "dsp/analysis/DifferenceFunction.h"

#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The vector kernels of the difference function must give exactly the plain loop's bits:
// golden values and every decision downstream depend on the last bit of each lag's sum.

namespace squalion
{
namespace
{
    using test::bitsOf;
    using test::fromBits;
    using test::ScopedDenormalMode;
    using Kernel = DifferenceFunction::Kernel;
    constexpr int frameLength = DifferenceFunction::frameLength;
    // The lag axis is [0, windowLength), with one output value per lag; every buffer and range
    // below is sized by it.
    constexpr int lagCount = DifferenceFunction::windowLength;

    // Names used only in failure messages; the "?" after the switch covers a value that matches no
    // enumerator, since the switch has no default.
    const char* kernelName (Kernel kernel)
    {
        switch (kernel)
        {
            case Kernel::plain:
                return "plain";
            case Kernel::sse2:
                return "sse2";
            case Kernel::avx:
                return "avx";
        }
        return "?";
    }

    // Only the vector kernels that isAvailable accepts are returned, so a machine without AVX
    // still runs the SSE2 comparison instead of failing.
    std::vector<Kernel> vectorKernels()
    {
        std::vector<Kernel> kernels;
        for (const auto kernel : { Kernel::sse2, Kernel::avx })
            if (DifferenceFunction::isAvailable (kernel))
                kernels.push_back (kernel);
        return kernels;
    }

    //==============================================================================
    struct FrameCase
    {
        const char* name;
        std::function<std::vector<float>()> make;
        // Marks frames that the test requires to hold more than 100 subnormal samples, so the
        // denormal cases cannot silently lose their denormals.
        bool hasDenormals = false;
    };

    // One frame of white noise at the given amplitude; each seed gives a different frame that is
    // the same on every run.
    std::vector<float> scaledNoise (float amplitude, std::uint32_t seed)
    {
        return test::whiteNoise (frameLength, amplitude, seed);
    }

    // Later tests pick entries by position: index 0 (random noise) and index 7 (the plucked note).
    // Reordering this table changes what those tests check.
    const FrameCase frameCases[] = {
        { "random samples in (-1, 1)", []
          { return scaledNoise (1.0f, 1u); } },
        { "silence", []
          { return test::silence (frameLength); } },
        { "full-scale samples of random sign",
          []
          {
              // The noise only supplies random signs. Every sample becomes +1 or -1, so each
              // squared difference is exactly 0 or 4.
              auto frame = scaledNoise (1.0f, 2u);
              for (auto& x : frame)
                  x = x < 0.0f ? -1.0f : 1.0f;
              return frame;
          } },
        { "a full-scale sine", []
          { return test::sine (44100.0, 110.0, 1.0f, frameLength); } },
        { "denormal samples among zeros and small normals",
          []
          {
              auto frame = scaledNoise (1.0e-38f, 3u); // mostly denormal (below 1.18e-38)
              // Every third sample is zeroed, so zeros sit among the denormals.
              for (size_t i = 0; i < frame.size(); i += 3)
                  frame[i] = 0.0f;
              // Every seventh sample, from index 1, is scaled by 1e10 up into the normal range (at
              // most about 1e-28), mixing small normals with the denormals.
              for (size_t i = 1; i < frame.size(); i += 7)
                  frame[i] *= 1.0e10f;
              return frame;
          },
          true },
        { "samples whose squares fall into the denormal range", []
          { return scaledNoise (1.0e-19f, 4u); } },
        { "the smallest denormals and the largest finite values",
          []
          {
              auto frame = scaledNoise (1.0f, 5u);
              // Every fifth sample is a smallest-magnitude denormal carrying the noise sample's
              // sign. The next is plus or minus 3.4e38, whose square overflows to infinity. The
              // remaining samples stay ordinary noise.
              for (size_t i = 0; i < frame.size(); ++i)
                  frame[i] = i % 5 == 0 ? fromBits (frame[i] < 0.0f ? 0x80000001u : 0x00000001u)
                                        : (i % 5 == 1 ? (frame[i] < 0.0f ? -3.4e38f : 3.4e38f) : frame[i]);
              return frame;
          },
          true },
        { "a plucked note", []
          { return test::pluckedString (44100.0, test::StringPluck {}, frameLength); } },
    };

    struct LagRange
    {
        // A half-open range of lags, [first, end).
        int first, end;
    };

    /** Every range the pitch schedule can hand out (its budgets from 16 to 1024 lags per call),
        the whole function, and all narrow ranges near both ends of the lag axis, which reach
        every group width and every remainder path of the kernels. */
    std::vector<LagRange> lagRanges()
    {
        // All lags from 1, all lags including 0, lag 0 alone, and the single lag 1023.
        std::vector<LagRange> ranges { { 1, lagCount }, { 0, lagCount }, { 0, 1 }, { 1023, 1024 } };
        // Each budget tiles [1, lagCount) into consecutive chunks, with the last one cut at
        // lagCount; budget 33, for example, gives [1, 34), [34, 67) and so on.
        for (const int budget : { 16, 33, 118, 129, 1024 })
            for (int first = 1; first < lagCount; first += budget)
                ranges.push_back ({ first, std::min (first + budget, lagCount) });
        // Widths 1 to 100, starting at lag 1 or 2 at the low end and ending flush at lagCount at
        // the top end.
        for (int width = 1; width <= 100; ++width)
            for (const int first : { 1, 2, lagCount - width })
                ranges.push_back ({ first, first + width });
        return ranges;
    }

    // Compared through bitsOf rather than ==, because a NaN never compares equal to itself.
    constexpr std::uint32_t untouched = 0x7FC0DEADu; // a NaN no kernel can produce

    std::vector<float> computeRange (Kernel kernel, const std::vector<float>& frame, LagRange range)
    {
        // Every lag starts as the marker, so any lag outside the range that still differs from it
        // afterwards was written by the kernel.
        std::vector<float> difference (lagCount, fromBits (untouched));
        if (kernel == Kernel::plain)
            DifferenceFunction::computePlain (frame.data(), difference.data(), range.first, range.end);
        else
            DifferenceFunction::compute (kernel, frame.data(), difference.data(), range.first, range.end);
        return difference;
    }

    struct DenormalMode
    {
        const char* name;
        bool flush;
    };

    // Each frame is run once with denormals kept and once with flush-to-zero and
    // denormals-are-zero set.
    const DenormalMode denormalModes[] = { { "denormals kept", false }, { "denormals flushed (FTZ and DAZ)", true } };

    TEST (DifferenceFunction, EveryVectorKernelGivesThePlainLoopsBitsForEveryFrameLagRangeAndDenormalMode)
    {
        const auto kernels = vectorKernels();
        // A build without any vector kernel fails here instead of passing with nothing compared.
        ASSERT_FALSE (kernels.empty()) << "an x86-64 build has at least the SSE2 kernel";
        const auto ranges = lagRanges();

        for (const auto& frameCase : frameCases)
        {
            // Made before the mode is set, so the denormal frames keep their denormals.
            const auto frame = frameCase.make();
            ASSERT_EQ (frame.size(), static_cast<size_t> (frameLength)) << frameCase.name;
            if (frameCase.hasDenormals)
            {
                // Proves the denormal frames really hold more than 100 subnormal samples before
                // they are compared.
                EXPECT_GT (std::count_if (frame.begin(), frame.end(), [] (float x)
                                          { return std::fpclassify (x) == FP_SUBNORMAL; }),
                           100)
                    << "denormal samples in the frame of " << frameCase.name;
            }

            for (const auto& mode : denormalModes)
            {
                // The mode is held for this pass over all kernels and ranges.
                const ScopedDenormalMode scopedMode (mode.flush);

                for (const auto kernel : kernels)
                {
                    int mismatchedRanges = 0;
                    for (const auto range : ranges)
                    {
                        // The plain loop is recomputed under the same mode, so flushing acts on
                        // the reference and the kernel alike.
                        const auto expected = computeRange (Kernel::plain, frame, range);
                        const auto actual = computeRange (kernel, frame, range);

                        for (int lag = 0; lag < lagCount; ++lag)
                        {
                            const auto index = static_cast<size_t> (lag);
                            if (bitsOf (actual[index]) != bitsOf (expected[index]))
                            {
                                ADD_FAILURE() << kernelName (kernel) << " kernel, " << frameCase.name << ", " << mode.name << ", lags ["
                                              << range.first << ", " << range.end << "): lag " << lag << " is " << actual[index]
                                              << " (bits " << std::hex << bitsOf (actual[index]) << "), the plain loop gives "
                                              << expected[index] << " (bits " << bitsOf (expected[index]) << std::dec << ")";
                                ++mismatchedRanges;
                                // Only the first differing lag of each range is reported, which
                                // keeps one bad range from flooding the log.
                                break;
                            }
                        }
                        // After four mismatched ranges, the rest of this kernel's ranges are
                        // skipped; the other kernels and modes still run.
                        if (mismatchedRanges > 3)
                            break;
                    }
                }
            }
        }
    }

    TEST (DifferenceFunction, KernelsWriteOnlyTheLagsTheyAreAskedFor)
    {
        // The noise frame gives non-zero sums, so a lag the kernel wrote can never equal the
        // marker by chance.
        const auto frame = frameCases[0].make();
        // The plain loop is included here, because it too must leave lags outside its range
        // untouched.
        for (const auto kernel : { Kernel::plain, Kernel::sse2, Kernel::avx })
        {
            if (! DifferenceFunction::isAvailable (kernel))
                continue;

            for (const auto range : lagRanges())
            {
                const auto difference = computeRange (kernel, frame, range);
                int outside = 0;
                for (int lag = 0; lag < lagCount; ++lag)
                    if ((lag < range.first || lag >= range.end) && bitsOf (difference[static_cast<size_t> (lag)]) != untouched)
                        ++outside;
                EXPECT_EQ (outside, 0) << kernelName (kernel) << " kernel, lags [" << range.first << ", " << range.end << "): lags written outside the range";
            }
        }
    }

    TEST (DifferenceFunction, ThePlainLoopSumsTheSquaredDifferencesInIncreasingOrder)
    {
        // d(tau) by its definition, with the order of the single-precision additions spelled out.
        const auto frame = frameCases[7].make();
        std::vector<float> difference (lagCount);
        // The whole axis from lag 0 is computed, so that d(0) can be checked too.
        DifferenceFunction::computePlain (frame.data(), difference.data(), 0, lagCount);

        for (const int lag : { 0, 1, 31, 400, 401, 734, 1023 })
        {
            // The reference adds in single precision from j = 0 upward; any other order of
            // additions can change the last bit of the sum.
            float sum = 0.0f;
            for (int j = 0; j < lagCount; ++j)
            {
                const float delta = frame[static_cast<size_t> (j)] - frame[static_cast<size_t> (j + lag)];
                sum = sum + delta * delta;
            }
            EXPECT_EQ (bitsOf (difference[static_cast<size_t> (lag)]), bitsOf (sum)) << "d(" << lag << ") of a plucked note";
        }
        // Each delta at lag 0 is x - x, which is exactly zero, so the sum is zero.
        EXPECT_EQ (difference[0], 0.0f) << "d(0) is zero";
    }

    TEST (DifferenceFunction, TheFastestKernelIsAvailable)
    {
        const auto fastest = DifferenceFunction::fastestAvailable();
        EXPECT_TRUE (DifferenceFunction::isAvailable (fastest)) << kernelName (fastest) << " kernel";
#if defined(__SSE2__)
        // When SSE2 is enabled at compile time, the fastest kernel must be a vector one.
        EXPECT_NE (fastest, Kernel::plain) << "an SSE2 build always has a vector kernel";
#endif
    }

} // namespace
} // namespace squalion
