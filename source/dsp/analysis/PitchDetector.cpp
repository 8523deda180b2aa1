#include "PitchDetector.h"
#include "dsp/common/EngineMaths.h"

#include "dsp/common/Float4.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    constexpr double twoPiDouble = 6.283185307179586;
    constexpr float twoPi = 6.2831855f;

    constexpr double maxRingRate = 60000.0; // input above this rate is decimated
    constexpr double antiAliasHz = 6000.0; // corner of each of the four low-pass stages
    constexpr double lowestPitchHz = 60.0; // longest lag searched
    constexpr double highestPitchHz = 1400.0; // shortest lag searched, and top of the octave scan
    constexpr int lastLag = PitchDetector::differenceLength - 1;
    static_assert (PitchDetector::frameLength == DifferenceFunction::frameLength && PitchDetector::differenceLength == DifferenceFunction::windowLength);

    // Hann window over the whole frame; the step is the float nearest 2 pi / 2047.
    constexpr float windowStep = static_cast<float> (twoPiDouble / 2047.0);

    constexpr float silentFrameSum = 1.0e-20f; // summed difference below which the frame is silence
    constexpr float dipThreshold = 0.15f; // absolute threshold on the normalised difference
    constexpr float parabolaGuard = 1.0e-9f;
    constexpr float publishConfidence = 0.35f; // below: report the confidence, publish nothing
    constexpr float octaveConfidence = 0.8f; // octave corrections need at least this

    constexpr float sameNoteTolerance = 0.06f; // relative distance still counted as the same note
    constexpr float foldAbove = 1.5f; // octave folding band around the tracked pitch
    constexpr float foldBelow = 0.67f;
    constexpr float octaveMatchLow = 0.95f; // a folded ratio must land this close to 1
    constexpr float octaveMatchHigh = 1.05f;
    constexpr std::int32_t candidateAgreements = 2;
    constexpr std::int32_t maxOctaves = 3;
    constexpr std::int32_t octaveConfirmationsNeeded = 6;

    // Goertzel energy ratios: the published pitch moves up only when it has almost
    // no energy left (-26 dB), down when the lower octave carries some (-13 dB).
    constexpr float upwardEnergyRatio = 0.0025f;
    constexpr float downwardEnergyRatio = 0.05f;
    constexpr float strongOctaveRatio = 0.05f;
} // namespace

void PitchDetector::prepare (double sampleRate) noexcept
{
    decimation = std::max (1, static_cast<std::int32_t> (std::ceil (sampleRate * (1.0 / maxRingRate))));
    decimationCounter = 0;
    effectiveRate = sampleRate / static_cast<double> (decimation);

    antiAliasState.fill (0.0f);
    antiAliasCoef = static_cast<float> (-maths::expm1 (-twoPiDouble * antiAliasHz / sampleRate));

    ring.fill (0.0f);
    frame.fill (0.0f);
    difference.fill (0.0f);
    normalizedDifference.fill (0.0f);
    writeIndex = 0;
    confidence = 0.0f;
    analysisState = idleState;
    analysingSilence = false;
    nextLag = 1;
    publishedValid = false; // publishedHz keeps its old value but is no longer valid
    clearTracking();

    // Lags from 1400 Hz down to 60 Hz; maxSearchLag itself is excluded.
    maxSearchLag = std::min (static_cast<int> (effectiveRate * (1.0 / lowestPitchHz)), lastLag);
    minSearchLag = static_cast<int> (effectiveRate * (1.0 / highestPitchHz));
    lagsNeeded = differenceLength;

    for (std::size_t n = 0; n < window.size(); ++n)
        window[n] = 0.5f - 0.5f * maths::cosf (static_cast<float> (n) * windowStep);
}

void PitchDetector::startAnalysis() noexcept
{
    const auto oldest = static_cast<std::size_t> (writeIndex);
    const auto tail = std::copy (ring.begin() + static_cast<std::ptrdiff_t> (oldest), ring.end(), frame.begin());
    std::copy (ring.begin(), ring.begin() + static_cast<std::ptrdiff_t> (oldest), tail);

    difference[0] = 1.0f;
    nextLag = 1;
    analysisState = computingState;
    analysingSilence = false;

    // The search reads d'(tau) only up to maxSearchLag. The longer lags (a quarter of them at
    // 44.1 kHz) count only in the silence test on the sum of all lags, and from the shorter ones
    // alone that test reaches the same outcome: whenever they sum to silence, the search finds
    // nothing below 1 and reports confidence 0, as the test does. Only a NaN among the longer
    // lags could differ, which needs a sample that is not finite where only they reach; then
    // every lag is computed.
    const auto onlyLongLagsReach = frame.begin() + differenceLength + maxSearchLag;
    const bool tailIsFinite = std::all_of (onlyLongLagsReach, frame.end(), [] (float x)
                                           { return std::isfinite (x); });
    lagsNeeded = definitionMode || ! tailIsFinite ? differenceLength : maxSearchLag + 1;
}

bool PitchDetector::advance (int lagBudget) noexcept
{
    // An analysis begun on a silent ring without its snapshot is a silent one to its end.
    if (analysingSilence)
        return advanceSilently (lagBudget);

    if (analysisState == finishingState)
    {
        finishAnalysis();
        analysisState = idleState;
        return true;
    }

    if (analysisState != computingState)
        return false;

    // At least one lag per call; written so that a huge budget cannot overflow.
    const int lags = std::min (std::max (lagBudget, 1), differenceLength - nextLag);
    const int end = nextLag + lags;

    // The scheduling counts every lag, so an analysis takes as many calls as ever; the lags
    // no result depends on are just not computed.
    if (const int computedEnd = std::min (end, lagsNeeded); nextLag < computedEnd)
        DifferenceFunction::compute (differenceKernel, frame.data(), difference.data(), nextLag, computedEnd);

    nextLag = end;
    if (end < differenceLength)
        return false;

    analysisState = finishingState;
    finishAnalysis();
    analysisState = idleState;
    return true;
}

void PitchDetector::skipZeros (int numSamples) noexcept
{
    // pushSample writes the ring on every decimation-th sample.
    const auto pushes = static_cast<std::int64_t> (decimationCounter) + numSamples;
    const auto writes = decimation > 1 ? pushes / decimation : numSamples;
    if (decimation > 1)
        decimationCounter = static_cast<std::int32_t> (pushes % decimation);
    writeIndex = static_cast<std::int32_t> ((writeIndex + writes) & (frameLength - 1));
}

void PitchDetector::startSilentAnalysis() noexcept
{
    difference[0] = 1.0f;
    nextLag = 1;
    analysisState = computingState;
    analysingSilence = true;
    lagsNeeded = definitionMode ? differenceLength : maxSearchLag + 1; // an all-zero tail is finite
}

bool PitchDetector::advanceSilently (int lagBudget) noexcept
{
    if (analysisState == idleState)
        return false;

    if (analysisState == computingState)
    {
        nextLag += std::min (std::max (lagBudget, 1), differenceLength - nextLag);
        if (nextLag < differenceLength)
            return false;
    }

    // What finishAnalysis concludes for a frame of zeros: the differences sum to silence.
    confidence = 0.0f;
    shiftConfirmations = 0;
    analysisState = idleState;
    analysingSilence = false;
    return true;
}

void PitchDetector::clearTracking() noexcept
{
    trackedHz = 0.0f;
    candidateHz = 0.0f;
    candidateCount = 0;
    octaveShift = 0;
    pendingShift = 0;
    shiftConfirmations = 0;
}

void PitchDetector::setDifferenceKernel (DifferenceFunction::Kernel kernel) noexcept
{
    if (DifferenceFunction::isAvailable (kernel))
        differenceKernel = kernel;
}

void PitchDetector::finishAnalysis() noexcept
{
    // Cumulative-mean normalisation: d'(tau) = tau * d(tau) / sum of d(1..tau).
    normalizedDifference[0] = 1.0f;
    float runningSum = 0.0f;
    for (int tau = 1; tau < lagsNeeded; ++tau)
    {
        const auto lag = static_cast<std::size_t> (tau);
        runningSum += difference[lag];
        normalizedDifference[lag] = runningSum > silentFrameSum
                                        ? static_cast<float> (tau) * difference[lag] / runningSum
                                        : 1.0f;
    }

    if (! (runningSum > silentFrameSum))
    {
        confidence = 0.0f;
        shiftConfirmations = 0;
        return;
    }

    const int maxLag = maxSearchLag;
    const int minLag = minSearchLag;

    const auto nd = [this] (int tau)
    { return normalizedDifference[static_cast<std::size_t> (tau)]; };

    // The first local minimum under the threshold is the period; later dips are its multiples.
    int chosen = -1;
    for (int tau = std::max (minLag, 1); tau < maxLag; ++tau)
    {
        if (nd (tau) < dipThreshold && nd (tau) <= nd (tau - 1) && nd (tau) <= nd (tau + 1))
        {
            chosen = tau;
            break;
        }
    }

    if (chosen < 0)
    {
        // No dip under the threshold: take the deepest value below 1, lowest lag first.
        float best = 1.0f;
        for (int tau = minLag; tau < maxLag; ++tau)
        {
            if (nd (tau) < best)
            {
                best = nd (tau);
                chosen = tau;
            }
        }
    }

    if (chosen < 1)
    {
        confidence = 0.0f;
        shiftConfirmations = 0;
        return;
    }

    const float a = nd (chosen - 1);
    const float b = nd (chosen);
    const float c = nd (chosen + 1);
    const float delta = std::clamp ((c - a) / (2.0f * (2.0f * b - a - c) + parabolaGuard), -1.0f, 1.0f);

    confidence = std::clamp (1.0f - b, 0.0f, 1.0f);
    if (confidence < publishConfidence)
    {
        shiftConfirmations = 0;
        return;
    }

    const float period = static_cast<float> (chosen) + delta;
    publishEstimate (static_cast<float> (effectiveRate / static_cast<double> (period)));
}

void PitchDetector::publishEstimate (float estimateHz) noexcept
{
    // A period of zero or a parabola through broken values gives no pitch at all: nothing new
    // is published, and it counts as no reading for the octave check either. (Going on would
    // publish an empty tracker's 0 Hz as valid.)
    if (! (std::isfinite (estimateHz) && estimateHz > 0.0f))
    {
        confidence = 0.0f;
        shiftConfirmations = 0;
        return;
    }

    const float previousHz = trackedHz;
    updateTracker (estimateHz, previousHz);
    verifyOctave (estimateHz, previousHz);

    publishedHz = static_cast<float> (static_cast<double> (trackedHz) * std::ldexp (1.0, octaveShift));
    publishedValid = true;
}

void PitchDetector::updateTracker (float estimateHz, float previousHz) noexcept
{
    if (previousHz <= 0.0f)
    {
        trackedHz = estimateHz;
        candidateHz = 0.0f;
        candidateCount = 0;
        return;
    }

    // Fold the estimate into the tracked note's octave: octave errors never reach
    // trackedHz this way, they are handled by the octave verification.
    float folded = estimateHz;
    while (folded > foldAbove * previousHz)
        folded *= 0.5f;
    while (folded < foldBelow * previousHz)
        folded *= 2.0f;

    if (std::abs (folded - previousHz) <= sameNoteTolerance * previousHz)
    {
        trackedHz = previousHz + (folded - previousHz) * 0.5f;
        candidateHz = 0.0f;
        candidateCount = 0;
    }
    else if (candidateHz > 0.0f && std::abs (folded - candidateHz) <= sameNoteTolerance * candidateHz)
    {
        // A new note replaces the tracked one once two consecutive analyses agree.
        if (++candidateCount >= candidateAgreements)
        {
            trackedHz = folded;
            candidateHz = 0.0f;
            candidateCount = 0;
        }
    }
    else
    {
        candidateHz = folded;
        candidateCount = 1;
    }
}

void PitchDetector::verifyOctave (float estimateHz, float previousHz) noexcept
{
    const float current = trackedHz;
    const bool stable = previousHz > 0.0f && std::abs (current - previousHz) <= sameNoteTolerance * previousHz;

    if (! stable)
    {
        // A new note: publish from its lowest octave that carries real energy, so a
        // tracker that locked onto a subharmonic is lifted to the sounding pitch.
        octaveShift = 0;
        const float strongest = lowestStrongOctave (current);
        float shifted = current;
        while (shifted * foldAbove < strongest && octaveShift < maxOctaves)
        {
            ++octaveShift;
            shifted *= 2.0f;
        }
        shiftConfirmations = 0;
        return;
    }

    // The same note: does the raw estimate sit a whole number of octaves away from
    // what is published, with the energy to back it up?
    const float base = std::ldexp (current, octaveShift);

    if (confidence < octaveConfidence)
    {
        shiftConfirmations = 0;
        return;
    }

    float ratio = estimateHz / base;
    std::int32_t octaves = 0;
    while (ratio > foldAbove)
    {
        if (octaves >= maxOctaves)
        {
            shiftConfirmations = 0;
            return;
        }
        ratio *= 0.5f;
        ++octaves;
    }
    while (ratio < foldBelow)
    {
        if (octaves <= -maxOctaves)
        {
            shiftConfirmations = 0;
            return;
        }
        ratio *= 2.0f;
        --octaves;
    }

    if (ratio < octaveMatchLow || ratio > octaveMatchHigh || octaves == 0)
    {
        shiftConfirmations = 0;
        return;
    }

    // Up only when the published pitch has almost no energy; down when the lower
    // pitch carries a fair share of it.
    const float frequencies[] = { base, estimateHz };
    float energies[2] {};
    goertzel (frequencies, energies, 2);
    const float baseEnergy = energies[0];
    const float estimateEnergy = energies[1];
    const bool backedByEnergy = octaves > 0 ? baseEnergy < upwardEnergyRatio * estimateEnergy
                                            : estimateEnergy >= downwardEnergyRatio * baseEnergy;
    if (! backedByEnergy)
    {
        shiftConfirmations = 0;
        return;
    }

    if (octaves != pendingShift)
        shiftConfirmations = 0;

    ++shiftConfirmations;
    pendingShift = octaves;

    if (shiftConfirmations >= octaveConfirmationsNeeded)
    {
        trackedHz = estimateHz;
        octaveShift = 0;
        shiftConfirmations = 0;
    }
}

float PitchDetector::lowestStrongOctave (float hz) const noexcept
{
    std::array<float, maxOctaves + 1> octaves {};
    std::array<float, maxOctaves + 1> energies {};
    int measured = 0;

    for (int k = 0; k <= maxOctaves; ++k)
    {
        const float octaveHz = std::ldexp (hz, k);
        if (octaveHz > static_cast<float> (highestPitchHz))
            break;

        octaves[static_cast<std::size_t> (k)] = octaveHz;
        measured = k + 1;
    }

    goertzel (octaves.data(), energies.data(), measured);

    float largest = 0.0f;
    for (int k = 0; k < measured; ++k)
        largest = std::max (largest, energies[static_cast<std::size_t> (k)]);

    if (largest > 0.0f)
        for (int k = 0; k < measured; ++k)
            if (energies[static_cast<std::size_t> (k)] >= strongOctaveRatio * largest)
                return std::ldexp (hz, k);

    return hz;
}

float PitchDetector::goertzelCoefficient (float hz) const noexcept
{
    const float omega = hz * twoPi / static_cast<float> (effectiveRate);
    return 2.0f * maths::cosf (omega);
}

void PitchDetector::goertzel (const float* hz, float* energies, int count) const noexcept
{
    if (count <= 0)
        return;

    if (definitionMode)
    {
        for (int i = 0; i < count; ++i)
            energies[i] = goertzel (hz[i]);
        return;
    }

    // Up to four frequencies side by side, one per lane (unused lanes repeat the last one):
    // each lane runs exactly the single-frequency recursion below, so the bits are the same,
    // and the four latency-bound recursions cost the time of one.
    Float4 coef {};
    for (int lane = 0; lane < 4; ++lane)
        coef[lane] = goertzelCoefficient (hz[std::min (lane, count - 1)]);

    Float4 s1 {};
    Float4 s2 {};
    for (std::size_t n = 0; n < frame.size(); ++n)
    {
        const Float4 s = window[n] * frame[n] + coef * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    const Float4 energy = s1 * s1 + s2 * s2 - coef * s1 * s2;
    for (int lane = 0; lane < std::min (count, 4); ++lane)
        energies[lane] = energy[lane];
}

float PitchDetector::goertzel (float hz) const noexcept
{
    const float coef = goertzelCoefficient (hz);

    float s1 = 0.0f;
    float s2 = 0.0f;
    for (std::size_t n = 0; n < frame.size(); ++n)
    {
        const float s = window[n] * frame[n] + coef * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    return s1 * s1 + s2 * s2 - coef * s1 * s2;
}

} // namespace squalion
