#include "dsp/analysis/PitchSchedule.h"
#include "dsp/analysis/PitchDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace squalion
{
namespace
{
    // The hop and the budget for every rate and announced size: BlockDriver.Schedules… and
    // BlockDriver.ScalesTheLagBudget… (the processor prepares this schedule). Here: what the
    // schedule does with them block by block.

    /** Block indices (from 0) in which an analysis started and in which one finished. */
    struct Timeline
    {
        std::vector<int> starts, finishes;
    };

    Timeline runBlocks (double sampleRate, int announced, const std::vector<int>& blockSizes)
    {
        auto detector = std::make_unique<PitchDetector>();
        detector->prepare (sampleRate);
        PitchSchedule schedule;
        schedule.prepare (sampleRate, announced);

        Timeline timeline;
        for (int b = 0; b < static_cast<int> (blockSizes.size()); ++b)
        {
            const bool wasIdle = detector->isIdle();
            const int before = schedule.getHopCounter();
            if (schedule.runBlock (*detector, blockSizes[static_cast<size_t> (b)]))
                timeline.finishes.push_back (b);
            if (wasIdle && schedule.getHopCounter() < before + blockSizes[static_cast<size_t> (b)])
                timeline.starts.push_back (b);
        }
        return timeline;
    }

    TEST (PitchSchedule, TheFirstBlockStartsAnAnalysisAndTheNextStartsOneHopLater)
    {
        // 64-sample blocks at 44.1 kHz: a hop is 511 samples, eight blocks; a budget of 129
        // lags finishes an analysis in its eighth block.
        const auto timeline = runBlocks (44100.0, 64, std::vector<int> (40, 64));
        ASSERT_GE (timeline.starts.size(), 4u);
        EXPECT_EQ (timeline.starts[0], 0) << "the first block starts an analysis";
        EXPECT_EQ (timeline.finishes[0], 7) << "the first analysis finishes in its eighth block";
        EXPECT_EQ (timeline.starts[1], 8) << "the next starts once 511 samples have passed and the detector is idle";
        EXPECT_EQ (timeline.starts[2], 16);
    }

    TEST (PitchSchedule, BlocksShorterThanAnnouncedStillStartOneAnalysisPerHop)
    {
        // Announced as 64 samples, delivered as 16: 129 lags per block finish an analysis in
        // eight blocks (128 samples), and the next starts once 511 samples have passed.
        const auto timeline = runBlocks (44100.0, 64, std::vector<int> (100, 16));
        ASSERT_GE (timeline.starts.size(), 3u);
        EXPECT_EQ (timeline.finishes[0], 7) << "eight blocks of 129 lags";
        EXPECT_EQ (timeline.starts[1], 32) << "the first block with 511 samples since the last start";
        EXPECT_EQ (timeline.starts[2], 64);
    }

    TEST (PitchSchedule, AnAnalysisLongerThanAHopIsFollowedInTheFirstBlockAfterIt)
    {
        // Announced as 16 samples, delivered as 64: 33 lags per block take 31 blocks (1984
        // samples, almost four hops); the hop counter keeps running meanwhile, so the next
        // analysis starts in the block after the one that finished.
        const auto timeline = runBlocks (44100.0, 16, std::vector<int> (100, 64));
        ASSERT_GE (timeline.finishes.size(), 2u);
        ASSERT_GE (timeline.starts.size(), 3u);
        EXPECT_EQ (timeline.finishes[0], 30) << "1023 lags at 33 per block";
        EXPECT_EQ (timeline.starts[1], 31) << "the next analysis follows at once";
        EXPECT_EQ (timeline.finishes[1], 61);
        EXPECT_EQ (timeline.starts[2], 62);
    }

    TEST (PitchSchedule, PreparingAgainRestartsTheSchedule)
    {
        auto detector = std::make_unique<PitchDetector>();
        detector->prepare (48000.0);
        PitchSchedule schedule;
        schedule.prepare (44100.0, 64);
        schedule.runBlock (*detector, 64);
        schedule.runBlock (*detector, 64);
        ASSERT_EQ (schedule.getHopCounter(), 64) << "an analysis started in the first block";

        detector->prepare (48000.0);
        schedule.prepare (48000.0, 256);
        EXPECT_EQ (schedule.getAnalysisHop(), 556);
        EXPECT_EQ (schedule.getLagBudget(), 471);
        EXPECT_EQ (schedule.getHopCounter(), 556) << "a full hop: the next block starts an analysis";
    }

} // namespace
} // namespace squalion
