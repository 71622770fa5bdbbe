// Megapixels per second of the own decoder and encoder on an A4 page at
// 300 dpi (gray, colour 2x1 and 2x2), each printed beside the same work
// done by libjpeg-turbo in the same run (fast integer transform, no fancy
// upsampling, the standard Huffman tables and the quantisation tables of
// the own quality curve, so both encoders quantise alike and both decoders
// read the same stream) as the ratio own / libjpeg-turbo: `ratio` for the
// own codec's AVX2 path (the plain path where the processor lacks AVX2),
// `ratio_plain` for its plain path. The program runs itself twice: with
// libjpeg-turbo's SIMD code and with it forced off (JSIMD_FORCENONE=1).
// Goals: against libjpeg-turbo's SIMD code at 2x2, decode at least 0.8 and
// encode at least 0.5; against its plain code, at least 1.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGEncoder.h"
#include "tests/imagelib/own_codec.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;
constexpr int kStripLines = 128;
constexpr int kQualityLevel = 10;
constexpr int kRounds = 7;

struct Mode {
    const char *name;
    int components;
    long sampling;  // own sampling code; libjpeg-turbo gets the same factors
};
constexpr Mode kModes[] = {{"gray", 1, 0}, {"2x1", 3, 32}, {"2x2", 3, 48}};

// The quantisation tables the own encoder uses at the benchmark's quality.
struct OwnTables {
    JPGQuantTable luma{}, chroma{};
    OwnTables()
    {
        JPGQuantTable *tables[2] = {&luma, &chroma};
        jpgInitBaselineDCTQuantTb(tables, jpgQualityForEncoder(kQualityLevel));
    }
};

const OwnTables &Tables()
{
    static const OwnTables tables;
    return tables;
}

RefEncodeOptions ReferenceOptions(const Mode &mode)
{
    RefEncodeOptions o;
    o.components = mode.components;
    o.lumaH = (mode.sampling & 32) ? 2 : 1;
    o.lumaV = (mode.sampling & 16) ? 2 : 1;
    o.quantTables[0] = Tables().luma.byQuant;
    o.quantTables[1] = Tables().chroma.byQuant;
    o.fastDct = true;
    return o;
}

struct PageSet {
    Bytes pixels[3];
    Bytes streams[3];  // made by libjpeg-turbo with the own tables
};

const PageSet &Pages()
{
    static const PageSet pages = [] {
        PageSet p;
        for (int m = 0; m < 3; ++m) {
            p.pixels[m] = MakePageImage(kWidth, kHeight, kModes[m].components);
            p.streams[m] = RefEncode(p.pixels[m], kWidth, kHeight, ReferenceOptions(kModes[m]));
        }
        return p;
    }();
    return pages;
}

double Megapixels() { return static_cast<double>(kWidth) * kHeight / 1e6; }

template <typename F>
double Seconds(F work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Best {
    double reference = 1e9, own = 1e9, plain = 1e9;
};

// The best of kRounds runs of each, taken in turn (reference, own codec on
// its SIMD path, own codec on its plain path), so that a busy machine slows
// all three alike.
template <typename Ref, typename Own>
Best BestOfRounds(Ref reference, Own own)
{
    Best best;
    for (int i = 0; i < kRounds; ++i) {
        best.reference = std::min(best.reference, Seconds(reference));
        jpgSetSimdEnabled(true);
        best.own = std::min(best.own, Seconds(own));
        jpgSetSimdEnabled(false);
        best.plain = std::min(best.plain, Seconds(own));
        jpgSetSimdEnabled(true);
    }
    return best;
}

// Own and reference speed, and their ratios (above 1: the own codec is faster).
void Report(benchmark::State &state, const Mode &mode, const Best &best)
{
    state.counters["Mpix/s"] = Megapixels() / best.own;
    state.counters["libjpeg_Mpix/s"] = Megapixels() / best.reference;
    state.counters["ratio"] = best.reference / best.own;
    state.counters["ratio_plain"] = best.reference / best.plain;
    state.SetLabel(std::string(mode.name) + (jpgCpuHasAvx2() ? " avx2" : " plain"));
}

bool OwnDecodeInto(const Bytes &jpeg, int components, Bytes &out)
{
    int id = 0;
    if (!JPGSucceeded(KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr)))
        return false;
    const long bpl = static_cast<long>(kWidth) * components;
    for (int y = 0; y < kHeight; y += kStripLines)
        if (!JPGSucceeded(KVJPGJpegDecoderStrip(&id, out.data() + y * bpl, components == 1 ? 8 : 24,
                                                components == 1 ? 0 : 1, y, kStripLines, bpl)))
            return false;
    return true;
}

void BM_Decode(benchmark::State &state)
{
    const Mode &mode = kModes[state.range(0)];
    const Bytes &jpeg = Pages().streams[state.range(0)];
    Bytes out(static_cast<size_t>(kWidth) * kHeight * mode.components);
    const size_t stride = static_cast<size_t>(kWidth) * mode.components;
    auto own = [&] { return OwnDecodeInto(jpeg, mode.components, out); };
    Best best = BestOfRounds([&] { RefDecodeInto(jpeg, mode.components == 3, out.data(), stride, out.size()); }, own);
    for (auto _ : state) {
        if (!own()) state.SkipWithError("own decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, mode, best);
}

void BM_Encode(benchmark::State &state)
{
    const Mode &mode = kModes[state.range(0)];
    const Bytes &page = Pages().pixels[state.range(0)];
    const RefEncodeOptions ref = ReferenceOptions(mode);
    OwnEncodeOptions own;
    own.bitsPerPixel = mode.components == 1 ? 8 : 24;
    own.channelSeq = mode.components == 1 ? 0 : 1;
    own.sampling = mode.sampling;
    own.quality = jpgQualityForEncoder(kQualityLevel);
    own.stripLines = kStripLines;
    auto encode = [&] { return OwnEncode(page, kWidth, kHeight, static_cast<size_t>(kWidth) * mode.components, own); };
    Best best = BestOfRounds([&] { benchmark::DoNotOptimize(RefEncode(page, kWidth, kHeight, ref)); },
                             [&] { benchmark::DoNotOptimize(encode()); });
    for (auto _ : state) {
        Bytes jpeg = encode();
        if (jpeg.empty()) state.SkipWithError("own encode failed");
        benchmark::DoNotOptimize(jpeg.data());
    }
    Report(state, mode, best);
    // Near 1 at equal tables (the encoders differ in their chroma sampling only).
    state.counters["size_ratio"] = static_cast<double>(encode().size()) / RefEncode(page, kWidth, kHeight, ref).size();
}

BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Runs this program again with JSIMD_FORCENONE set to each value; libjpeg-turbo
// reads it once per process.
int RunBothSimdSettings(char **argv)
{
    int status = 0;
    for (const char *value : {"0", "1"}) {
        std::printf("\n=== libjpeg-turbo SIMD %s (JSIMD_FORCENONE=%s) ===\n", value[0] == '0' ? "on" : "off", value);
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            setenv("JSIMD_FORCENONE", value, 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int childStatus = 0;
        if (child < 0 || waitpid(child, &childStatus, 0) < 0 || !WIFEXITED(childStatus) ||
            WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    if (std::getenv("JSIMD_FORCENONE") == nullptr) return RunBothSimdSettings(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
