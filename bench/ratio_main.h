// A benchmark main that prints, after the usual table, each subject's time
// per iteration as a ratio of a reference measured in the same run.
//
//   KQ_BENCH_RATIO("BM_Ours/4096", "BM_Memcpy/4096");
//   KQ_BENCHMARK_MAIN();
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

inline std::vector<RatioPair> &Ratios()
{
    static std::vector<RatioPair> pairs;
    return pairs;
}

inline bool AddRatio(const char *subject, const char *reference)
{
    Ratios().push_back({subject, reference});
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nratio (time per iteration, subject / reference; below 1 is faster):\n");
        for (const RatioPair &pair : Ratios()) {
            auto s = seconds_.find(pair.subject);
            auto r = seconds_.find(pair.reference);
            if (s == seconds_.end() || r == seconds_.end() || r->second <= 0) continue;
            std::printf("  %-50s / %-40s = %.3f\n", pair.subject.c_str(), pair.reference.c_str(),
                        s->second / r->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace kqbench

#define KQ_BENCH_CONCAT2(a, b) a##b
#define KQ_BENCH_CONCAT(a, b) KQ_BENCH_CONCAT2(a, b)
#define KQ_BENCH_RATIO(subject, reference)                                                                             \
    static const bool KQ_BENCH_CONCAT(kq_ratio_, __LINE__) = ::kqbench::AddRatio(subject, reference)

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
