#include "PitchSchedule.h"

#include "PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    // 11.6 ms as the nearest single-precision number, widened: the hop and the lag budget
    // are both derived from it so that one analysis fits one hop. The hop's factor is that
    // number divided by 1000, as a double constant.
    constexpr double hopMilliseconds = static_cast<double> (11.6f);
    constexpr double hopSecondsFactor = 0.011600000381469727;
    constexpr int lagsPerAnalysis = PitchDetector::differenceLength;
    constexpr int minLagBudget = 16;
} // namespace

int PitchSchedule::analysisHopFor (double sampleRate) noexcept
{
    return static_cast<int> (sampleRate * hopSecondsFactor);
}

int PitchSchedule::lagBudgetFor (double sampleRate, int maximumBlockSize) noexcept
{
    const double blockMs = static_cast<double> (maximumBlockSize) * 1000.0 / sampleRate;
    const double blocksPerHop = std::max (hopMilliseconds / blockMs, 1.0);
    const double budget = std::ceil (static_cast<double> (lagsPerAnalysis) / blocksPerHop);
    return static_cast<int> (std::clamp (budget, static_cast<double> (minLagBudget), static_cast<double> (lagsPerAnalysis)));
}

void PitchSchedule::prepare (double sampleRate, int maximumBlockSize) noexcept
{
    analysisHop = analysisHopFor (sampleRate);
    hopCounter = analysisHop; // the first block starts an analysis
    lagBudget = lagBudgetFor (sampleRate, maximumBlockSize);
}

bool PitchSchedule::runBlock (PitchDetector& detector, int numSamples) noexcept
{
    hopCounter += numSamples;
    if (detector.isIdle() && hopCounter >= analysisHop)
    {
        detector.startAnalysis();
        hopCounter = 0;
    }
    return ! detector.isIdle() && detector.advance (lagBudget);
}

bool PitchSchedule::runSilentBlock (PitchDetector& detector, int numSamples) noexcept
{
    hopCounter += numSamples;
    if (detector.isIdle() && hopCounter >= analysisHop)
    {
        detector.startSilentAnalysis();
        hopCounter = 0;
    }
    return detector.advanceSilently (lagBudget);
}

} // namespace squalion
