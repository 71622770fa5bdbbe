// A benchmark main that prints, after the usual table, each subject's time
// per iteration as a ratio of a reference measured in the same run.
//
//   KQ_BENCH_RATIO("BM_Ours/4096", "BM_Memcpy/4096");
//   KQ_BENCHMARK_MAIN();
//
// A ratio of two user counters (of the same or of two runs) is printed too:
//
//   KQ_BENCH_COUNTER_RATIO("BM_Ours", "cpu_ms", "BM_Floor", "floor_ms");
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kqbench {

struct RatioPair {
    std::string subject;
    std::string reference;
};

// A function-local static is built on the first call, so registrations that run during static
// initialisation find a ready list whichever source file is initialised first. Being inline, the
// function gives the whole program one list.
inline std::vector<RatioPair> &Ratios()
{
    static std::vector<RatioPair> pairs;
    return pairs;
}

// The constant true result exists so that a macro can initialise a namespace-scope constant with
// the call, which gets the pair registered before main runs.
inline bool AddRatio(const char *subject, const char *reference)
{
    Ratios().push_back({subject, reference});
    return true;
}

struct CounterRatio {
    std::string subject, subjectCounter;
    std::string reference, referenceCounter;
};

inline std::vector<CounterRatio> &CounterRatios()
{
    static std::vector<CounterRatio> pairs;
    return pairs;
}

inline bool AddCounterRatio(const char *subject, const char *subjectCounter, const char *reference,
                            const char *referenceCounter)
{
    CounterRatios().push_back({subject, subjectCounter, reference, referenceCounter});
    return true;
}

// Keeps the normal console table and records results as they arrive. The ratios wait until
// Finalize, since a subject may be reported before its reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates such as mean or median and failed runs are left out. Repetitions share one
        // name, so the last one reported overwrites the earlier ones.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The adjusted time is per iteration, in the run's own time unit, so a pair
                // compares directly when both runs use the same unit.
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
                for (const auto &counter : run.counters)
                    counters_[run.benchmark_name()][counter.first] = counter.second;
            }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nratio (time per iteration, subject / reference; below 1 is faster):\n");
        for (const RatioPair &pair : Ratios()) {
            auto s = seconds_.find(pair.subject);
            auto r = seconds_.find(pair.reference);
            // A pair is dropped silently when either name has no recorded run, for example because
            // a filter excluded it. The last test keeps the division away from zero. With 150 for
            // the subject and 200 for the reference, the line shows 0.750.
            if (s == seconds_.end() || r == seconds_.end() || r->second <= 0) continue;
            std::printf("  %-50s / %-40s = %.3f\n", pair.subject.c_str(), pair.reference.c_str(),
                        s->second / r->second);
        }
        if (CounterRatios().empty()) return;
        std::printf("\nratio of counters (subject / reference):\n");
        for (const CounterRatio &pair : CounterRatios()) {
            const double s = Counter(pair.subject, pair.subjectCounter);
            const double r = Counter(pair.reference, pair.referenceCounter);
            // A subject counter of 0 is valid and prints 0.000, while a reference of 0 cannot be
            // divided by. The -1 for a missing value fails either test, and so does a counter that
            // is really negative.
            if (s < 0 || r <= 0) continue;
            std::printf("  %-50s %s / %s %s = %.3f (%.3f / %.3f)\n", pair.subject.c_str(), pair.subjectCounter.c_str(),
                        pair.reference.c_str(), pair.referenceCounter.c_str(), s / r, s, r);
        }
    }

private:
    // -1 when the run or its counter is missing.
    double Counter(const std::string &run, const std::string &name) const
    {
        // Lookup goes through find because operator[] would insert missing names and cannot be
        // used in a const method.
        auto r = counters_.find(run);
        if (r == counters_.end()) return -1;
        auto c = r->second.find(name);
        return c == r->second.end() ? -1 : static_cast<double>(c->second);
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace kqbench

#define KQ_BENCH_CONCAT2(a, b) a##b
#define KQ_BENCH_CONCAT(a, b) KQ_BENCH_CONCAT2(a, b)
// The line number makes the constant's name unique, so two uses in one source file must stand on
// different lines.
#define KQ_BENCH_RATIO(subject, reference)                                                                             \
    static const bool KQ_BENCH_CONCAT(kq_ratio_, __LINE__) = ::kqbench::AddRatio(subject, reference)

#define KQ_BENCH_COUNTER_RATIO(subject, subjectCounter, reference, referenceCounter)                                   \
    static const bool KQ_BENCH_CONCAT(kq_counter_ratio_, __LINE__) = ::kqbench::AddCounterRatio(                       \
        subject, subjectCounter, reference, referenceCounter)

// Initialize must come first: it removes the flags it knows from argv, and whatever is left counts
// as unrecognised and ends the program with 1 before anything runs. The reporter passed here takes
// the place of the default console one.
#define KQ_BENCHMARK_MAIN()                                                                                            \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                                              \
        ::kqbench::RatioReporter reporter;                                                                             \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                                                  \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
