#pragma once

// A console reporter that also keeps every repetition it prints, so that a benchmark program
// can end with a summary taken from the best repetition of each benchmark. The machines we
// measure on are shared: the fastest repetition is the one least disturbed by other load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace squalion::bench
{

class RecordingReporter final : public benchmark::ConsoleReporter
{
public:
    /** Tabular counters, in colour only on a terminal. */
    RecordingReporter() : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                recorded[keyOf (run)].push_back (run);

        ConsoleReporter::ReportRuns (runs);
    }

    /** "BM_Function/arg1/arg2": the name without suffixes such as the fixed iteration count. */
    static std::string keyOf (const Run& run)
    {
        return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
    }

    bool has (const std::string& name) const { return recorded.count (name) != 0; }

    /** The largest (or smallest) value of a counter over the repetitions of one benchmark. */
    double bestCounter (const std::string& name, const std::string& counter, bool largest) const
    {
        double best = largest ? 0.0 : 1.0e300;
        if (const auto found = recorded.find (name); found != recorded.end())
            for (const auto& run : found->second)
                if (const auto value = run.counters.find (counter); value != run.counters.end())
                    best = largest ? std::max (best, value->second.value) : std::min (best, value->second.value);
        return best;
    }

    /** CPU seconds per iteration of the fastest repetition of one benchmark. */
    double fastestCpuSeconds (const std::string& name) const
    {
        double best = 1.0e300;
        if (const auto found = recorded.find (name); found != recorded.end())
            for (const auto& run : found->second)
                if (run.iterations > 0)
                    best = std::min (best, run.cpu_accumulated_time / static_cast<double> (run.iterations));
        return best;
    }

    int repetitions (const std::string& name) const
    {
        const auto found = recorded.find (name);
        return found == recorded.end() ? 0 : static_cast<int> (found->second.size());
    }

private:
    std::map<std::string, std::vector<Run>> recorded;
};

/** "met" or "NOT met", for the target lines of the summaries. */
inline const char* verdict (bool met) { return met ? "met" : "NOT met"; }

} // namespace squalion::bench
