// The cost of the libjpeg-turbo bridge: an A4 page at 300 dpi (gray and
// colour) decoded and encoded through the image library's exported
// functions with libjpeg-turbo loaded, against the same work done by calling
// libjpeg-turbo directly with the same settings, whole page and in 128-line
// strips. Each bridge figure is printed as a ratio of its direct reference
// (goal: at most 1.05).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "bench/ratio_main.h"
#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "kelvane.h"
#include "tests/imagelib/jpeg_reference.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;
constexpr int kQualityByte = 0x1A;  // level 10, 1x1 sampling
// Evaluated left to right in integers: 10 * 78 = 780, 780 / 15 = 52, 52 + 20 = 72. The leading 10
// is the level given for kQualityByte, so change the two together or the bridge and the direct
// encoder no longer do the same work.
constexpr int kQuality = 10 * 78 / 15 + 20;

struct Page {
    Bytes pixels;
    Bytes jpeg;
};

// Builds a page on first use and keeps it for the rest of the run; empty pixels mark a slot not
// yet made. Slot 0 is gray, slot 1 colour. Callers fetch the page before their timed loop, so
// making it is not measured. The filling takes no lock, so it must be called from one thread at a
// time.
const Page &PageOf(int components)
{
    static Page pages[2];
    Page &p = pages[components == 1 ? 0 : 1];
    if (p.pixels.empty()) {
        p.pixels = MakePageImage(kWidth, kHeight, components);
        RefEncodeOptions o;
        o.components = components;
        o.quality = kQuality;
        p.jpeg = RefEncode(p.pixels, kWidth, kHeight, o);
    }
    return p;
}

// base must stay the first member: libjpeg hands back only a pointer to it, and ErrorExit casts
// that pointer to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return to it; the default handler ends the process.
// The jump makes setjmp in the calling function return 1 instead, so that function must still be
// running.
void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1); }

// libjpeg-turbo called directly: the whole stream into `out`, `lines` lines
// at a time (a strip buffer reused when out holds fewer lines than the page).
bool DirectDecode(const Bytes &jpeg, int components, Bytes &out, int lines)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    // setjmp returns 0 when first called and 1 when a decoding call below fails; the second return
    // releases the decompressor and reports failure.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must come after jpeg_read_header, which sets a default output colour space, and before
    // jpeg_start_decompress, which acts on the choice.
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(kWidth) * components;
    while (cinfo.output_scanline < cinfo.output_height) {
        // The modulo wraps the row inside the strip buffer: with 128 lines, scanline 130 lands in
        // row 2. With 3508 lines each scanline keeps its own row. out must therefore hold at least
        // lines * stride bytes.
        JSAMPROW row = out.data() + (cinfo.output_scanline % lines) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool DirectEncode(const Bytes &pixels, int components, unsigned char **out, unsigned long *size)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With *out null, libjpeg allocates the buffer with malloc and the caller must free it. The
    // pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that is set above; it also resets sampling and quality, so both are
    // set below.
    jpeg_set_defaults(&cinfo);
    // The default for colour halves the chroma resolution in both directions; factors of 1
    // throughout give the 1x1 sampling that kQualityByte asks of the bridge.
    if (components == 3)
        for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(kWidth) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool Started()
{
    // The comma operator runs InitializeLib before the question is asked, and the static makes
    // both happen once per process.
    static const bool started = (InitializeLib(), jpgLibJPEGInUse());
    return started;
}

int Components(const benchmark::State &state) { return static_cast<int>(state.range(0)); }
int StripLines(const benchmark::State &state)
{
    // A strip argument of 0 stands for the whole page, 3508 lines.
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : kHeight;
}

void BM_DirectDecode(benchmark::State &state)
{
    const Page &page = PageOf(Components(state));
    // Room for one strip only: 2480 * 128 * 3 = 952320 bytes in colour, against 26099520 for the
    // whole page.
    Bytes out(static_cast<size_t>(kWidth) * StripLines(state) * Components(state));
    for (auto _ : state)
        if (!DirectDecode(page.jpeg, Components(state), out, StripLines(state))) state.SkipWithError("decode failed");
}

void BM_BridgeDecode(benchmark::State &state)
{
    if (!Started()) return state.SkipWithError("libjpeg-turbo not loaded");
    const Page &page = PageOf(Components(state));
    const int lines = StripLines(state);
    Bytes out(static_cast<size_t>(kWidth) * lines * Components(state));
    uint64_t size = page.jpeg.size();
    for (auto _ : state) {
        NIDATA ni;
        std::memset(&ni, 0, sizeof ni);
        ni.OutImage.OutMode = Components(state) == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24;
        // Takes the raw argument, so a whole-page run passes 0 here, not 3508, and the loop below
        // runs once.
        ni.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(state.range(1));
        for (int y = 0; y < kHeight; y += lines) {
            ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(y);
            unsigned char *strip = out.data();
            if (JpegDecoder(const_cast<uint8_t *>(page.jpeg.data()), &strip, &ni, &size, nullptr) != 0)
                state.SkipWithError("decode failed");
        }
    }
}

void BM_DirectEncode(benchmark::State &state)
{
    const Page &page = PageOf(Components(state));
    for (auto _ : state) {
        // Reset to null for each page, so that libjpeg allocates a new buffer and the free below
        // matches it.
        unsigned char *out = nullptr;
        unsigned long size = 0;
        if (!DirectEncode(page.pixels, Components(state), &out, &size)) state.SkipWithError("encode failed");
        std::free(out);
    }
}

void BM_BridgeEncode(benchmark::State &state)
{
    if (!Started()) return state.SkipWithError("libjpeg-turbo not loaded");
    const Page &page = PageOf(Components(state));
    const int components = Components(state), lines = StripLines(state);
    const long bpl = static_cast<long>(kWidth) * components;
    for (auto _ : state) {
        uchar id = 0;
        long status = 0;
        unsigned char *out = nullptr;
        uint64_t size = 0;
        long message = jpgLibJPEGEncoderInitialize(&id, kQualityByte, components == 1 ? 0 : 1, 8L * components, kWidth,
                                                   kHeight, 300, 300, &status);
        // Stops at the first non-zero message, which is kept for the check below. The last strip
        // is cut to the 52 lines left, so the read stays inside the page's pixels.
        for (int y = 0; message == 0 && y < kHeight; y += lines)
            message = jpgLibJPEGEncoderWriteStrip(&id, page.pixels.data() + static_cast<size_t>(y) * bpl,
                                                  std::min(lines, kHeight - y), bpl, &status);
        if (message == 0) message = jpgLibJPEGEncoderFinish(&id, &out, &size, &status);
        if (message != 0) state.SkipWithError("encode failed");
        // The buffer comes from the library's encoder, so it goes back through the library's own
        // function, not std::free.
        FreeMemory(out);
    }
}

void Args(benchmark::internal::Benchmark *b)
{
    // The argument names become part of the benchmark names, as in components:1/strip:128, and the
    // ratio lines below depend on that spelling.
    b->ArgNames({"components", "strip"})->Args({1, 0})->Args({1, 128})->Args({3, 0})->Args({3, 128});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DirectDecode)->Apply(Args);
BENCHMARK(BM_BridgeDecode)->Apply(Args);
BENCHMARK(BM_DirectEncode)->Apply(Args);
BENCHMARK(BM_BridgeEncode)->Apply(Args);

// Adjacent string literals join, so "Decode" and "components:1/strip:0" give
// BM_BridgeDecode/components:1/strip:0, set against the BM_Direct name with the same ending.
#define KV_BRIDGE_RATIO(what, args) KQ_BENCH_RATIO("BM_Bridge" what "/" args, "BM_Direct" what "/" args)
KV_BRIDGE_RATIO("Decode", "components:1/strip:0");
KV_BRIDGE_RATIO("Decode", "components:1/strip:128");
KV_BRIDGE_RATIO("Decode", "components:3/strip:0");
KV_BRIDGE_RATIO("Decode", "components:3/strip:128");
KV_BRIDGE_RATIO("Encode", "components:1/strip:0");
KV_BRIDGE_RATIO("Encode", "components:1/strip:128");
KV_BRIDGE_RATIO("Encode", "components:3/strip:0");
KV_BRIDGE_RATIO("Encode", "components:3/strip:128");

}  // namespace

KQ_BENCHMARK_MAIN();
