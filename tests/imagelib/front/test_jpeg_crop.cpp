// The exported crop functions on both engines: pages of raw or JPEG strips
// out as JPEG or raw lines, on canvases larger and smaller than the page,
// long pages in several calls, continuous scanning and bad input.
#include <gtest/gtest.h>

#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "tests/imagelib/front/crop_door.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Engine { LibJpegTurbo, OwnCodec };

class CropDoors : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        InitializeLib();
        if (GetParam() == Engine::OwnCodec) jpgDoRunLibJPEG(1);
        ASSERT_EQ(jpgLibJPEGInUse(), GetParam() == Engine::LibJpegTurbo);
    }
    void TearDown() override
    {
        for (int id = 1; id <= JPGMaxCropId; ++id) EXPECT_FALSE(jpgKVCropIdHeld(id)) << "crop id " << id << " held";
        TerminateLib();
    }
};

std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::LibJpegTurbo ? "LibJpegTurbo" : "OwnCodec";
}

// The mean absolute difference of the pad pixels from the pad colour, and
// the signal-to-noise ratio of the rest.
struct Comparison {
    double padError = 0;
    double contentPsnr = 99;
};

Comparison Compare(const Bytes &got, const Bytes &expected, const std::vector<bool> &pad, int components)
{
    Comparison c;
    Bytes a, b;
    double padSum = 0;
    size_t padCount = 0;
    for (size_t p = 0; p < pad.size(); ++p)
        for (int k = 0; k < components; ++k) {
            const size_t i = p * components + k;
            if (pad[p]) {
                padSum += std::abs(int(got[i]) - int(expected[i]));
                ++padCount;
            } else {
                a.push_back(got[i]);
                b.push_back(expected[i]);
            }
        }
    if (padCount != 0) c.padError = padSum / static_cast<double>(padCount);
    if (!a.empty()) c.contentPsnr = Psnr(a, b);
    return c;
}

struct Shape {
    const char *name;
    int canvasWidth, canvasHeight;  // 0: no canvas; negative: relative to the page
};

// Every conversion, both kinds of pixel, the page heights around one
// 128-line piece, and canvases wider, narrower, taller and lower.
TEST_P(CropDoors, PagesComeOutAsTheirPixelsOnTheCanvasTheyAskFor)
{
    struct Conversion {
        const char *name;
        bool jpegIn, jpegOut;
    } conversions[] = {{"raw to JPEG", false, true}, {"JPEG to raw", true, false}, {"JPEG re-encoded", true, true}};
    const Shape shapes[] = {{"no canvas", 0, 0},
                            {"wider and taller", 64, 300},
                            {"narrower", 24, 300},
                            {"lower", 64, -1},
                            {"narrower and lower", 18, -2}};
    for (const Conversion &conv : conversions)
        for (int components : {1, 3})
            for (int height : {1, 127, 128, 129})
                for (const Shape &shape : shapes) {
                    DoorRequest r;
                    r.quality = 0x1F;  // level 15: the output's own loss stays small
                    r.jpegIn = conv.jpegIn;
                    r.jpegOut = conv.jpegOut;
                    r.components = components;
                    r.canvasWidth = shape.canvasWidth;
                    r.canvasHeight = shape.canvasHeight;
                    if (shape.canvasHeight < 0) r.canvasHeight = std::max(1, height / -shape.canvasHeight - 1);
                    const std::string what = std::string(conv.name) + ", " + (components == 1 ? "gray" : "colour") +
                                             ", " + std::to_string(height) + " lines, " + shape.name;
                    const Bytes pixels = MakeTestImage(r.width, height, components, static_cast<unsigned>(height));
                    const DoorPage page = RunDoor(pixels, Strips(height), r);
                    ASSERT_EQ(page.message, 0) << what << " (status " << page.status << ")";
                    ASSERT_EQ(page.status, 0) << what;
                    int w = 0, h = 0;
                    const Bytes expected = ExpectedCanvas(pixels, r.width, height, r, &w, &h);
                    EXPECT_EQ(static_cast<long>(page.ni.OutImage.ImageWidth), w) << what;
                    EXPECT_EQ(static_cast<long>(page.ni.OutImage.ImageHeight), h) << what;
                    EXPECT_EQ(page.ni.KVJPGImageId, 0) << what;
                    const Bytes got = DoorPixels(page, r);
                    ASSERT_EQ(got.size(), expected.size()) << what;
                    const Comparison c = Compare(got, expected, PadMask(r.width, height, r), components);
                    // The input strips (quality 90) and the output (level 15)
                    // are each one JPEG generation of a noisy picture.
                    EXPECT_GT(c.contentPsnr, conv.jpegIn ? 29.0 : 32.0) << what;
                    EXPECT_LT(c.padError, conv.jpegOut ? 3.5 : 0.01) << what;
                }
}

// Pages longer than one JFIF stream may be: the more-strips loop hands them
// out in several calls, each one stream of at most 65408 lines.
TEST_P(CropDoors, LongPagesComeOutInStreamsOfAtMost65408LinesThatTogetherHoldEveryLine)
{
    struct Case {
        const char *name;
        bool jpegIn, jpegOut, compact;
        int height;
    } cases[] = {
        {"raw to JPEG, compact", false, true, true, 65408}, {"raw to JPEG, compact", false, true, true, 70001},
        {"raw to JPEG", false, true, false, 70001},         {"JPEG re-encoded", true, true, false, 65409},
        {"JPEG to raw", true, false, false, 70001},
    };
    for (const Case &c : cases) {
        DoorRequest r;
        r.width = 16;
        r.jpegIn = c.jpegIn;
        r.jpegOut = c.jpegOut;
        r.compact = c.compact;
        r.quality = 0x1F;
        const std::string what = std::string(c.name) + ", " + std::to_string(c.height) + " lines";
        const Bytes pixels = MakeTestImage(r.width, c.height, 1, 7);
        const DoorPage page = RunDoor(pixels, Strips(c.height, 64), r);
        ASSERT_EQ(page.message, 0) << what << " (status " << page.status << ")";
        ASSERT_EQ(page.status, 0) << what;
        EXPECT_EQ(page.strips.size() > 1, c.height > 65408) << what;
        long total = 0;
        for (size_t i = 0; i < page.strips.size(); ++i) {
            EXPECT_LE(page.lines[i], 65408) << what << ", strip " << i;
            EXPECT_EQ(page.statuses[i], i + 1 < page.strips.size() ? KV_STATUS_MORE_STRIPS : KV_STATUS_OK) << what;
            if (c.jpegOut) {
                const RefDecoded d = RefDecode(page.strips[i], false);
                EXPECT_TRUE(d.ok && d.warnings == 0) << what << ", strip " << i;
                EXPECT_EQ(d.height, page.lines[i]) << what << ", strip " << i;
            }
            total += page.lines[i];
        }
        EXPECT_EQ(total, c.height) << what;
        EXPECT_EQ(static_cast<long>(page.ni.OutImage.ImageHeight), c.height) << what;
        const Bytes got = DoorPixels(page, r);
        ASSERT_EQ(got.size(), pixels.size()) << what;
        EXPECT_GT(Psnr(got, pixels), 29.0) << what;
    }
}

// A strip of 32 lines as the bad-input cases feed it.
struct Feed {
    DoorRequest r;
    Bytes pixels = MakeTestImage(40, 64, 1, 3);
    NIDATA ni = DoorRecord(r, 32);

    long Raw(int width, long *status)
    {
        ni.InImage.Pixel = static_cast<uint32_t>(width);
        ni.InImage.BytesPerLine = static_cast<uint32_t>(width);
        ni.InImage.Line = 32;
        return JpegCrop(pixels.data(), nullptr, &ni, nullptr, status, 0, nullptr);
    }
    long Jpeg(Bytes strip, long *status, bool sized = true)
    {
        ni.InImage.ScanMode = JPEGACCESS;
        ni.InImage.BitsPerPixel = 0;
        strip.push_back(0);  // never a null pointer, even for an empty strip
        return JpegCrop(strip.data(), nullptr, &ni, nullptr, status, sized ? strip.size() - 1 : 0, nullptr);
    }
    long Output(long *status, bool sizePointer = true, bool linesPointer = true)
    {
        uint8_t *out = nullptr;
        uint64_t size = 0;
        long lines = 0;
        const long m = JpegCrop(nullptr, &out, &ni, sizePointer ? &size : nullptr, status, 0,
                                linesPointer ? &lines : nullptr);
        FreeMemory(out);
        return m;
    }
};

Bytes StripOf(const Bytes &pixels, int width, int lines)
{
    RefEncodeOptions o;
    o.quality = 90;
    o.dotsPerInch = 300;
    return RefEncode(Bytes(pixels.begin(), pixels.begin() + width * lines), width, lines, o);
}

// The frame header's table of component 1 set to one no DQT defines.
Bytes WithUndefinedTable(Bytes strip)
{
    for (size_t i = 0; i + 10 < strip.size(); ++i)
        if (strip[i] == 0xFF && strip[i + 1] == 0xC0) {
            strip[i + 12] = 3;
            break;
        }
    return strip;
}

// Each bad request ends with its code and leaves the record without an id
// (and, checked at the end of every test, no crop id held).
TEST_P(CropDoors, BadInputEndsWithItsCodeAndHoldsNoId)
{
    const bool lib = GetParam() == Engine::LibJpegTurbo;
    struct Case {
        const char *name;
        long (*run)(Feed &f, long *status);
        long message, status;
    } cases[] = {
        {"an id that is not held, on input",
         [](Feed &f, long *st) {
             f.ni.KVJPGImageId = 7;
             return f.Raw(40, st);
         },
         KV_MSG_FAILED, KV_STATUS_ILLEGAL_ID},
        {"an id that is not held, on output",
         [](Feed &f, long *st) {
             f.ni.KVJPGImageId = 9;
             return f.Output(st);
         },
         KV_MSG_FAILED, KV_STATUS_ILLEGAL_ID},
        {"an unknown id, on output (a new page without strips)",
         [](Feed &f, long *st) {
             f.ni.KVJPGImageId = 40;
             return f.Output(st);
         },
         KV_MSG_BAD_VALUE, KV_STATUS_BAD_VALUE},
        {"an unknown id of the continuous door, on input",
         [](Feed &f, long *st) {
             f.ni.KVJPGImageId = 40;
             return JpegCropCont(f.pixels.data(), nullptr, &f.ni, nullptr, st, 0, nullptr, 0, 0, nullptr);
         },
         KV_MSG_FAILED, KV_STATUS_ILLEGAL_ID},
        {"no strip-height pointer",
         [](Feed &f, long *st) {
             const long m = f.Raw(40, st);
             return m != 0 ? m : f.Output(st, true, false);
         },
         KV_MSG_ILLEGAL_BUFFER, KV_STATUS_ILLEGAL_BUFFER},
        {"JPEG output without a size pointer",
         [](Feed &f, long *st) {
             f.ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
             const long m = f.Raw(40, st);
             return m != 0 ? m : f.Output(st, false, true);
         },
         KV_MSG_BAD_VALUE, KV_STATUS_BAD_POINTER},
        {"a JFIF strip of 0 bytes", [](Feed &f, long *st) { return f.Jpeg(Bytes(), st); }, KV_MSG_BAD_VALUE,
         KV_STATUS_BAD_VALUE},
        {"a strip of another width in the middle of the page",
         [](Feed &f, long *st) {
             const long m = f.Raw(40, st);
             return m != 0 ? m : f.Raw(32, st);
         },
         KV_MSG_BAD_VALUE, KV_STATUS_BAD_VALUE},
        {"a JPEG strip of another width in the middle of the page",
         [](Feed &f, long *st) {
             const long m = f.Jpeg(StripOf(f.pixels, 40, 32), st);
             return m != 0 ? m : f.Jpeg(StripOf(f.pixels, 48, 32), st);
         },
         KV_MSG_BAD_VALUE, KV_STATUS_BAD_VALUE},
        {"a canvas whose bytes overflow 32 bits",
         [](Feed &f, long *st) {
             f.ni.AutoCrop = FIXEDSIZECROP;
             f.ni.OutImage.ImageWidth = 65536;
             f.ni.OutImage.ImageHeight = 65536;
             const long m = f.Raw(40, st);
             return m != 0 ? m : f.Output(st);
         },
         KV_MSG_UNSUPPORTED, KV_STATUS_UNSUPPORTED_BITS_PER_PIXEL},
        {"a JPEG canvas wider than a JFIF stream may be",
         [](Feed &f, long *st) {
             f.ni.AutoCrop = FIXEDSIZECROP;
             f.ni.OutImage.ImageWidth = 65536;
             f.ni.OutImage.ImageHeight = 8;
             f.ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
             const long m = f.Raw(40, st);
             return m != 0 ? m : f.Output(st);
         },
         KV_MSG_UNSUPPORTED, KV_STATUS_UNSUPPORTED_BITS_PER_PIXEL},
        {"a strip whose frame names an undefined table",
         [](Feed &f, long *st) {
             f.ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
             const long m = f.Jpeg(WithUndefinedTable(StripOf(f.pixels, 40, 32)), st);
             return m != 0 ? m : f.Output(st);
         },
         lib ? KV_MSG_FAILED : KV_MSG_WRONG_SEQUENCE, KV_STATUS_BAD_VALUE},
        {"an allocation that fails while a strip is stored",
         [](Feed &f, long *st) {
             long m = f.Raw(40, st);
             KVTestFailAllocationAfter(0);
             if (m == 0) m = f.Raw(40, st);
             KVTestFailAllocationAfter(-1);
             return m;
         },
         KV_MSG_LOW_MEMORY, KV_STATUS_LOW_MEMORY},
    };
    for (const Case &c : cases) {
        Feed f;
        long status = 0;
        EXPECT_EQ(c.run(f, &status), c.message) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(f.ni.KVJPGImageId, 0) << c.name;
        for (int id = 1; id <= JPGMaxCropId; ++id) EXPECT_FALSE(jpgKVCropIdHeld(id)) << c.name << ": id " << id;
    }
}

// A canvas of 42 inches or more: the page is taken as raw lines, stored
// again, and goes out strip-wise onto its canvas; a cropped page of a few
// JPEG chunks is decoded whole and comes out in one call.
TEST_P(CropDoors, CanvasesOfLongAndOfSeveralChunkPagesHoldThePageWhereItBelongs)
{
    struct Case {
        const char *name;
        bool jpegIn;
        std::vector<int> heights;
        int canvasWidth, canvasHeight;
        size_t strips;
    } cases[] = {
        {"raw page on a canvas of 43 inches", false, Strips(129), 64, 13000, 1},
        {"JPEG page on a canvas of 43 inches", true, Strips(129), 30, 13000, 1},
        {"JPEG page of two chunks on a canvas", true, {32, 32, 48, 17}, 50, 100, 1},
    };
    for (const Case &c : cases) {
        DoorRequest r;
        r.jpegIn = c.jpegIn;
        r.jpegOut = true;
        r.quality = 0x1F;
        r.canvasWidth = c.canvasWidth;
        r.canvasHeight = c.canvasHeight;
        int height = 0;
        for (int h : c.heights) height += h;
        const Bytes pixels = MakeTestImage(r.width, height, 1, 11);
        const DoorPage page = RunDoor(pixels, c.heights, r);
        ASSERT_EQ(page.message, 0) << c.name << " (status " << page.status << ")";
        EXPECT_EQ(page.strips.size(), c.strips) << c.name;
        int w = 0, h = 0;
        const Bytes expected = ExpectedCanvas(pixels, r.width, height, r, &w, &h);
        const Bytes got = DoorPixels(page, r);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        const Comparison cmp = Compare(got, expected, PadMask(r.width, height, r), 1);
        EXPECT_GT(cmp.contentPsnr, 29.0) << c.name;
        EXPECT_LT(cmp.padError, 3.5) << c.name;
    }
}

// Continuous scanning: the next page's first lines given with a page's
// output stay out of that page and arrive in the next one, fed as its own.
TEST_P(CropDoors, LinesOfTheNextPageRequestedWithTheOutputArriveInThatPage)
{
    const int width = 40, lines = 96;
    const Bytes first = MakeTestImage(width, lines, 1, 21), second = MakeTestImage(width, lines, 1, 22);
    for (bool singleShot : {false, true}) {
        DoorRequest r;
        r.continuous = true;
        NIDATA ni = DoorRecord(r, lines);
        std::vector<Bytes> pages;
        for (const Bytes *page : {&first, &second}) {
            long status = 1;
            uint8_t *out = nullptr;
            uint64_t size = 0;
            long got = 0;
            uint8_t *request = const_cast<uint8_t *>(second.data());  // the next page's first 16 lines
            if (singleShot) {
                ASSERT_EQ(JpegCropCont(const_cast<uint8_t *>(page->data()), &out, &ni, &size, &status, 0, request, 0,
                                       16, &got),
                          0);
            } else {
                ASSERT_EQ(JpegCropCont(const_cast<uint8_t *>(page->data()), nullptr, &ni, nullptr, &status, 0, nullptr,
                                       0, 0, nullptr),
                          0);
                ASSERT_EQ(JpegCropCont(nullptr, &out, &ni, &size, &status, 0, request, 0, 16, &got), 0);
            }
            EXPECT_EQ(status, 0);
            EXPECT_EQ(got, lines);
            pages.emplace_back(out, out + static_cast<size_t>(width) * lines);
            FreeMemory(out);
            ni.InImage.CurPages = static_cast<uint16_t>(ni.InImage.CurPages + 1);
        }
        EXPECT_TRUE(pages[0] == first) << "single shot " << singleShot;
        EXPECT_TRUE(pages[1] == second) << "single shot " << singleShot;
    }
}

// A canvas of 0 is no failure: the page comes out as it is.
TEST_P(CropDoors, ACanvasOfNothingLeavesThePageAsItIs)
{
    DoorRequest r;
    r.canvasWidth = 0;
    r.canvasHeight = 50;
    r.jpegOut = true;
    r.quality = 0x1F;
    const Bytes pixels = MakeTestImage(r.width, 70, 1, 5);
    DoorPage page = RunDoor(pixels, Strips(70), r);
    ASSERT_EQ(page.message, 0);
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(static_cast<long>(page.ni.OutImage.ImageWidth), 40) << "the page's own size";
    EXPECT_EQ(static_cast<long>(page.ni.OutImage.ImageHeight), 70);
    EXPECT_EQ(page.ni.AutoCrop, FIXEDSIZECROP) << "the caller's request is given back";
    ASSERT_EQ(page.lines, std::vector<long>{70});
    EXPECT_GT(Psnr(DoorPixels(page, r), pixels), 32.0);
}

// A document of light paper with dark marks on a dark background, which an
// automatic crop would cut out.
Bytes DocumentOnBackground(int width, int height)
{
    Bytes page(static_cast<size_t>(width) * height, 40);
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            page[static_cast<size_t>(y) * width + x] = (y % 24 < 3 && x % 40 < 30) ? 30 : 225;
    return page;
}

// The engine sees only the canvas request of the crop options, and the
// caller gets its own options back; raw output drops a JPEGACCESS it did
// not ask for; a page that starts off its first pixel or line is refused.
TEST_P(CropDoors, TheCropOptionsAreNarrowedForTheEngineAndGivenBack)
{
    const int width = 600, height = 800;
    DoorRequest r;
    r.width = width;
    r.dpi = 100;
    const Bytes pixels = DocumentOnBackground(width, height);
    NIDATA ni = DoorRecord(r, height);
    ni.AutoCrop = 0x85;  // automatic crop, canvas (of no size), deskew
    ni.Rotate = 1;
    ni.EdgeCleanup = EDGE_TAIWANIDCARDBORDER;
    ni.OutImage.OutMode = static_cast<uint16_t>(KV_KIND_GRAY8 | JPEGACCESS);
    long status = 1;
    ASSERT_EQ(JpegCrop(const_cast<uint8_t *>(pixels.data()), nullptr, &ni, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(ni.AutoCrop, 0x85);
    EXPECT_EQ(ni.Rotate, 1);
    EXPECT_EQ(ni.EdgeCleanup, EDGE_TAIWANIDCARDBORDER);
    uint8_t *out = nullptr;
    uint64_t size = 0;
    long lines = 0;
    ASSERT_EQ(JpegCrop(nullptr, &out, &ni, &size, &status, 0, &lines), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ni.OutImage.OutMode & JPEGACCESS, 0) << "raw output";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageWidth), width) << "not cropped to the document";
    ASSERT_EQ(lines, height);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(Bytes(out, out + pixels.size()) == pixels) << "neither cropped, deskewed, turned nor cleaned";
    EXPECT_EQ(ni.KVJPGImageId, 0);
    EXPECT_EQ(ni.AutoCrop, 0x85);
    EXPECT_EQ(ni.Rotate, 1);
    EXPECT_EQ(ni.EdgeCleanup, EDGE_TAIWANIDCARDBORDER);
    FreeMemory(out);

    NIDATA shifted = DoorRecord(r, height);
    shifted.InImage.x = 4;
    EXPECT_EQ(JpegCrop(const_cast<uint8_t *>(pixels.data()), nullptr, &shifted, nullptr, &status, 0, nullptr),
              KVMsg_Unsupported);
    EXPECT_EQ(status, KVStatus_BadValue);
    EXPECT_EQ(shifted.KVJPGImageId, 0);
}

// A call without a record does nothing, whatever else it is given.
TEST_P(CropDoors, ACallWithoutARecordLeavesEveryIdAsItWas)
{
    Feed f;
    long status = 1;
    ASSERT_EQ(f.Raw(40, &status), 0);
    const uint8_t id = f.ni.KVJPGImageId;
    ASSERT_TRUE(jpgKVCropIdHeld(id));
    uint8_t *out = nullptr;
    EXPECT_EQ(JpegCrop(f.pixels.data(), &out, nullptr, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(jpgKVCropIdHeld(id));
    EXPECT_EQ(JpegCrop(nullptr, nullptr, &f.ni, nullptr, &status, 0, nullptr), 0) << "the reset call";
    EXPECT_FALSE(jpgKVCropIdHeld(id));
}

// Re-encoding an A4 page at 600 dpi in colour, JPEG strips in and one JFIF
// stream out, holds only a few strips decoded: the peak of the library's
// own accounting, less the page as stored, the decoder's private copy of
// that stream and the output buffer, stays within a few 128-line strips.
TEST_P(CropDoors, ReencodingAnA4PageAt600DpiHoldsOnlyAFewStripsBesideItsInputAndOutput)
{
    const int width = 4960, height = 7016;
    const size_t stripBytes = static_cast<size_t>(width) * 3 * 128;
    TempDir folder;
    SetDebugMode(0x20000000, folder.path().c_str());  // accounting on, no log lines
    const Bytes page = MakePageImage(width, height, 3);
    DoorRequest r;
    r.width = width;
    r.components = 3;
    r.jpegIn = true;
    r.jpegOut = true;
    r.dpi = 600;
    NIDATA ni = DoorRecord(r, 0);
    size_t input = 0;
    RefEncodeOptions o;
    o.components = 3;
    o.quality = 85;
    o.dotsPerInch = 600;
    for (int top = 0; top < height; top += 256) {
        const int h = std::min(256, height - top);
        Bytes strip = RefEncode(Bytes(page.begin() + static_cast<long>(top) * width * 3,
                                      page.begin() + static_cast<long>(top + h) * width * 3),
                                width, h, o);
        input += strip.size();
        long status = 0;
        ni.InImage.BitsPerPixel = 0;
        ASSERT_EQ(JpegCrop(strip.data(), nullptr, &ni, nullptr, &status, strip.size(), nullptr), 0);
    }
    const size_t held = MemoryUsage_Current();  // the page as stored, with its chunk's spare room
    uint8_t *out = nullptr;
    uint64_t size = 0;
    long lines = 0, status = 1;
    ASSERT_EQ(JpegCrop(nullptr, &out, &ni, &size, &status, 0, &lines), 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lines, height);
    const size_t outputBuffer = MemoryUsage_Current();  // after the call the output alone is left
    const size_t peak = MemoryUsage_Max();
    const RefDecoded d = RefDecode(Bytes(out, out + size), true);
    FreeMemory(out);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(Psnr(d.pixels, page), 27.0);
    const size_t working = peak - held - outputBuffer - input;
    std::printf("[ MEMORY   ] A4 600 dpi colour, JPEG %zu bytes in, %llu bytes out: peak %zu, stored page %zu, "
                "output buffer %zu, decoder's copy of the stream %zu, working %zu bytes = %.1f strips of 128 lines\n",
                input, static_cast<unsigned long long>(size), peak, held, outputBuffer, input, working,
                static_cast<double>(working) / static_cast<double>(stripBytes));
    // The working set: 274 decoded input lines, a compressed-strip buffer,
    // and with libjpeg-turbo its decoder's 4 MiB behind the stream copy and
    // its encoder's 4 MB first output buffer; nothing grows with the page.
    EXPECT_LT(working, 8 * stripBytes);
}

INSTANTIATE_TEST_SUITE_P(Engines, CropDoors, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);

}  // namespace
