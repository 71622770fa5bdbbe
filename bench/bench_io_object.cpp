// Cost of the device command set through the in-process simulator: DoIo
// round trips of a small read, and large image reads, each against memcpy of
// the same bytes measured in the same run. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/CScannerManager.h"
#include "driver/io/DataTypeCode.h"
#include "sim/scanner_model.h"
#include "sim/sim_io_object.h"

namespace {

// The bytes one round trip of a 36-byte read moves: command, data, status.
constexpr size_t kSmallReadBytes = 12 + 36 + 3;

struct Device {
    explicit Device(size_t imageBytes)
    {
        CScannerManager::CtrlID = 0x1234;
        model.SetTranscriptEnabled(false);
        model.SetReadData(kDataImageInformation, std::vector<uint8_t>(36, 1));
        model.SetReadData(kDataImage, std::vector<uint8_t>(imageBytes, 7));
        io = std::make_unique<kqsim::SimIoObject>(model);
        io->InitializeDevice(nullptr);
    }
    kqsim::ScannerModel model;
    std::unique_ptr<kqsim::SimIoObject> io;
};

void CopyLoop(benchmark::State &state, size_t bytes)
{
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MemcpySmall(benchmark::State &state) { CopyLoop(state, kSmallReadBytes); }
BENCHMARK(BM_MemcpySmall);

void BM_DoIoSmallRead(benchmark::State &state)
{
    Device device(0);
    uint8_t data[36];
    for (auto _ : state) {
        bool ok = device.io->Read(data, sizeof data, kDataImageInformation);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DoIoSmallRead);

void BM_MemcpyLarge(benchmark::State &state) { CopyLoop(state, static_cast<size_t>(state.range(0))); }
BENCHMARK(BM_MemcpyLarge)->Arg(256 << 10)->Arg(4 << 20);

void BM_LargeImageRead(benchmark::State &state)
{
    size_t bytes = static_cast<size_t>(state.range(0));
    Device device(bytes);
    std::vector<uint8_t> data(bytes);
    for (auto _ : state) {
        bool ok = device.io->Read(data.data(), static_cast<uint32_t>(bytes), kDataImage);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LargeImageRead)->Arg(256 << 10)->Arg(4 << 20);

// Prints each figure as a ratio of time per iteration to its reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char *pairs[][2] = {{"BM_DoIoSmallRead", "BM_MemcpySmall"},
                                  {"BM_LargeImageRead/262144", "BM_MemcpyLarge/262144"},
                                  {"BM_LargeImageRead/4194304", "BM_MemcpyLarge/4194304"}};
        std::printf("\nTime per iteration against memcpy of the same bytes:\n");
        for (const auto &pair : pairs) {
            auto subject = seconds_.find(pair[0]);
            auto reference = seconds_.find(pair[1]);
            if (subject == seconds_.end() || reference == seconds_.end() || reference->second <= 0) continue;
            std::printf("  %-28s %8.2fx %s\n", pair[0], subject->second / reference->second, pair[1]);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
