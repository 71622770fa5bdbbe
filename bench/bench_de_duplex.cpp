// De-duplex throughput: an A4 colour sheet at 300 dpi, both sides
// interleaved in chunks of 16 lines, split by the de-duplex thread from a
// filled IO pipe into its front and rear output pipes, beside memcpy of
// the same bytes.
#include <cstring>
#include <vector>

#include "bench/ratio_main.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/scan/de_duplex/DeDuplexThread.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr uint32_t kPixels = 2480, kLines = 3508;  // A4 at 300 dpi
constexpr uint32_t kLineBytes = 3 * kPixels;
// A unit is 16 lines of one side, 119,040 bytes, and a block is one unit of each side, 238,080
// bytes. The item gets the same two figures below, so FillInput and the thread cut the sheet
// alike.
constexpr uint32_t kUnit = 16 * kLineBytes;
constexpr uint32_t kBlock = 2 * kUnit;  // the IO block: whole unit pairs
constexpr uint64_t kSheetBytes = 2ull * kLineBytes * kLines;

class BenchScanner : public CScanner {
public:
    BenchScanner() : CScanner(nullptr)
    {
        // These describe one side: 3508 lines of 2480 pixels at 24 bits, or 7440 bytes a line.
        // They must agree with kLineBytes and kLines, by which FillInput sizes the sheet.
        newScanParameter.LineNum = kLines;
        newScanParameter.PixelNum = kPixels;
        newScanParameter.BitsPerPixel = 24;
    }
};

// The sheet's packets as the IO thread writes them, and the closing ones.
void FillInput(CExtPipe &in, const std::vector<uint8_t> &block)
{
    uint64_t left = kSheetBytes;
    while (left != 0) {
        // Each side has 219.25 units, so the sheet makes 219 full blocks and a last packet of
        // 59,520 bytes, which alone brings left to 0 and carries blLastImagePacket.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kBlock));
        left -= n;
        PipePacketHeader h{};
        h.dwSize = h.dwEffectiveSize = n;
        h.blLastImagePacket = left == 0 ? 1 : 0;
        in.Write(sizeof h, reinterpret_cast<const uint8_t *>(&h));
        in.Write(n, block.data());
    }
    // The closing packets are bare headers: their sizes stay 0 and no payload follows.
    for (uint32_t type : {PipePacket_EOP, PipePacket_ReleaseUnit}) {
        PipePacketHeader h{};
        h.dwPacketType = type;
        h.blJobFinished = type == PipePacket_ReleaseUnit ? 1 : 0;
        in.Write(sizeof h, reinterpret_cast<const uint8_t *>(&h));
    }
}

void BM_DeDuplex(benchmark::State &state)
{
    CScannerManagerScannerItem item;
    CScannerManager::InternalInitializeItem(&item);
    BenchScanner scanner;
    item.pScanner = &scanner;
    item.dwDuplexTransferMode = 1;
    item.dwDeMuxUnitBytes = kUnit;
    item.dwTransferSize = kBlock;
    std::vector<uint8_t> work(4 * size_t{kBlock});
    item.pIOBuffer2 = work.data();
    const CExtPipe::Limits limits{2, 512 * kMiB};
    // Nothing reads a pipe while this thread fills it, so each must take its whole load:
    // 52,199,040 image bytes in, under 64 MiB, and half of that per side, under 32 MiB.
    CExtPipe in(limits, 64 * kMiB, 64 * kMiB), front(limits, 32 * kMiB, 32 * kMiB), rear(limits, 32 * kMiB, 32 * kMiB);
    item.pIOPipe[JobSide_Front] = &in;
    item.pDeDuplexOutPipe[JobSide_Front] = &front;
    item.pDeDuplexOutPipe[JobSide_Rear] = &rear;
    std::vector<uint8_t> block(kBlock);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        state.PauseTiming();
        // Only the outputs are reset here; the input has to be drained by the previous round, or
        // its leftovers would come before the new sheet.
        front.Reset();
        rear.Reset();
        FillInput(in, block);
        state.ResumeTiming();
        DeDuplexThread(&item);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSheetBytes));
    // The scanner and the pipes are locals of this function, so the item must let go of them
    // before it is deleted.
    item.pScanner = nullptr;
    for (CExtPipe *&pipe : item.pIOPipe) pipe = nullptr;
    for (CExtPipe *&pipe : item.pDeDuplexOutPipe) pipe = nullptr;
    CScannerManager::InternalDeleteItem(&item);
}

void BM_MemcpyReference(benchmark::State &state)
{
    // Both buffers are written on construction, which keeps first-touch page faults out of the
    // timing.
    std::vector<uint8_t> in(kSheetBytes, 0x5A), out(kSheetBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSheetBytes));
}

BENCHMARK(BM_DeDuplex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

KQ_BENCH_RATIO("BM_DeDuplex/real_time", "BM_MemcpyReference/real_time");

}  // namespace

KQ_BENCHMARK_MAIN();
