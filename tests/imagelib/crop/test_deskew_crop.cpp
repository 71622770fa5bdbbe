// The pixel-path helpers (output size, the image on its canvas, edge
// clean-up) and the pixel path of the whole-image output that uses them,
// continuous scans included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imagelib/base/KVMemory.h"
#include "imagelib/crop/KVDeskewCrop.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// Checks the helpers that set an output size, place an image on a canvas and pack its lines, then
// the whole-image call built on them. The tests describe the image in a zeroed NIDATA record from
// RawRecord, adjust its output side, make the call and read back the pixels and the fields the
// library changed. The library has to be initialised before these calls, so the fixture brackets
// each test with InitializeLib and TerminateLib. Where the output pointer goes in null, the
// library allocates the buffer and the test hands it back through FreeMemory.
class PixelPath : public ::testing::Test {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

// The record starts zeroed, so cropping, compression and edge clean-up stay off until a test sets
// them. The kind goes to both the input and the output side. Samples follow from the bits: 8 give
// 1 and 32 give 4.
NIDATA RawRecord(int width, int height, int kind, int bits, int stride)
{
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = static_cast<uint8_t>(kind);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(stride);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = static_cast<uint16_t>(kind);
    return ni;
}

TEST_F(PixelPath, TheOutputSizeIsTheInputsOrAPositiveCanvas)
{
    NIDATA ni = RawRecord(10, 4, KV_KIND_GRAY8, 8, 10);
    char info[KVCropInfoSize];
    // A non-zero fill, so that counting KVCropInfoSize zero bytes afterwards proves that the call
    // cleared the whole block.
    std::memset(info, 0x5A, sizeof info);
    long status = 1;
    EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, &ni, info, &status), 0);
    EXPECT_EQ(status, 1) << "the status is written only on failure";
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageWidth), 10);
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageHeight), 4);
    EXPECT_EQ(std::count(info, info + sizeof info, 0), KVCropInfoSize);
    ni.AutoCrop = FIXEDSIZECROP;
    // The width of 20 is valid, so the refusal comes from the height alone, once at the zero
    // boundary and once for a negative value.
    for (int height : {0, -3}) {
        ni.OutImage.ImageWidth = 20;
        ni.OutImage.ImageHeight = height;
        EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status), KVMsg_BadValue) << height;
        EXPECT_EQ(status, KVStatus_BadValue) << height;
    }
    // Reset first, because the loop above has already left the status at KVStatus_BadValue and the
    // check below would otherwise prove nothing.
    status = 0;
    EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, nullptr, nullptr, &status), KVMsg_BadValue);
    EXPECT_EQ(status, KVStatus_BadValue);
}

// A colour image of a fourth byte first, on canvases wider and narrower:
// top-aligned, centred across, the pad at the layout's places.
TEST_F(PixelPath, TheImageSitsAtTheTopOfItsCanvasCentredAcross)
{
    const int width = 10, height = 4;
    Bytes image(static_cast<size_t>(width) * height * 4);
    // The 160 bytes get the values 1 to 160, all different and none of them 0. A shifted pixel
    // therefore cannot compare equal, and the pad, which begins with 0, cannot be mistaken for
    // image data.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251 + 1);
    // The 10-pixel line is centred either way. On 14 columns the spare 4 split into an indent of 2
    // on each side; on 6 columns the 4 too many are cut evenly, so the first 2 source pixels are
    // skipped. The canvas heights 6 and 3 add two pad lines below the image and cut its last line.
    struct Case {
        int canvasW, canvasH, indent, skip;
    } cases[] = {{14, 6, 2, 0}, {6, 3, 0, 2}};
    for (const Case &c : cases) {
        NIDATA ni = RawRecord(width, height, KV_KIND_XRGB32, 32, width * 4);
        ni.AutoCrop = FIXEDSIZECROP;
        ni.OutImage.ImageWidth = c.canvasW;
        ni.OutImage.ImageHeight = c.canvasH;
        ni.OutImage.Color.PadValue[0] = 9;
        ni.OutImage.Color.PadValue[1] = 8;
        ni.OutImage.Color.PadValue[2] = 7;
        uchar *out = nullptr;
        long status = 1;
        ASSERT_EQ(INT_DeskewCrop(image.data(), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        for (int y = 0; y < c.canvasH; ++y)
            for (int x = 0; x < c.canvasW; ++x) {
                const uchar *p = out + (static_cast<size_t>(y) * c.canvasW + x) * 4;
                // Source column for canvas column x. With the indent of 2, x = 2 gives 0 and x =
                // 12 gives 10, which is already past the image and must be pad. With the skip of
                // 2, x = 0 gives 2 and x = 5 gives 7.
                const int sx = x - c.indent + c.skip;
                if (y < height && x >= c.indent && sx < width) {
                    EXPECT_EQ(std::memcmp(p, image.data() + (static_cast<size_t>(y) * width + sx) * 4, 4), 0)
                        << c.canvasW << ": " << x << "," << y;
                } else {
                    // The three pad values follow the unused first byte, which is expected to be 0
                    // in the pad.
                    const uchar pad[4] = {0, 9, 8, 7};
                    EXPECT_EQ(std::memcmp(p, pad, 4), 0) << c.canvasW << ": " << x << "," << y;
                }
            }
        FreeMemory(out);
    }
}

// Lines of 10 pixels lie 12 bytes apart and must come out 10 apart, so the pixel at offset 12
// moves to offset 10. Each byte holds its own source offset, which lets the checks below expect y
// * 12 + x at y * 10 + x.
TEST_F(PixelPath, EdgeCleanUpPacksTheLinesEvenInPlace)
{
    Bytes image(12 * 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    NIDATA ni = RawRecord(10, 3, KV_KIND_GRAY8, 8, 12);
    uchar *out = nullptr;
    long status = 1;
    ASSERT_EQ(INT_EdgeCleanup(image.data(), &out, &ni, nullptr, &status), 0);
    // Output pointer and input are the same buffer now. This call has to come second, since it
    // overwrites the source that the first one reads, and it relies on the record still describing
    // lines of 12 bytes.
    uchar *in = image.data();
    ASSERT_EQ(INT_EdgeCleanup(image.data(), &in, &ni, nullptr, &status), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(out[y * 10 + x], y * 12 + x);
            EXPECT_EQ(image[y * 10 + x], y * 12 + x);
        }
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageWidth), 10);
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageHeight), 3);
    FreeMemory(out);
}

// The pixel path (the long-page flag clear) with a canvas: raw lines, a
// JFIF decoded whole, and JPEG output encoded whole.
TEST_F(PixelPath, TheWholeImageOutputPlacesTheImageOnItsCanvasThroughTheHelpers)
{
    const int width = 40, height = 30;
    const Bytes pixels = MakeTestImage(width, height, 1);
    StripSpec spec;
    spec.width = width;
    spec.quality = 95;
    const Bytes jpeg = EncodeStrip(pixels, 0, height, spec);
    // Variant 0 takes raw lines to raw lines, variant 1 a JFIF to raw lines, variant 2 a JFIF to a
    // JPEG. Variants 1 and 2 both carry JPEGACCESS in the record; what separates their outputs is
    // the compression set for variant 2.
    for (int variant = 0; variant < 3; ++variant) {
        const bool jfif = variant >= 1, jpegOut = variant == 2;
        NIDATA ni = RawRecord(width, height, KV_KIND_GRAY8 | (jfif ? JPEGACCESS : 0), 8, width);
        ni.AutoCrop = FIXEDSIZECROP;
        ni.OutImage.ImageWidth = 50;
        ni.OutImage.ImageHeight = 36;
        ni.OutImage.Gray.PadValue = 250;
        if (jpegOut) {
            ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
            ni.OutImage.Gray.JPEGQuality = 0x1F;
        }
        uchar *out = nullptr;
        u64 size = 0;
        long status = 1;
        const uchar *src = jfif ? jpeg.data() : pixels.data();
        // The continuous form with the next page's first lines: this build's
        // crop takes none of them.
        ASSERT_EQ(jpgKVJpegCrop(0, variant == 1 ? 1 : 0, 0, const_cast<uchar *>(src), jfif ? jpeg.size() : 0,
                                const_cast<uchar *>(src), jfif ? jpeg.size() : 0, 16, &out, &size, &ni, nullptr,
                                &status),
                  0)
            << variant;
        EXPECT_EQ(static_cast<long>(ni.OutImage.ImageWidth), 50);
        EXPECT_EQ(static_cast<long>(ni.OutImage.ImageHeight), 36);
        const Bytes got = jpegOut ? DecodePixels(Bytes(out, out + size), false) : Bytes(out, out + 50 * 36);
        ASSERT_EQ(got.size(), 50u * 36u) << variant;
        Bytes expected(50 * 36, 250);
        for (int y = 0; y < height; ++y) std::copy_n(pixels.begin() + y * width, width, expected.begin() + y * 50 + 5);
        // Raw input and output must match practically exactly, while a JPEG on either side is
        // lossy and is held to 33 dB.
        EXPECT_GE(Psnr(got, expected), jfif ? 33.0 : 99.0) << variant;
        FreeMemory(out);
    }
    // A request stream without its size is refused.
    NIDATA ni = RawRecord(width, height, KV_KIND_GRAY8 | JPEGACCESS, 8, width);
    uchar *out = nullptr;
    u64 size = 0;
    long status = 0;
    // The second stream has a pointer but a length of 0. The refusal must come without an output
    // buffer, so there is nothing to free here.
    EXPECT_EQ(jpgKVJpegCrop(0, 1, 0, const_cast<uchar *>(jpeg.data()), jpeg.size(), const_cast<uchar *>(jpeg.data()), 0,
                            0, &out, &size, &ni, nullptr, &status),
              KVMsg_BadValue);
    EXPECT_EQ(status, KVStatus_BadValue);
    EXPECT_EQ(out, nullptr);
}

// The record is an output too: the call replaces the requested border clean-up with
// EDGE_TAIWANIDCARD for the caller to act on, and the pixels themselves come back unchanged. The
// first argument is 1 here, unlike in the other tests.
TEST_F(PixelPath, ARawPassThroughWithTheBorderCleanUpAsksForTheCardCleanUpInstead)
{
    const Bytes pixels = MakeTestImage(16, 8, 1);
    NIDATA ni = RawRecord(16, 8, KV_KIND_GRAY8, 8, 16);
    ni.EdgeCleanup = EDGE_TAIWANIDCARDBORDER;
    uchar *out = nullptr;
    u64 size = 0;
    long status = 1;
    ASSERT_EQ(jpgKVJpegCrop(1, 0, 0, const_cast<uchar *>(pixels.data()), 0, nullptr, 0, 0, &out, &size, &ni, nullptr,
                            &status),
              0);
    EXPECT_EQ(ni.EdgeCleanup, EDGE_TAIWANIDCARD);
    EXPECT_TRUE(Bytes(out, out + pixels.size()) == pixels);
    FreeMemory(out);
}

}  // namespace

namespace {

// On the pixel path a buffer that cannot be had sends the image to the crop
// stage, which makes the same output in pieces.
TEST_F(PixelPath, ABufferThatCannotBeHadSendsTheImageToTheCropStage)
{
    const int width = 40, height = 30;
    const Bytes pixels = MakeTestImage(width, height, 1);
    NIDATA ni = RawRecord(width, height, KV_KIND_GRAY8, 8, width);
    ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
    ni.OutImage.Gray.JPEGQuality = 0x1F;
    uchar *out = nullptr;
    u64 size = 0;
    long status = 1;
    KVTestFailAllocationAfter(0);  // the pixel buffer of the raw page
    const long message = jpgKVJpegCrop(0, 0, 0, const_cast<uchar *>(pixels.data()), 0, nullptr, 0, 0, &out, &size, &ni,
                                       nullptr, &status);
    // Switched off before the first assertion, because a failing ASSERT leaves the test at once
    // and later allocations would go on failing.
    KVTestFailAllocationAfter(-1);
    ASSERT_EQ(message, 0);
    EXPECT_EQ(status, 0);
    // RawRecord set the output mode to the plain gray kind, so this flag was added by the call and
    // tells the caller that the output is a JPEG stream.
    EXPECT_NE(ni.OutImage.OutMode & JPEGACCESS, 0);
    ASSERT_NE(out, nullptr);
    // No canvas was asked for, so the decoded output has the size of the input and can be compared
    // with it directly.
    EXPECT_GE(Psnr(DecodePixels(Bytes(out, out + size), false), pixels), 33.0);
    FreeMemory(out);
}

}  // namespace
