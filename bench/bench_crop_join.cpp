// Joining N JPEG strips (gray, 1024 x 64 lines each, made by libjpeg-turbo)
// in a crop slot and in the strip JFIF writer, for 10, 100 and 1000 strips,
// in MB/s of strip bytes beside memcpy of the same bytes in the same run:
// a ratio that stays flat as N grows shows the joining linear in N.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_main.h"
#include "imagelib/crop/JPGInfoSettings.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "tests/imagelib/jpeg_reference.h"

namespace {

constexpr int kWidth = 1024, kLines = 64;

const std::vector<Bytes> &Strips()
{
    static const std::vector<Bytes> strips = [] {
        InitializeLib();
        std::vector<Bytes> s;
        RefEncodeOptions o;
        o.quality = 80;
        o.dotsPerInch = 300;
        // Eight different pictures, used in turn.
        for (int k = 0; k < 8; ++k) s.push_back(RefEncode(MakeTestImage(kWidth, kLines, 1, k + 1), kWidth, kLines, o));
        return s;
    }();
    return strips;
}

size_t BytesOf(int n)
{
    size_t total = 0;
    for (int i = 0; i < n; ++i) total += Strips()[i % 8].size();
    return total;
}

void BM_SlotJoin(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Strips();  // the library is started before an id is taken
    for (auto _ : state) {
        uchar id = 0;
        jpgKVAssignedImageId(&id, nullptr);
        for (int i = 0; i < n; ++i) {
            const Bytes &s = Strips()[i % 8];
            if (jpgKVSetInput(&id, 0, 1, 1, 0, 1, 0x1A, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0, nullptr) != 0) {
                state.SkipWithError("a strip was refused");
                break;
            }
        }
        benchmark::DoNotOptimize(jpgKVCropSlot(id)->pFirst);
        jpgKVReset(&id, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BytesOf(n)));
}

void BM_WriterJoin(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        JPGJFIFWriterState st{};
        st.nBitsPerPixel = 8;
        st.nWidth = kWidth;
        st.nHeight = 0;
        st.nStripHeight = kLines;
        st.nRestartInterval = -1;
        for (int i = 0; i < n; ++i) {
            const Bytes &s = Strips()[i % 8];
            if (jpgJFIFWrite(&st, s.data(), static_cast<long>(s.size()), 0) != JPGMsg_Ok) {
                state.SkipWithError("a strip was refused");
                break;
            }
        }
        jpgJFIFWrite(&st, nullptr, 0, 1);
        benchmark::DoNotOptimize(st.pJFIF);
        jpgJFIFFree(&st);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BytesOf(n)));
}

void BM_Memcpy(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<uint8_t> out(BytesOf(n));
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) {
            const Bytes &s = Strips()[i % 8];
            std::memcpy(out.data() + at, s.data(), s.size());
            at += s.size();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BytesOf(n)));
}

BENCHMARK(BM_SlotJoin)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriterJoin)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

KQ_BENCH_RATIO("BM_SlotJoin/10", "BM_Memcpy/10");
KQ_BENCH_RATIO("BM_SlotJoin/100", "BM_Memcpy/100");
KQ_BENCH_RATIO("BM_SlotJoin/1000", "BM_Memcpy/1000");
KQ_BENCH_RATIO("BM_WriterJoin/10", "BM_Memcpy/10");
KQ_BENCH_RATIO("BM_WriterJoin/100", "BM_Memcpy/100");
KQ_BENCH_RATIO("BM_WriterJoin/1000", "BM_Memcpy/1000");

}  // namespace

KQ_BENCHMARK_MAIN();
