// Cost of the device command set through the in-process simulator: DoIo
// round trips of a small read, and large image reads, each against memcpy of
// the same bytes measured in the same run.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_main.h"
#include "driver/core/CScannerManager.h"
#include "driver/io/DataTypeCode.h"
#include "sim/scanner_model.h"
#include "sim/sim_io_object.h"

namespace {

// The bytes one round trip of a 36-byte read moves: command, data, status.
constexpr size_t kSmallReadBytes = 12 + 36 + 3;

// The canned replies are loaded before the IO object is built and initialised. model is declared
// before io because members are destroyed in reverse order, so io goes first, while the model it
// was built on still exists.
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
    // Both vectors are filled on construction, so their memory has been touched before the timed
    // loop starts.
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // The copy's result is never read, so without these two calls the compiler could drop the
        // memcpy and time an empty loop.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MemcpySmall(benchmark::State &state) { CopyLoop(state, kSmallReadBytes); }
BENCHMARK(BM_MemcpySmall);

void BM_DoIoSmallRead(benchmark::State &state)
{
    // Only the 36-byte information block is read here, so the image can be empty.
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
    // One size sets both the stored image and the read length, so each read asks for the whole
    // image.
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

}  // namespace

// The names must match the registered ones, argument included: 256 << 10 appears as /262144 and 4
// << 20 as /4194304.
KQ_BENCH_RATIO("BM_DoIoSmallRead", "BM_MemcpySmall");
KQ_BENCH_RATIO("BM_LargeImageRead/262144", "BM_MemcpyLarge/262144");
KQ_BENCH_RATIO("BM_LargeImageRead/4194304", "BM_MemcpyLarge/4194304");

KQ_BENCHMARK_MAIN();
