#pragma once

namespace squalion
{

class PitchDetector;

/** When the pitch detector analyses. An analysis starts at most once per hop of 11.6 ms of
    input (one frame's worth of new samples at the detector's rate), and each block computes
    at most a budget of its 1024 lags, so that the cost of a block stays flat: with blocks
    shorter than a hop a whole analysis fits one hop, with longer blocks one analysis fits
    one block.

    The hop counter runs on every block, also while an analysis is still being computed; an
    analysis that takes longer than a hop is followed by the next one in the first block
    after it finishes. */
class PitchSchedule
{
public:
    /** Samples between two analysis starts: 11.6 ms of input, truncated (511 at 44.1 kHz). */
    static int analysisHopFor (double sampleRate) noexcept;

    /** Lags per block so that one analysis fits one hop of blocks of the announced size;
        16..1024 (129 for 64-sample blocks at 44.1 kHz, 16 for an announced size of 0). */
    static int lagBudgetFor (double sampleRate, int maximumBlockSize) noexcept;

    /** Restarts the schedule; the first block then starts an analysis. */
    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    /** Called once per block after the block's samples went into the detector: starts an
        analysis when one is due and the detector is idle, then gives the running analysis
        its share of lags. True exactly when an analysis finished in this block. */
    bool runBlock (PitchDetector& detector, int numSamples) noexcept;

    /** runBlock for a detector whose ring is silent: the same starts and the same number of
        calls per analysis, without the work (PitchDetector::startSilentAnalysis). */
    bool runSilentBlock (PitchDetector& detector, int numSamples) noexcept;

    int getAnalysisHop() const noexcept { return analysisHop; }
    int getLagBudget() const noexcept { return lagBudget; }
    /** Samples since the last analysis start. */
    int getHopCounter() const noexcept { return hopCounter; }

private:
    int analysisHop = 512;
    int lagBudget = 128;
    int hopCounter = 0;
};

} // namespace squalion
