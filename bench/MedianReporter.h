/*
 * Stores median times by function name as results are reported, then passes every run on to the
 * normal console output.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Keeps the median of each benchmark's repetitions, in milliseconds.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // The time comes in the run's own unit, so it is milliseconds only for benchmarks
            // registered with kMillisecond.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
