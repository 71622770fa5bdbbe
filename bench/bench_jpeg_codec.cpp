// Megapixels per second of the own decoder and encoder on an A4 page at
// 300 dpi (gray, colour 2x1 and 2x2), each printed beside the same work
// done by libjpeg-turbo in the same run (fast integer transform, no fancy
// upsampling, standard tables) as the ratio own / libjpeg-turbo. The
// program runs itself twice: with libjpeg-turbo's SIMD code and with it
// forced off (JSIMD_FORCENONE=1), the goal being a ratio of at least 1
// against the latter.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "imagelib/base/KVResult.h"
#include "tests/imagelib/own_codec.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;
constexpr int kStripLines = 128;
constexpr int kQualityLevel = 10;
constexpr int kReferenceRuns = 5;

struct Mode {
    const char *name;
    int components;
    long sampling;  // own sampling code; libjpeg-turbo gets the same factors
};
constexpr Mode kModes[] = {{"gray", 1, 0}, {"2x1", 3, 32}, {"2x2", 3, 48}};

struct PageSet {
    Bytes pixels[3];
    Bytes streams[3];  // made by libjpeg-turbo
};

const PageSet &Pages()
{
    static const PageSet pages = [] {
        PageSet p;
        for (int m = 0; m < 3; ++m) {
            p.pixels[m] = MakePageImage(kWidth, kHeight, kModes[m].components);
            RefEncodeOptions o;
            o.components = kModes[m].components;
            o.lumaH = (kModes[m].sampling & 32) ? 2 : 1;
            o.lumaV = (kModes[m].sampling & 16) ? 2 : 1;
            o.quality = static_cast<int>(jpgQualityForEncoder(kQualityLevel));
            p.streams[m] = RefEncode(p.pixels[m], kWidth, kHeight, o);
        }
        return p;
    }();
    return pages;
}

double Megapixels() { return static_cast<double>(kWidth) * kHeight / 1e6; }

template <typename F>
double BestSeconds(F work)
{
    double best = 1e9;
    for (int i = 0; i < kReferenceRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Own and reference speed from the best of the same number of runs each,
// and their ratio (above 1: the own codec is faster).
void Report(benchmark::State &state, const Mode &mode, double ownSeconds, double referenceSeconds)
{
    state.counters["Mpix/s"] = Megapixels() / ownSeconds;
    state.counters["libjpeg_Mpix/s"] = Megapixels() / referenceSeconds;
    state.counters["ratio"] = referenceSeconds / ownSeconds;
    state.SetLabel(mode.name);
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
    double reference = BestSeconds([&] { RefDecodeInto(jpeg, mode.components == 3, out.data(), stride, out.size()); });
    double ownBest = BestSeconds(own);
    for (auto _ : state) {
        if (!own()) state.SkipWithError("own decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, mode, ownBest, reference);
}

void BM_Encode(benchmark::State &state)
{
    const Mode &mode = kModes[state.range(0)];
    const Bytes &page = Pages().pixels[state.range(0)];
    RefEncodeOptions ref;
    ref.components = mode.components;
    ref.lumaH = (mode.sampling & 32) ? 2 : 1;
    ref.lumaV = (mode.sampling & 16) ? 2 : 1;
    ref.quality = static_cast<int>(jpgQualityForEncoder(kQualityLevel));
    ref.fastDct = true;
    double reference = BestSeconds([&] { benchmark::DoNotOptimize(RefEncode(page, kWidth, kHeight, ref)); });
    OwnEncodeOptions own;
    own.bitsPerPixel = mode.components == 1 ? 8 : 24;
    own.channelSeq = mode.components == 1 ? 0 : 1;
    own.sampling = mode.sampling;
    own.quality = jpgQualityForEncoder(kQualityLevel);
    own.stripLines = kStripLines;
    auto encode = [&] { return OwnEncode(page, kWidth, kHeight, static_cast<size_t>(kWidth) * mode.components, own); };
    double ownBest = BestSeconds([&] { benchmark::DoNotOptimize(encode()); });
    for (auto _ : state) {
        Bytes jpeg = encode();
        if (jpeg.empty()) state.SkipWithError("own encode failed");
        benchmark::DoNotOptimize(jpeg.data());
    }
    Report(state, mode, ownBest, reference);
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
