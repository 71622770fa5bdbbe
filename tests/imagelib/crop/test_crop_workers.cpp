// The crop workers called directly: the automatic crop finds a document on
// its background, canvases are placed and filled as laid down, the strip-wise
// worker hands a slot out chunk by chunk with the canvas's fill at the end,
// and the checks that refuse a request before anything is encoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/crop/JPGCropWorkers.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// These tests call the two crop workers directly: JPGKQJpegCrop turns a whole image into one
// output, and JPGKQJpegCropStrip hands out a page held in a crop slot part by part. RunWhole wraps
// the first, taking a WholeArgs in which a test sets only what it is about and filling a Whole
// that frees the output. For the second a CropPage is filled and its slot passed along; the slot
// keeps the position between calls, so their order matters. Both workers read the canvas size
// through the same pointers by which they return the resulting size. Tests built on CropWorkers
// run once per engine.
enum class Engine { LibJpegTurbo, OwnCodec };

class CropWorkers : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        InitializeLib();
        if (GetParam() == Engine::OwnCodec) jpgDoRunLibJPEG(1);
        ASSERT_EQ(jpgLibJPEGInUse(), GetParam() == Engine::LibJpegTurbo);
    }
    void TearDown() override { TerminateLib(); }
};

std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::LibJpegTurbo ? "LibJpegTurbo" : "OwnCodec";
}

// The whole-page worker's outputs.
struct Whole {
    long message = 0, status = 0;
    uchar *out = nullptr;
    u64 size = 0;
    long width = 0, height = 0, line = 0;
    // The output is released here, so a test may leave early through an ASSERT without leaking it.
    ~Whole() { FreeMemory(out); }
};

// The defaults describe raw 8-bit gray in and raw lines out, with no crop and no canvas. The pad
// values differ from one another, so a swapped order would show in colour output.
struct WholeArgs {
    long crop = 0, fixed = 0, jpegIn = 0;
    const uchar *src = nullptr;
    u64 srcSize = 0;
    long bits = 8, seq = 0, width = 0, height = 0, stride = 0, dpi = 300;
    long jpegOut = 0, quality = 0x1F, desSeq = 1;
    long pad[3] = {255, 0, 0};
    long canvasW = 0, canvasH = 0, canvasLine = 0;
};

void RunWhole(const WholeArgs &a, Whole *w)
{
    // Width, height and line size go both ways: the canvas goes in, and the size of the result
    // replaces it. They have to be loaded before the call.
    w->width = a.canvasW;
    w->height = a.canvasH;
    w->line = a.canvasLine;
    w->message = JPGKQJpegCrop(1, a.crop, a.fixed, a.jpegIn, const_cast<uchar *>(a.src), a.srcSize, a.bits, a.seq,
                               a.width, a.height, a.stride, a.dpi, a.dpi, a.jpegOut, a.quality, &w->out, &w->size,
                               a.desSeq, a.pad, &w->width, &w->height, &w->line, &w->status);
}

// A document of light paper with dark marks on a dark background.
Bytes Document(int width, int height, int left, int top, int right, int bottom)
{
    Bytes page(static_cast<size_t>(width) * height);
    unsigned seed = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A generator with a fixed seed, so that the picture is the same in each run.
            seed = seed * 1103515245u + 12345u;
            // The remainder of 0 to 6 becomes a grain of -3 to 3: background between 37 and 43,
            // paper between 222 and 228.
            const int grain = static_cast<int>((seed >> 16) % 7) - 3;
            int v = 40 + grain;
            if (x >= left && x < right && y >= top && y < bottom) {
                v = 225 + grain;
                if ((y - top) % 24 < 3 && (x - left) % 40 < 30) v = 30;  // lines of text
            }
            page[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
        }
    return page;
}

TEST_P(CropWorkers, TheAutomaticCropFindsTheDocumentOnItsBackground)
{
    const int width = 600, height = 800, dpi = 100;
    // The document is 300 pixels wide and 450 high, with background on all four sides.
    const int left = 150, top = 200, right = 450, bottom = 650;
    const Bytes page = Document(width, height, left, top, right, bottom);
    StripSpec spec;
    spec.width = width;
    spec.quality = 92;
    spec.dotsPerInch = dpi;
    spec.engine = GetParam() == Engine::LibJpegTurbo ? StripEngine::LibJpegTurbo : StripEngine::OwnCodec;
    const Bytes jpeg = EncodeStrip(page, 0, height, spec);
    for (long jpegIn : {0L, 1L}) {
        WholeArgs a;
        a.crop = 1;
        a.jpegIn = jpegIn;
        a.src = jpegIn ? jpeg.data() : page.data();
        // Raw input is measured by its stride and height, so only the JPEG run passes a size.
        a.srcSize = jpegIn ? jpeg.size() : 0;
        a.width = width;
        a.height = height;
        a.stride = width;
        a.dpi = dpi;
        Whole w;
        RunWhole(a, &w);
        ASSERT_EQ(w.message, 0) << "JPEG in " << jpegIn;
        // The edges may be off by a little, also because of the grain and the JPEG coding: 296 to
        // 304 pixels pass.
        EXPECT_NEAR(w.width, right - left, 4) << "JPEG in " << jpegIn;
        EXPECT_NEAR(w.height, bottom - top, 4) << "JPEG in " << jpegIn;
        // The window's first line is the document's: light paper, then text.
        ASSERT_EQ(w.line, w.width);
        long sum = 0;
        for (long x = 0; x < w.width; ++x) sum += w.out[static_cast<size_t>(5) * w.line + x];
        EXPECT_GT(sum / w.width, 200) << "the window lies on the document";
    }
    // The strip-wise worker over a slot of the page as two joined strips finds the same window.
    CropPage slotPage;
    for (const Bytes &s : EncodeStrips(page, {400, 400}, spec)) ASSERT_EQ(slotPage.AddJpeg(s).message, 0);
    ASSERT_EQ(slotPage.ChunkCount(), 1);
    JPGCropSlot &slot = *jpgKVCropSlot(slotPage.id);
    uchar *out = nullptr;
    u64 size = 0;
    long lines = 0, w = 0, h = 0, line = 0, status = 0;
    const long pad[3] = {0, 0, 0};
    ASSERT_EQ(JPGKQJpegCropStrip(1, 1, 0, 1, &slot, 0, 0, 0, &out, &size, 0, pad, &lines, &w, &h, &line, &status), 0);
    // The pixels are not looked at. The window the worker found stays in the slot and is compared
    // there, in page coordinates.
    FreeMemory(out);
    EXPECT_NEAR(slot.nSrcLeft, left, 4);
    EXPECT_NEAR(slot.nSrcRight, right, 4);
    EXPECT_NEAR(slot.nSrcTop, top, 4);
    EXPECT_NEAR(slot.nSrcBottom, bottom, 4);
    // The whole window fits into one call, so no lines are left and the status is 0 at once.
    EXPECT_EQ(lines, h);
    EXPECT_EQ(status, 0);
}

TEST_P(CropWorkers, ACanvasWiderAndTallerPadsAroundTheImageANarrowerOneTakesItsMiddle)
{
    const int width = 1000, height = 300;
    const Bytes rgb = MakeTestImage(width, height, 3);
    struct Case {
        long canvasW;
        // The difference in width is split evenly. For 1200 it is (1200 - 1000) / 2 = 100 fill
        // pixels on the left; for 800 it is (1000 - 800) / 2 = 100 source pixels skipped.
        long padLeft, srcLeft, shown;
    } cases[] = {{1200, 100, 0, 1000}, {800, 0, 100, 800}};
    for (const Case &c : cases) {
        WholeArgs a;
        a.fixed = 1;
        a.src = rgb.data();
        a.bits = 24;
        a.seq = 1;
        a.width = width;
        a.height = height;
        a.stride = width * 3;
        // With this sequence a pixel has four bytes, the colours in source order and then a zero,
        // hence a canvas line of four bytes per pixel.
        a.desSeq = 2;
        a.canvasW = c.canvasW;
        a.canvasH = 400;
        a.canvasLine = c.canvasW * 4;
        Whole w;
        RunWhole(a, &w);
        ASSERT_EQ(w.message, 0);
        ASSERT_EQ(w.width, c.canvasW);
        ASSERT_EQ(w.height, 400);
        ASSERT_EQ(w.line, c.canvasW * 4);
        EXPECT_EQ(w.size, 0u);
        // Both loops stop at the first wrong pixel, so a misplaced image gives one message and not
        // hundreds of thousands.
        bool ok = true;
        for (long y = 0; y < 400 && ok; ++y)
            for (long x = 0; x < c.canvasW && ok; ++x) {
                const uchar *p = w.out + y * w.line + x * 4;
                const bool inside = y < height && x >= c.padLeft && x < c.padLeft + c.shown;
                const uchar *s = rgb.data() + (y * width + (x - c.padLeft + c.srcLeft)) * 3;
                const uchar want[4] = {inside ? s[0] : uchar(255), inside ? s[1] : uchar(0), inside ? s[2] : uchar(0),
                                       0};
                ok = std::memcmp(p, want, 4) == 0;
                EXPECT_TRUE(ok) << "canvas " << c.canvasW << " at " << x << "," << y;
            }
    }
}

TEST_P(CropWorkers, GrayPadIsTheLuminanceOfTheThreePadValues)
{
    const Bytes gray = MakeTestImage(64, 32, 1);
    WholeArgs a;
    a.fixed = 1;
    a.src = gray.data();
    a.width = 64;
    a.height = 32;
    a.stride = 64;
    a.canvasW = 80;
    a.canvasH = 40;
    a.canvasLine = 80;
    Whole w;
    RunWhole(a, &w);
    ASSERT_EQ(w.message, 0);
    // The pad is 255, 0, 0, and 0.299 x 255 = 76.2 gives 76. The image starts at column (80 - 64)
    // / 2 = 8, so the first pixel is side fill; the last one, checked next, is fill below the
    // image.
    EXPECT_EQ(w.out[0], 76);
    EXPECT_EQ(w.out[39 * 80 + 79], 76);
}

TEST_P(CropWorkers, ACanvasWithoutALineSizeIsDroppedAndTheWindowComesOutAsItIs)
{
    const Bytes gray = MakeTestImage(64, 32, 1);
    WholeArgs a;
    a.fixed = 1;
    a.src = gray.data();
    a.width = 64;
    a.height = 32;
    a.stride = 64;
    a.canvasW = 80;
    a.canvasH = 40;
    // Width and height alone do not make a canvas. The request is not refused; the worker goes on
    // as if no canvas had been given.
    a.canvasLine = 0;
    Whole w;
    RunWhole(a, &w);
    ASSERT_EQ(w.message, 0);
    EXPECT_EQ(w.width, 64);
    EXPECT_EQ(w.height, 32);
    EXPECT_TRUE(Bytes(w.out, w.out + 64 * 32) == gray);
}

TEST_P(CropWorkers, AJfifOfOneStripIsReencodedWithoutRestartMarkers)
{
    StripSpec spec;
    spec.width = 64;
    spec.engine = GetParam() == Engine::LibJpegTurbo ? StripEngine::LibJpegTurbo : StripEngine::OwnCodec;
    const Bytes pixels = MakeTestImage(64, 100, 1);
    const Bytes jpeg = EncodeStrip(pixels, 0, 100, spec);
    WholeArgs a;
    a.jpegIn = 1;
    a.src = jpeg.data();
    a.srcSize = jpeg.size();
    a.width = 64;
    a.height = 100;
    a.jpegOut = 1;
    Whole w;
    RunWhole(a, &w);
    ASSERT_EQ(w.message, 0);
    const Bytes out(w.out, w.out + w.size);
    // JPEG output has no fixed line length, so the worker reports 0.
    EXPECT_EQ(w.line, 0);
    for (size_t i = 0; i + 1 < out.size(); ++i)
        EXPECT_FALSE(out[i] == 0xFF && (out[i + 1] == 0xDD || (out[i + 1] >= 0xD0 && out[i + 1] <= 0xD7))) << i;
    EXPECT_GT(Psnr(DecodePixels(out, false), pixels), 30.0);
}

TEST_P(CropWorkers, RequestsTheWholePageWorkerCannotServeAreRefusedBeforeAnythingIsEncoded)
{
    const Bytes gray(64 * 16, 0x80);
    struct Case {
        const char *name;
        WholeArgs a;
        long message, status;
    } cases[] = {
        {"65521 lines of JPEG output", {}, KVMsg_Unsupported, KVStatus_BadValue},
        {"a quality byte with bit 6", {}, KVMsg_BadValue, KVStatus_BadValue},
        {"a JPEG canvas 65536 wide", {}, KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel},
        {"a raw depth of 16", {}, KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel},
        {"lines shorter than their pixels", {}, KVMsg_BadValue, KVStatus_BadValue},
        {"a colour output sequence of 6", {}, KVMsg_Unsupported, KVStatus_UnsupportedImage},
    };
    // First each case gets the same good request, 64 x 16 gray pixels to JPEG. The assignments
    // after the loop then spoil one property each, so a code can be traced to its cause.
    for (Case &c : cases) {
        c.a.src = gray.data();
        c.a.width = 64;
        c.a.height = 16;
        c.a.stride = 64;
        c.a.jpegOut = 1;
    }
    cases[0].a.height = 65521;  // the pixels are never read
    cases[1].a.quality = 0x4A;
    cases[2].a.fixed = 1;
    // One more than the 65535 that the 16-bit width field of a JPEG frame header can hold.
    cases[2].a.canvasW = 65536;
    cases[2].a.canvasH = 8;
    cases[2].a.canvasLine = 65536;
    cases[3].a.bits = 16;
    cases[4].a.stride = 63;
    cases[5].a.bits = 24;
    cases[5].a.seq = 1;
    // 21 colour pixels take 63 bytes and fit the stride of 64, so the request gets past the line
    // length check and fails on the sequence.
    cases[5].a.width = 21;
    cases[5].a.desSeq = 6;
    for (const Case &c : cases) {
        Whole w;
        KVTestFailAllocationAfter(0);  // nothing may be allocated on the way
        RunWhole(c.a, &w);
        // Ended right after the call, so that the failing allocations do not reach the checks or
        // the next case.
        KVTestFailAllocationAfter(-1);
        EXPECT_EQ(w.message, c.message) << c.name;
        EXPECT_EQ(w.status, c.status) << c.name;
        EXPECT_EQ(w.out, nullptr) << c.name;
    }
}

// Two JPEG chunks of 1688 and 1200 lines out as raw lines, one chunk per
// call, then the canvas's fill with the last chunk, or a canvas that ends
// inside the second chunk.
TEST_P(CropWorkers, TheStripWiseWorkerHandsOutAChunkPerCallAndTheCanvasFillWithTheLast)
{
    const int width = 48;
    const Bytes pixels = MakeTestImage(width, 2888, 1);
    StripSpec spec;
    spec.width = width;
    spec.engine = GetParam() == Engine::LibJpegTurbo ? StripEngine::LibJpegTurbo : StripEngine::OwnCodec;
    struct Case {
        long canvasH;
        // Without a canvas the chunks come out as stored, and a further call succeeds with 0
        // lines. A canvas of 4000 adds 4000 - 2888 = 1112 fill lines to the second chunk, 1200 +
        // 1112 = 2312. One of 2000 leaves 2000 - 1688 = 312 lines of it.
        std::vector<long> lines;
    } cases[] = {{0, {1688, 1200, 0}}, {4000, {1688, 2312}}, {2000, {1688, 312}}};
    for (const Case &c : cases) {
        // The slot remembers how far it has been handed out, so each canvas starts with a new
        // page.
        CropPage page;
        ASSERT_EQ(page.AddJpeg(EncodeStrip(pixels, 0, 1688, spec)).message, 0);
        // Left open, the chunk would take the 1200 lines as its shorter last strip, and the page
        // would be a single chunk.
        jpgKVCropSlot(page.id)->pFirst->nIsClosed = 1;  // the next strip starts a chunk of its own
        ASSERT_EQ(page.AddJpeg(EncodeStrip(pixels, 1688, 1200, spec)).message, 0);
        ASSERT_EQ(page.ChunkCount(), 2);
        JPGCropSlot &slot = *jpgKVCropSlot(page.id);
        const long pad[3] = {9, 9, 9};
        for (size_t call = 0; call < c.lines.size(); ++call) {
            uchar *out = nullptr;
            u64 size = 7;
            // The canvas is set again for each call, because the worker overwrites these values.
            // Lines and status start at values the checks would not accept.
            long lines = -1, w = c.canvasH ? width : 0, h = c.canvasH, line = c.canvasH ? width : 0, status = 1;
            const long message = JPGKQJpegCropStrip(1, 0, c.canvasH ? 1 : 0, 1, &slot, 0, 0, 0, &out, &size, 0, pad,
                                                    &lines, &w, &h, &line, &status);
            ASSERT_EQ(message, 0) << c.canvasH << " call " << call;
            EXPECT_EQ(lines, c.lines[call]) << c.canvasH << " call " << call;
            // The final status comes together with the last lines, not with the empty call after
            // them, so calls 1 and 2 of the first case both expect it.
            const bool last = call + 1 >= c.lines.size() || c.lines[call + 1] == 0;
            EXPECT_EQ(status, last ? KVStatus_Ok : KVStatus_MoreStrips) << c.canvasH << " call " << call;
            // This is the height of the full result at each call, not that of the part just
            // delivered.
            EXPECT_EQ(h, c.canvasH ? c.canvasH : 2888);
            EXPECT_EQ(line, width);
            EXPECT_EQ(size, 0u);
            // The second part holds 1200 image lines and then fill, so its last line must carry
            // the pad value.
            if (c.canvasH == 4000 && call == 1) {
                EXPECT_EQ(out[(lines - 1) * width], 9) << "fill at the bottom";
            }
            FreeMemory(out);
        }
    }
}

TEST_P(CropWorkers, AJpegChunkOf65408LinesComesOutAsOneStream)
{
    const int width = 16;
    const Bytes pixels = MakeTestImage(width, 65408, 1);
    StripSpec spec;
    spec.width = width;
    spec.engine = GetParam() == Engine::LibJpegTurbo ? StripEngine::LibJpegTurbo : StripEngine::OwnCodec;
    CropPage page;
    // 511 x 128 = 65408 lines, exactly what a chunk can hold, so one stream has to come out in one
    // call.
    std::vector<int> heights(511, 128);
    for (const Bytes &s : EncodeStrips(pixels, heights, spec)) ASSERT_EQ(page.AddJpeg(s).message, 0);
    ASSERT_EQ(page.ChunkCount(), 1);
    JPGCropSlot &slot = *jpgKVCropSlot(page.id);
    uchar *out = nullptr;
    u64 size = 0;
    long lines = 0, w = 0, h = 0, line = 0, status = 1;
    // The strip limit passed in equals the chunk's height, so the limit does not cut the output.
    ASSERT_EQ(JPGKQJpegCropStrip(1, 0, 0, 1, &slot, 1, JPGChunkMaxLines, 0x1F, &out, &size, 1, nullptr, &lines, &w, &h,
                                 &line, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, 65408);
    EXPECT_GT(Psnr(DecodePixels(Bytes(out, out + size), false), pixels), 28.0);
    FreeMemory(out);
}

// A raw strip the worker allocates is held to 32 MiB: a chunk of 20000
// lines of 30000 bytes comes out 512 lines shorter at each try, down to
// 2080 lines, where one strip of that many lines is made whatever its size;
// the next call starts from there (17920 lines left: 2560).
TEST(CropStripWorker, ARawStripOfMoreThan32MiBIsMadeShorterUntilItFitsTheFloor)
{
    // This test has no fixture, so it starts and ends the library itself and runs on the default
    // engine only.
    InitializeLib();
    const int width = 10000, strip = 400;
    StripSpec spec;
    spec.width = width;
    spec.components = 3;
    spec.quality = 50;
    CropPage page;
    Bytes lines(static_cast<size_t>(width) * strip * 3);
    for (int top = 0; top < 20000; top += strip) {
        // Each line has a single gray value that rises by one every 80 lines, from 0 to 249, so
        // the value of an output line tells roughly where on the page it comes from.
        for (int y = 0; y < strip; ++y)
            std::memset(lines.data() + static_cast<size_t>(y) * width * 3, (top + y) / 80,
                        static_cast<size_t>(width) * 3);
        ASSERT_EQ(page.AddJpeg(EncodeStrip(lines, 0, strip, spec)).message, 0);
    }
    ASSERT_EQ(page.ChunkCount(), 1);
    JPGCropSlot &slot = *jpgKVCropSlot(page.id);
    // 20000 - 35 x 512 = 2080 and 17920 - 30 x 512 = 2560. Both are well over 32 MiB at 30000
    // bytes a line, which would allow 1118 lines; one more step from 2560 would give 2048, which
    // is not taken.
    const long expected[] = {2080, 2560};
    long line = 0;
    for (long want : expected) {
        uchar *out = nullptr;
        u64 size = 0;
        long got = 0, w = 0, h = 0, status = 0;
        ASSERT_EQ(JPGKQJpegCropStrip(1, 0, 0, 1, &slot, 0, 0, 0, &out, &size, 1, nullptr, &got, &w, &h, &line, &status),
                  0);
        EXPECT_EQ(got, want);
        EXPECT_EQ(status, KVStatus_MoreStrips);
        // After a call the slot's position is the number of lines handed out so far. The last line
        // of the first strip is 2079, value 25; that of the second is 4639, value 57. The margin
        // of 2 allows for the JPEG coding.
        EXPECT_NEAR(out[static_cast<size_t>(got - 1) * line], (slot.nNowPosOfImage - 1) / 80, 2) << "its last line";
        FreeMemory(out);
    }
    // The page object outlives TerminateLib here, so its slot is released by hand while the
    // library is still up.
    jpgKVReset(&page.id, 0);
    TerminateLib();
}

INSTANTIATE_TEST_SUITE_P(Engines, CropWorkers, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);

}  // namespace
