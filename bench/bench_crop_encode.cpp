// JpegCrop as the driver uses it: the strip-wise JPEG encoder of a page, an
// A4 page at 300 dpi in colour given as raw strips of 128 lines and fetched
// as JFIF streams, in compact mode (the strips gathered in the tail and
// joined chunk by chunk) and without (the page re-encoded by the whole-page
// worker in 128-line pieces), beside libjpeg-turbo encoding the same page
// whole at the same quality. Figures in megapixels per second; each crop
// figure is printed as a ratio of the reference's time.
#include <cstdio>

#include "bench/ratio_main.h"
#include "imagelib/base/JPGEngineSwitch.h"
#include "kelvane.h"
#include "tests/imagelib/jpeg_reference.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kStrip = 128;
constexpr uint8_t kQualityByte = 0x1A;       // level 10, 1x1 sampling
constexpr int kQuality = 10 * 78 / 15 + 20;  // the same level on libjpeg-turbo's scale

const Bytes &Page()
{
    static const Bytes page = MakePageImage(kWidth, kHeight, 3);
    return page;
}

void SetRate(benchmark::State &state)
{
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// One page through JpegCrop: raw strips in, every output stream out.
bool CropPage(bool compact, size_t *pBytes)
{
    const Bytes &page = Page();
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = KV_KIND_RGB24;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.BytesPerLine = kWidth * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = static_cast<uint16_t>(KV_KIND_RGB24 | (compact ? KV_OUTMODE_COMPACT : 0));
    ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
    ni.OutImage.Color.JPEGQuality = kQualityByte;
    long status = 0;
    for (int top = 0; top < kHeight; top += kStrip) {
        ni.InImage.Line = static_cast<uint32_t>(std::min(kStrip, kHeight - top));
        uint8_t *src = const_cast<uint8_t *>(page.data()) + static_cast<size_t>(top) * kWidth * 3;
        if (JpegCrop(src, nullptr, &ni, nullptr, &status, 0, nullptr) != 0) return false;
    }
    *pBytes = 0;
    do {
        uint8_t *out = nullptr;
        uint64_t size = 0;
        long lines = 0;
        const long message = JpegCrop(nullptr, &out, &ni, &size, &status, 0, &lines);
        FreeMemory(out);
        if (message != 0) return false;
        *pBytes += size;
    } while (status == KV_STATUS_MORE_STRIPS);
    return true;
}

void BM_LibJpegTurboWhole(benchmark::State &state)
{
    RefEncodeOptions o;
    o.components = 3;
    o.quality = kQuality;
    size_t bytes = 0;
    for (auto _ : state) bytes = RefEncode(Page(), kWidth, kHeight, o).size();
    state.counters["bytes"] = static_cast<double>(bytes);
    SetRate(state);
}

void BM_JpegCrop(benchmark::State &state)
{
    InitializeLib();
    if (state.range(0) == 1) jpgDoRunLibJPEG(1);  // the own codec from here on
    size_t bytes = 0;
    for (auto _ : state)
        if (!CropPage(state.range(1) != 0, &bytes)) state.SkipWithError("JpegCrop failed");
    state.counters["bytes"] = static_cast<double>(bytes);
    SetRate(state);
    TerminateLib();
}

BENCHMARK(BM_LibJpegTurboWhole)->Unit(benchmark::kMillisecond);
// libjpeg-turbo runs first: switching it off lasts for the process.
BENCHMARK(BM_JpegCrop)
    ->ArgNames({"own", "compact"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

KQ_BENCH_RATIO("BM_JpegCrop/own:0/compact:1", "BM_LibJpegTurboWhole");
KQ_BENCH_RATIO("BM_JpegCrop/own:0/compact:0", "BM_LibJpegTurboWhole");
KQ_BENCH_RATIO("BM_JpegCrop/own:1/compact:1", "BM_LibJpegTurboWhole");
KQ_BENCH_RATIO("BM_JpegCrop/own:1/compact:0", "BM_LibJpegTurboWhole");

}  // namespace

KQ_BENCHMARK_MAIN();
