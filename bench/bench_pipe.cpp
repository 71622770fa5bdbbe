// Pipe throughput between a writer and a reader thread, against memcpy of the
// same bytes, for packets from a bare header to 4 MiB.
#include <cstring>
#include <thread>
#include <vector>

#include "bench/ratio_main.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
// Bytes moved per iteration, so that small packets are not all overhead of
// the benchmark loop.
constexpr int64_t kBytesPerIteration = 32 * kMiB;

void BM_Pipe(benchmark::State &state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    // The + 1 makes up for the division rounding down, so an iteration moves at least 32 MiB. At 4
    // MiB the headers leave room for only 7 whole packets, so 8 are sent.
    const int64_t packets = kBytesPerIteration / (size + sizeof(PipePacketHeader)) + 1;
    std::vector<uint8_t> in(size, 0x5A), out(size);
    // One pipe serves every iteration, so each must read exactly what it wrote; leftover bytes
    // would be taken for the next header.
    CExtPipe pipe({2, 512 * kMiB}, 0, 8 * kMiB);
    for (auto _ : state) {
        std::thread writer([&] {
            PipePacketHeader header{};
            header.dwSize = size;
            for (int64_t i = 0; i < packets; ++i) {
                pipe.Write(sizeof header, reinterpret_cast<uint8_t *>(&header));
                pipe.Write(size, in.data());
            }
        });
        PipePacketHeader header;
        for (int64_t i = 0; i < packets; ++i) {
            pipe.Read(sizeof header, reinterpret_cast<uint8_t *>(&header));
            // The length comes from the header just read, so the writer must send header before
            // body, and dwSize must not exceed out's size.
            pipe.Read(header.dwSize, out.data());
        }
        // Joined inside the iteration, so two writers never share the pipe; starting and joining
        // the thread are part of the measured time.
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * packets * static_cast<int64_t>(size + sizeof(PipePacketHeader)));
}

void BM_MemcpyReference(benchmark::State &state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    // The same formula as in BM_Pipe, so both move equal bytes per iteration and their times can
    // be compared directly.
    const int64_t packets = kBytesPerIteration / (size + sizeof(PipePacketHeader)) + 1;
    std::vector<uint8_t> in(size + sizeof(PipePacketHeader), 0x5A), out(in.size());
    for (auto _ : state) {
        for (int64_t i = 0; i < packets; ++i) {
            std::memcpy(out.data(), in.data(), in.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * packets * static_cast<int64_t>(in.size()));
}

#define PIPE_SIZES Arg(28)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Arg(4 << 20)
// Wall time is used because the main thread's CPU time would leave out the writer thread. It also
// adds /real_time to the names that the ratios look up.
BENCHMARK(BM_Pipe)->PIPE_SIZES->UseRealTime();
BENCHMARK(BM_MemcpyReference)->PIPE_SIZES->UseRealTime();

KQ_BENCH_RATIO("BM_Pipe/28/real_time", "BM_MemcpyReference/28/real_time");
KQ_BENCH_RATIO("BM_Pipe/4096/real_time", "BM_MemcpyReference/4096/real_time");
KQ_BENCH_RATIO("BM_Pipe/65536/real_time", "BM_MemcpyReference/65536/real_time");
KQ_BENCH_RATIO("BM_Pipe/1048576/real_time", "BM_MemcpyReference/1048576/real_time");
KQ_BENCH_RATIO("BM_Pipe/4194304/real_time", "BM_MemcpyReference/4194304/real_time");

}  // namespace

KQ_BENCHMARK_MAIN();
