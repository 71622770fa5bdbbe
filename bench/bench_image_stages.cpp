// Megapixels per second of each stage family of the image-process chain on
// an A4 page at 300 dpi, run through a chain block by block as the
// image-process thread runs it. Every figure is printed beside memcpy of
// the same input bytes (the goal for stages that only move bytes: a time of
// at most three memcpys, a ratio of 3 or below) and, for colour to gray and
// the YCC conversions, beside libjpeg-turbo's own colour conversion measured
// in the same run: its planar YUV coder and decoder, which convert without
// coding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <turbojpeg.h>

#include "bench/ratio_main.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508;
// A page of 3508 lines makes 54 full blocks and a last one of 52 lines, so 55 Process calls.
constexpr uint32_t kBlockLines = 64;  // about one device read of a colour page
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

using Bytes = std::vector<uint8_t>;

const Bytes &Page(uint32_t bytesPerPixel)
{
    // Pages are built on first use and kept, indexed directly by bytes per pixel, so 3 is the
    // largest valid argument. The returned reference stays good for the life of the process.
    static Bytes pages[4];
    Bytes &p = pages[bytesPerPixel];
    if (p.empty()) {
        p.resize(size_t{kWidth} * kHeight * bytesPerPixel);
        uint32_t x = 12345;
        for (size_t i = 0; i < p.size(); ++i) {
            x = x * 1103515245 + 12345;
            // A ramp across the line, 0 to 254, plus noise of 0 to 15 from the top four bits of a
            // generator with a fixed seed, so the page is the same in every run. Column 1240 gives
            // 127 to 142. From column 2344 on the sum can pass 255 and wraps: 254 + 15 is stored
            // as 13.
            p[i] = static_cast<uint8_t>((i / bytesPerPixel % kWidth) * 255 / kWidth + (x >> 28));
        }
    }
    return p;
}

void SetRate(benchmark::State &state, double megapixels)
{
    // The counter takes the megapixels of one iteration; the library multiplies them by the
    // iteration count and divides by the time.
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// One page through a chain of one stage, in blocks of whole lines.
template <class Record>
void RunStage(benchmark::State &state, uint32_t id, Record record, const Bytes &page, uint32_t lineBytes)
{
    CImageProcess chain;
    // The entry accepts the address of any record type, so the compiler does not check that id and
    // Record belong together; each caller must pair them. The record is this function's own copy
    // and lives until the chain has finished with it.
    CImageProcess_InitializeParameter entry{id, &record};
    if (!chain.Initialize(1, &entry)) {
        state.SkipWithError("stage refused");
        return;
    }
    // lineBytes is the stage's smallest whole input piece, which for the YCC decoders is a pair of
    // lines. A block that is a multiple of it never splits a line or pair; std::min shortens the
    // last block.
    const size_t block = size_t{kBlockLines} * lineBytes;
    for (auto _ : state) {
        // Each iteration is a new page, so whatever the chain carries from block to block has to
        // be dropped first.
        chain.Reset();
        for (size_t at = 0; at < page.size(); at += block) {
            const uint8_t *out = nullptr;
            uint32_t size = 0;
            chain.Process(page.data() + at, static_cast<uint32_t>(std::min(block, page.size() - at)), &out, &size);
            benchmark::DoNotOptimize(out);
        }
    }
    // The rate counts the pixels of the A4 page whatever the stage puts out, so scaling up by 3/2,
    // which yields 2.25 times the pixels, is still rated by its input.
    SetRate(state, kMegapixels);
}

void BM_Memcpy(benchmark::State &state)
{
    const Bytes &page = Page(static_cast<uint32_t>(state.range(0)));
    Bytes to(page.size());
    for (auto _ : state) {
        std::memcpy(to.data(), page.data(), page.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, kMegapixels);
}
// The argument is bytes per pixel and becomes part of the name: BM_Memcpy/1 and BM_Memcpy/3 are
// what the ratios at the end refer to.
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

CImageProcess_Parameter_Scale Scale(uint32_t dw, uint32_t dl, uint32_t bpp)
{
    CImageProcess_Parameter_Scale r{};
    // The source is the whole page in every case; only the target size and the depth vary.
    r.dwSrcWidth = kWidth, r.dwSrcLength = kHeight, r.dwDestWidth = dw, r.dwDestLength = dl, r.dwBitsPerPixel = bpp;
    return r;
}

// ---- conversion
void BM_G8ToG16(benchmark::State &s)
{
    RunStage(s, kStageG8ToG16, CImageProcess_Parameter_Pixel{kWidth}, Page(1), kWidth);
}
void BM_C24ToG8(benchmark::State &s)
{
    // The weights add up to 1 but differ from the 0.299, 0.587 and 0.114 that libjpeg-turbo uses
    // for gray, so the ratio between the two compares speed, not equal output.
    RunStage(s, kStageC24ToG8, CImageProcess_Parameter_ColorToGray{kWidth, 0.212671, 0.71516, 0.072169, 0}, Page(3),
             3 * kWidth);
}
void BM_SWGamma(benchmark::State &s)
{
    // The table filled below inverts each channel, 10 becoming 245, so the output differs from the
    // input.
    CImageProcess_Parameter_SWGamma r{3, kWidth, {}};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) r.bGammaTable[c][i] = static_cast<uint8_t>(255 - i);
    RunStage(s, kStageSWGamma, r, Page(3), 3 * kWidth);
}
void BM_C24ToQ7YCC(benchmark::State &s)
{
    RunStage(s, kStageC24ToQ7YCC, CImageProcess_Parameter_C24ToQ7YCC{kWidth, 0.299, 0.587, 0.114}, Page(3), 3 * kWidth);
}
void BM_Q7YCCToC24(benchmark::State &s)
{
    CImageProcess_Parameter_YCCToC24 r{};
    r.Pixel = kWidth, r.fYCCRPart = 0.299, r.fYCCGPart = 0.587, r.fYCCBPart = 0.114;
    // A Q7 page is half the bytes of its colour page: a line pair per 3 x width.
    static const Bytes q7(Page(3).begin(), Page(3).begin() + Page(3).size() / 2);
    // A line pair takes 2 x 2480 x 1.5 = 7440 bytes, so the 13,049,760 bytes hold 1754 pairs and a
    // block of 64 "lines" covers 128 image lines. The bytes are plain page data read as YCC, not
    // the output of the forward stage.
    RunStage(s, kStageQ7YCCToC24, r, q7, 3 * kWidth);
}
void BM_TolvaYCC422ToC24(benchmark::State &s)
{
    CImageProcess_Parameter_YCCToC24 r{};
    r.Pixel = kWidth, r.fYCCRPart = 0.299, r.fYCCGPart = 0.587, r.fYCCBPart = 0.114;
    static const Bytes tolva(Page(1).begin(), Page(1).end());  // 4 planes per line pair: 2 bytes a pixel
    static const Bytes twice = [] {
        Bytes b(tolva);
        // Appending from tolva rather than from b itself matters: insert may reallocate b, and a
        // range taken from b would then be invalid.
        b.insert(b.end(), tolva.begin(), tolva.end());
        return b;
    }();
    // One line pair is four planes of 2480 bytes, 9920 in all; the doubled page of 17,399,680
    // bytes is therefore 1754 pairs, the full 3508 lines.
    RunStage(s, kStageTolvaYCC422ToC24, r, twice, 4 * kWidth);
}
BENCHMARK(BM_G8ToG16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C24ToG8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SWGamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C24ToQ7YCC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q7YCCToC24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TolvaYCC422ToC24)->Unit(benchmark::kMillisecond);

// ---- binarisation
void BM_G8ToLineart(benchmark::State &s)
{
    // With this threshold the page mixes both outcomes: columns below 1099 stay at 127 or less,
    // columns 1245 to 2343 reach at least 128, and between them the noise decides pixel by pixel.
    RunStage(s, kStageG8ToLineart, CImageProcess_Parameter_G8ToLineart{kWidth, 128}, Page(1), kWidth);
}
void BM_G8ToHalftone(benchmark::State &s)
{
    CImageProcess_Parameter_G8ToHalftone r{};
    r.Pixel = kWidth;
    RunStage(s, kStageG8ToHalftone, r, Page(1), kWidth);
}
void BM_G8ToErrorDiffusion(benchmark::State &s)
{
    RunStage(s, kStageG8ToErrorDiffusion, CImageProcess_Parameter_Pixel{kWidth}, Page(1), kWidth);
}
BENCHMARK(BM_G8ToLineart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G8ToHalftone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G8ToErrorDiffusion)->Unit(benchmark::kMillisecond);

// ---- scaling (300 to 200 dpi, and 200 to 300)
void BM_BilinearDownColor(benchmark::State &s)
{
    // Multiplying before dividing keeps the integer arithmetic useful, since 2 / 3 alone would be
    // 0. The target is 1653 x 2338, both rounded down.
    RunStage(s, kStageBiLinearScale, Scale(kWidth * 2 / 3, kHeight * 2 / 3, 24), Page(3), 3 * kWidth);
}
void BM_BilinearUpGray(benchmark::State &s)
{
    // The target is 3720 x 5262, exact because both page dimensions are even.
    RunStage(s, kStageBiLinearScale, Scale(kWidth * 3 / 2, kHeight * 3 / 2, 8), Page(1), kWidth);
}
void BM_NearestDownColor(benchmark::State &s)
{
    RunStage(s, kStageNearestScale, Scale(kWidth * 2 / 3, kHeight * 2 / 3, 24), Page(3), 3 * kWidth);
}
void BM_HighQualityUpGray(benchmark::State &s)
{
    RunStage(s, kStageHighQualityScaleUp, Scale(kWidth * 3 / 2, kHeight * 3 / 2, 8), Page(1), kWidth);
}
BENCHMARK(BM_BilinearDownColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearUpGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestDownColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighQualityUpGray)->Unit(benchmark::kMillisecond);

// ---- cutting, alignment, packing, width: stages that only move bytes
void BM_CutImageColor(benchmark::State &s)
{
    RunStage(s, kStageCutImage, CImageProcess_Parameter_CutImage{1, 0, kWidth, 16, 16, 0}, Page(3), 3 * kWidth);
}
void BM_LineDifference(benchmark::State &s)
{
    RunStage(s, kStageLineDifference, CImageProcess_Parameter_LineDifference{kWidth, {0, 4, 8}}, Page(3), 3 * kWidth);
}
void BM_SorvoColorPack(benchmark::State &s)
{
    RunStage(s, kStageSorvoColorPack, CImageProcess_Parameter_Pixel{kWidth}, Page(3), 3 * kWidth);
}
void BM_TolvaCisPack(benchmark::State &s)
{
    // 2580 slots a line, one byte each: the page of lines that wide.
    static const Bytes page(Page(1).begin(), Page(1).begin() + size_t{2580} * kHeight);
    CImageProcess_Parameter_TolvaCisPack r{};
    r.dwResolution = 300, r.dwPixelSize = 1, r.dwPixels = 2480;
    RunStage(s, kStageTolvaCisPack, r, page, 2580);
}
void BM_HorizontalMirrorColor(benchmark::State &s)
{
    RunStage(s, kStageHorizontalMirror, CImageProcess_Parameter_HorizontalMirror{kWidth, 3}, Page(3), 3 * kWidth);
}
void BM_ModifyWidthColor(benchmark::State &s)
{
    // Widths are in bytes here, not pixels: 7440 becomes 7504.
    RunStage(s, kStageModifyWidth, CImageProcess_Parameter_ModifyWidth{3 * kWidth, 3 * kWidth + 64, 0}, Page(3),
             3 * kWidth);
}
void BM_LeftRightPaddingColor(benchmark::State &s)
{
    RunStage(s, kStageLeftRightPadding, CImageProcess_Parameter_LeftRightPadding{3 * kWidth, 48, 48, 255}, Page(3),
             3 * kWidth);
}
void BM_NoProcessingColor(benchmark::State &s)
{
    RunStage(s, kStageNoProcessing, CImageProcess_Parameter_Pixel{kWidth}, Page(3), 3 * kWidth);
}
BENCHMARK(BM_CutImageColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SorvoColorPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TolvaCisPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HorizontalMirrorColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModifyWidthColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftRightPaddingColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoProcessingColor)->Unit(benchmark::kMillisecond);

// ---- libjpeg-turbo's own colour conversion: its planar YUV coder and
// decoder, which convert (and subsample) without any JPEG coding.
struct TurboHandle {
    // The handle belongs to this object and is destroyed with it. Keep it a plain local, as a copy
    // would destroy the same handle twice.
    tjhandle h = tjInitCompress();
    ~TurboHandle() { tjDestroy(h); }
};

void EncodeYuv(benchmark::State &state, int subsamp)
{
    TurboHandle t;
    // The row alignment of 4 must be the same here and in the encode call, or the planes would not
    // fit the buffer as sized. For 4:2:0 that is 8,699,840 bytes of luma and two planes of
    // 2,174,960, in total 13,049,760, as much as the Q7 page.
    Bytes yuv(tjBufSizeYUV2(kWidth, 4, kHeight, subsamp));
    for (auto _ : state) {
        // A pitch of 0 tells the library that the rows are packed, 3 x 2480 bytes each.
        if (tjEncodeYUV3(t.h, Page(3).data(), kWidth, 0, kHeight, TJPF_RGB, yuv.data(), 4, subsamp, 0) != 0)
            state.SkipWithError("tjEncodeYUV3 failed");
        benchmark::DoNotOptimize(yuv.data());
    }
    SetRate(state, kMegapixels);
}

void DecodeYuv(benchmark::State &state, int subsamp)
{
    TurboHandle t;
    Bytes yuv(tjBufSizeYUV2(kWidth, 4, kHeight, subsamp)), rgb(size_t{kWidth} * kHeight * 3);
    // The planes to decode are made once, ahead of the loop, so only the way back to RGB is timed.
    tjEncodeYUV3(t.h, Page(3).data(), kWidth, 0, kHeight, TJPF_RGB, yuv.data(), 4, subsamp, 0);
    tjhandle d = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecodeYUV(d, yuv.data(), 4, subsamp, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, 0) != 0)
            state.SkipWithError("tjDecodeYUV failed");
        benchmark::DoNotOptimize(rgb.data());
    }
    // This is reached after a failed decode too, because SkipWithError ends the measuring but does
    // not return from the function.
    tjDestroy(d);
    SetRate(state, kMegapixels);
}

void BM_LibjpegRgbToGray(benchmark::State &s) { EncodeYuv(s, TJSAMP_GRAY); }
// 2x2 blocks share their chroma in the Q7 coding (4:2:0); the Tolva planes
// share it between two lines (4:4:0).
void BM_LibjpegRgbToYcc420(benchmark::State &s) { EncodeYuv(s, TJSAMP_420); }
void BM_LibjpegYcc420ToRgb(benchmark::State &s) { DecodeYuv(s, TJSAMP_420); }
// In 4:4:0 the chroma planes keep the full width and half the lines, which gives 2 bytes a pixel
// like the input of BM_TolvaYCC422ToC24.
void BM_LibjpegYcc440ToRgb(benchmark::State &s) { DecodeYuv(s, TJSAMP_440); }
BENCHMARK(BM_LibjpegRgbToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegRgbToYcc420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegYcc420ToRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegYcc440ToRgb)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the registered ones exactly, arguments included. The memcpy variant follows
// the bytes per pixel of the page a stage reads.
KQ_BENCH_RATIO("BM_G8ToG16", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_C24ToG8", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_C24ToG8", "BM_LibjpegRgbToGray");
KQ_BENCH_RATIO("BM_SWGamma", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_C24ToQ7YCC", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_C24ToQ7YCC", "BM_LibjpegRgbToYcc420");
// For the two YCC decoders the memcpy moves 26,099,520 bytes, the size of a colour page, while
// they read 13,049,760 and 17,399,680 bytes.
KQ_BENCH_RATIO("BM_Q7YCCToC24", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_Q7YCCToC24", "BM_LibjpegYcc420ToRgb");
KQ_BENCH_RATIO("BM_TolvaYCC422ToC24", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_TolvaYCC422ToC24", "BM_LibjpegYcc440ToRgb");
KQ_BENCH_RATIO("BM_G8ToLineart", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_G8ToHalftone", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_G8ToErrorDiffusion", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_BilinearDownColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_BilinearUpGray", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_NearestDownColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_HighQualityUpGray", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_CutImageColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_LineDifference", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_SorvoColorPack", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_TolvaCisPack", "BM_Memcpy/1");
KQ_BENCH_RATIO("BM_HorizontalMirrorColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_ModifyWidthColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_LeftRightPaddingColor", "BM_Memcpy/3");
KQ_BENCH_RATIO("BM_NoProcessingColor", "BM_Memcpy/3");

KQ_BENCHMARK_MAIN();
