#pragma once

#include "DifferenceFunction.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace squalion
{

/** Tracks the fundamental frequency of the played note.

    A difference-function detector of the YIN kind (cumulative-mean-normalised
    difference, absolute threshold, parabolic refinement) over a 2048-sample
    frame, followed by a tracker that smooths the estimate, ignores single-frame
    jumps, and uses windowed Goertzel energies to correct octave errors.

    The expensive difference function is computed incrementally: startAnalysis
    snapshots the input ring, and each advance computes a bounded number of lags,
    finishing the analysis in the call that completes the last lag. Input above
    60 kHz is low-passed and decimated so the lag range and cost stay the same. */
class PitchDetector
{
public:
    static constexpr int frameLength = 2048; // analysis frame, samples at the ring's rate
    static constexpr int differenceLength = 1024; // difference window, and lags 1..1023

    void prepare (double sampleRate) noexcept;

    /** Every input sample, in order. */
    void pushSample (float x) noexcept
    {
        if (decimation > 1)
        {
            // Four one-pole low-pass stages at 6 kHz against aliasing into the ring.
            for (float& stage : antiAliasState)
            {
                stage = stage + (x - stage) * antiAliasCoef;
                x = stage;
            }

            if (++decimationCounter < decimation)
                return;

            decimationCounter = 0;
        }

        ring[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & (frameLength - 1);
    }

    /** True when no analysis is in progress. */
    bool isIdle() const noexcept { return analysisState == idleState; }

    //==============================================================================
    // Silence. Once the anti-alias filter has settled to exactly 0 and the ring holds only
    // zeros (samplesToFillRing() zero samples after the filter settled), zeros change nothing
    // but the ring position, and an analysis of the all-zero ring has a known outcome: no
    // confidence, no octave confirmation, the published pair kept. The caller that knows the
    // ring is silent skips the work with the calls below; they leave every value that can
    // matter later as the full calls would.

    /** True when a silent sample would leave the anti-alias stages (used when decimating) as
        they are. With denormals flushed they may come to rest a little above 0; the ring then
        fills with that one value, and a constant frame is silence to the analysis as zeros are. */
    bool isFilterAtRest() const noexcept
    {
        if (decimation <= 1)
            return true;
        float x = 0.0f;
        for (const float stage : antiAliasState)
        {
            if (stage + (x - stage) * antiAliasCoef != stage)
                return false;
            x = stage;
        }
        return true;
    }

    /** Zero input samples, after the filter is at rest, until every ring slot holds one. */
    int samplesToFillRing() const noexcept { return frameLength * decimation; }

    /** True while idle or computing an analysis begun with startSilentAnalysis. */
    bool isIdleOrAnalysingSilence() const noexcept { return analysisState == idleState || analysingSilence; }

    /** numSamples zero samples into a silent ring: only the write position moves. */
    void skipZeros (int numSamples) noexcept;

    /** startAnalysis of a silent ring, without copying it. */
    void startSilentAnalysis() noexcept;

    /** advance for an analysis of a silent ring: the same calls, without the lags. */
    bool advanceSilently (int lagBudget) noexcept;

    /** Snapshots the ring, oldest sample first, and starts an analysis. Call only while idle. */
    void startAnalysis() noexcept;

    /** Computes up to lagBudget lags (at least one); returns true exactly when an
        analysis finished in this call. */
    bool advance (int lagBudget) noexcept;

    /** Forgets the tracked note; the published pair and any running analysis stay. */
    void clearTracking() noexcept;

    /** The last step of an analysis, for a confident one: the estimate goes through the
        tracker and the octave check and is published. An estimate that is not a positive,
        finite frequency publishes nothing new, reads as no confidence and resets the octave
        check's confirmations. */
    void publishEstimate (float estimateHz) noexcept;

    /** The kernel of the difference function; every kernel gives the same bits, only the
        speed differs. The widest one the processor runs is chosen at construction; one it
        does not run is ignored. */
    void setDifferenceKernel (DifferenceFunction::Kernel kernel) noexcept;
    DifferenceFunction::Kernel getDifferenceKernel() const noexcept { return differenceKernel; }

    /** With true, every analysis computes all 1023 lags instead of only those whose values can
        change a result (see startAnalysis), and each Goertzel energy on its own instead of up to
        four side by side: the computation as defined. The results are the same bits either
        way; this is for the tests and benchmarks that hold the fast paths to the definition. */
    void setDefinitionMode (bool shouldFollowTheDefinition) noexcept { definitionMode = shouldFollowTheDefinition; }

    /** The windowed Goertzel energies of the last snapshot at count (up to four) frequencies,
        as the octave checks measure them. */
    void measureEnergies (const float* hz, float* energies, int count) const noexcept { goertzel (hz, energies, count); }

    float getPublishedHz() const noexcept { return publishedHz; }
    bool isPublishedValid() const noexcept { return publishedValid; }
    float getConfidence() const noexcept { return confidence; }

    float getTrackedHz() const noexcept { return trackedHz; }
    float getCandidateHz() const noexcept { return candidateHz; }
    std::int32_t getOctaveShift() const noexcept { return octaveShift; }
    std::int32_t getPendingShift() const noexcept { return pendingShift; }
    std::int32_t getShiftConfirmations() const noexcept { return shiftConfirmations; }
    std::int32_t getDecimation() const noexcept { return decimation; }
    double getEffectiveRate() const noexcept { return effectiveRate; }
    float getAntiAliasCoef() const noexcept { return antiAliasCoef; }
    const std::array<float, frameLength>& getFrame() const noexcept { return frame; }

private:
    static constexpr std::int32_t idleState = 0;
    static constexpr std::int32_t computingState = 1;
    static constexpr std::int32_t finishingState = 2;

    void finishAnalysis() noexcept;
    void updateTracker (float estimateHz, float previousHz) noexcept;
    void verifyOctave (float estimateHz, float previousHz) noexcept;
    float lowestStrongOctave (float hz) const noexcept;
    float goertzelCoefficient (float hz) const noexcept;
    /** Goertzel energies of count (up to four) frequencies. */
    void goertzel (const float* hz, float* energies, int count) const noexcept;
    float goertzel (float hz) const noexcept;

    std::array<float, frameLength> ring {};
    std::int32_t writeIndex = 0;
    double effectiveRate = 44100.0;
    std::int32_t decimation = 1;
    std::int32_t decimationCounter = 0;
    float antiAliasCoef = 0.0f;
    std::array<float, 4> antiAliasState {};
    std::int32_t analysisState = idleState;
    std::array<float, frameLength> frame {};
    std::array<float, frameLength> difference {};
    std::array<float, frameLength> normalizedDifference {};
    std::int32_t nextLag = 1;
    float publishedHz = 0.0f;
    bool publishedValid = false;
    float confidence = 0.0f;
    std::array<float, frameLength> window {};
    float trackedHz = 0.0f;
    float candidateHz = 0.0f;
    std::int32_t candidateCount = 0;
    std::int32_t octaveShift = 0;
    std::int32_t pendingShift = 0;
    std::int32_t shiftConfirmations = 0;
    DifferenceFunction::Kernel differenceKernel = DifferenceFunction::fastestAvailable();

    // The lag range the search covers (60 to 1400 Hz at the ring's rate), from prepare.
    std::int32_t minSearchLag = 0;
    std::int32_t maxSearchLag = differenceLength - 1; // excluded from the search, but read as its neighbour
    std::int32_t lagsNeeded = differenceLength; // this analysis computes lags below this one
    bool definitionMode = false;
    bool analysingSilence = false; // the running analysis was begun by startSilentAnalysis
};

} // namespace squalion
