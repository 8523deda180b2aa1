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
struct DifferenceKernels;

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

    /** The same computation done in slices, so that it can be spread between other work:
        each lag's sum still runs over j in increasing order and is kept as a float between
        slices, so the bits are those of compute. The job works in groups of lags (as many
        as the kernel takes at once); a slice advances by a number of terms j of the group
        in hand. Every slice must be given the same frame and difference array. */
    class Job
    {
    public:
        /** Sets up the lags [firstLag, endLag). */
        void start (Kernel kernel, int firstLag, int endLag) noexcept;

        /** Computes up to maxTerms more terms of frame into difference; returns true once
            every lag is written. */
        bool run (const float* frame, float* difference, int maxTerms) noexcept;

        /** Finishes the job. */
        void runToEnd (const float* frame, float* difference) noexcept;

        /** Forgets the job (nothing more is written). */
        void cancel() noexcept;

        bool isDone() const noexcept { return termsLeft == 0; }

        /** The terms still to compute: the work left, for splitting it into equal slices. */
        int getTermsLeft() const noexcept { return termsLeft; }

        // The widest group: 11 accumulators, the broadcast sample and a temporary fill the
        // 16 vector registers of x86-64 without spilling.
        static constexpr int maxVectors = 11;
        static constexpr int maxLanes = 8;

    private:
        friend struct DifferenceKernels;

        /** Plans the next group from groupLag on; the last group's last vector may overlap the
            one before it (those lags come out with the same bits). */
        void planGroup() noexcept;

        Kernel kernel = Kernel::plain;
        int lanes = 1; // lags per vector
        int firstLag = 0, endLag = 0;
        int groupLag = 0; // first lag of the group in hand
        int groupVectors = 0; // vectors in the group in hand; 0 when none is planned
        int lastVectorOffset = 0; // first lag of the group's last vector, relative to groupLag
        int term = 0; // next term j of the group in hand
        int termsLeft = 0;
        alignas (32) float sums[maxVectors * maxLanes] {}; // the group's partial sums between slices
    };
};

} // namespace squalion
