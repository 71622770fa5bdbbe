// The crop output: a page handed out chunk by chunk with the more-strips
// status, a whole image passed through, and the requests that go to a crop
// worker.
#include <gtest/gtest.h>

#include "imagelib/base/KVMemory.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// These tests drive the output side of the crop engine: jpgKVJpegCropStrip hands out a page held
// under a crop id, one chunk per call, and jpgKVJpegCrop takes a whole image in a single call. An
// NIDATA record names the page or describes the input and states the wanted output, and the calls
// write the resulting dimensions back into it. Pages are filled through CropPage, while the
// buffers the engine allocates for output belong to the test, which frees them with FreeMemory.
class CropOutput : public ::testing::Test {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

// Gray and colour both ask for JPEG, so the record fits either kind of page. Id 0 stands for no
// held page, as the whole-image tests need it.
NIDATA JpegOutRecord(uchar id)
{
    NIDATA ni{};
    ni.KVJPGImageId = id;
    ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
    return ni;
}

TEST_F(CropOutput, APageOfTwoChunksComesOutOneChunkPerCallThenNothingIsLeft)
{
    StripSpec spec;
    const Bytes pixels = MakeTestImage(64, 112, 1);
    CropPage page;
    // The third strip is taller than the 32-line strips before it and cannot join them, so the
    // page is held as 32 + 32 = 64 lines and a second chunk of 48.
    for (const Bytes &s : EncodeStrips(pixels, {32, 32, 48}, spec)) ASSERT_EQ(page.AddJpeg(s).message, 0);
    ASSERT_EQ(page.ChunkCount(), 2);
    const long expectedLines[] = {64, 48};
    const long expectedStatus[] = {KVStatus_MoreStrips, KVStatus_Ok};
    for (int call = 0; call < 2; ++call) {
        // A fresh record for each call shows that the position in the page is kept under the crop
        // id and not in the record.
        NIDATA ni = JpegOutRecord(page.id);
        uchar *out = nullptr;
        u64 size = 0;
        long lines = 0, status = 1;
        EXPECT_EQ(jpgKVJpegCropStrip(1, 0, nullptr, 0, 0, &out, &size, &lines, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, expectedStatus[call]);
        EXPECT_EQ(lines, expectedLines[call]);
        // The record reports the height of the whole page at each call; only lines tells how much
        // this call delivered.
        EXPECT_EQ(static_cast<long>(ni.OutImage.ImageHeight), 112);
        EXPECT_NE(ni.OutImage.OutMode & JPEGACCESS, 0);
        EXPECT_EQ(DecodePixels(Bytes(out, out + size), false).size(), static_cast<size_t>(64 * lines));
        FreeMemory(out);
    }
    NIDATA ni = JpegOutRecord(page.id);
    uchar *out = nullptr;
    u64 size = 0;
    long lines = 0, status = 0;
    EXPECT_EQ(jpgKVJpegCropStrip(1, 0, nullptr, 0, 0, &out, &size, &lines, &ni, nullptr, &status), KVMsg_BadValue);
    EXPECT_EQ(status, KVStatus_BadValue);
    // The page is as exhausted as before, yet the code is now the one for a bad pointer: the
    // missing size pointer is noticed before the lack of lines.
    ni = JpegOutRecord(page.id);
    EXPECT_EQ(jpgKVJpegCropStrip(1, 0, nullptr, 0, 0, &out, nullptr, &lines, &ni, nullptr, &status), KVMsg_BadValue);
    EXPECT_EQ(status, KVStatus_BadPointer);
}

TEST_F(CropOutput, RawColourPassesThroughIntoAFourthByteFirstLayoutInPlace)
{
    const int width = 5, height = 3;
    const Bytes rgb = MakeTestImage(width, height, 3);
    // Source and result share this buffer: 45 bytes of RGB go in, 60 bytes come out. Written front
    // to back, pixel 1 would land on bytes 4 to 7 and destroy source bytes of pixels 1 and 2 still
    // to be read. The 0xEE filler exposes bytes left unwritten at the end.
    Bytes buffer(width * height * 4, 0xEE);
    std::copy(rgb.begin(), rgb.end(), buffer.begin());
    NIDATA ni{};
    ni.InImage.ScanMode = KV_KIND_RGB24;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = width * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = KV_KIND_XRGB32;
    uchar *out = buffer.data();
    u64 size = 0;
    // Starts at 1, so the zero checked below must have been written by the call.
    long status = 1;
    ASSERT_EQ(jpgKVJpegCrop(1, 0, 0, buffer.data(), 0, nullptr, 0, 0, &out, &size, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    for (int p = 0; p < width * height; ++p) {
        EXPECT_EQ(buffer[p * 4 + 0], 0);
        EXPECT_EQ(buffer[p * 4 + 1], rgb[p * 3 + 0]);
        EXPECT_EQ(buffer[p * 4 + 2], rgb[p * 3 + 1]);
        EXPECT_EQ(buffer[p * 4 + 3], rgb[p * 3 + 2]);
    }
    EXPECT_EQ(static_cast<long>(ni.OutImage.ImageWidth), width);
}

TEST_F(CropOutput, AJfifPassesThroughUnchangedOnlyWhenDirectOutputIsAllowed)
{
    StripSpec spec;
    const Bytes jpeg = EncodeStrip(MakeTestImage(64, 40, 1), 0, 40, spec);
    for (long direct : {1L, 0L}) {
        NIDATA ni = JpegOutRecord(0);
        ni.InImage.ScanMode = JPEGACCESS;
        ni.OutImage.Gray.JPEGQuality = 0x1F;
        uchar *out = nullptr;
        u64 size = 0;
        long status = 1;
        const long message = jpgKVJpegCrop(1, 0, direct, const_cast<uchar *>(jpeg.data()), jpeg.size(), nullptr, 0, 0,
                                           &out, &size, &ni, nullptr, &status);
        EXPECT_EQ(message, 0);
        EXPECT_EQ(status, 0);
        // The record was given no input height, so 40 can only come from the JFIF itself.
        EXPECT_EQ(static_cast<long>(ni.OutImage.ImageHeight), 40);
        if (direct == 1) {
            EXPECT_TRUE(Bytes(out, out + size) == jpeg);
        } else {
            // Re-encoded by the whole-page worker: another stream of the same picture.
            EXPECT_FALSE(Bytes(out, out + size) == jpeg);
            EXPECT_GT(Psnr(DecodePixels(Bytes(out, out + size), false), DecodePixels(jpeg, false)), 30.0);
        }
        // Holds for the unchanged stream too: it comes out in a buffer of its own, since the
        // vector's memory could not be freed here and is used again in the next round.
        FreeMemory(out);
    }
}

TEST_F(CropOutput, ARawPageAskedForAsJpegIsEncodedByTheWholePageWorker)
{
    const Bytes pixels = MakeTestImage(32, 64, 1);
    CropPage page;
    ASSERT_EQ(page.AddRaw(pixels.data(), 32, 32, 8, 0, 32, 300, 0, 0, 0).message, 0);
    ASSERT_EQ(page.AddRaw(pixels.data() + 32 * 32, 32, 32, 8, 0, 32, 300, 0, 0, 0).message, 0);
    ASSERT_EQ(page.ChunkCount(), 1);
    CropCall last;
    const std::vector<Bytes> out = page.Fetch(true, &last);
    EXPECT_EQ(last.message, 0);
    EXPECT_EQ(last.status, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(Psnr(DecodePixels(out[0], false), pixels), 30.0);
}

TEST_F(CropOutput, WholeImageArgumentsAreCheckedInOrder)
{
    const Bytes pixels(64, 0);
    // Each row spoils one argument. A size of 0 is no error for the raw kinds, whose extent comes
    // from the record; it only matters in the JPEGACCESS row.
    struct Case {
        const char *name;
        bool record;
        uchar id;
        bool source;
        uchar scanMode;
        u64 size;
        bool sizePointer;
        long message, status;
    } cases[] = {
        {"no record", false, 0, true, KV_KIND_GRAY8, 0, true, KVMsg_BadValue, KVStatus_BadPointer},
        {"id 33", true, 33, true, KV_KIND_GRAY8, 0, true, KVMsg_Failed, KVStatus_IllegalId},
        {"no source", true, 0, false, KV_KIND_GRAY8, 0, true, KVMsg_IllegalBuffer, KVStatus_IllegalBuffer},
        {"empty JFIF", true, 0, true, JPEGACCESS, 0, true, KVMsg_BadValue, KVStatus_BadValue},
        {"kind 1", true, 0, true, 1, 0, true, KVMsg_Unsupported, KVStatus_UnsupportedMode},
        {"JPEG out without size", true, 0, true, KV_KIND_GRAY8, 0, false, KVMsg_BadValue, KVStatus_BadPointer},
    };
    for (const Case &c : cases) {
        NIDATA ni = JpegOutRecord(c.id);
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = ni.InImage.Line = ni.InImage.BytesPerLine = 8;
        uchar *out = nullptr;
        u64 size = 0;
        long status = 0;
        EXPECT_EQ(jpgKVJpegCrop(1, 0, 1, c.source ? const_cast<uchar *>(pixels.data()) : nullptr, c.size, nullptr, 0, 0,
                                &out, c.sizePointer ? &size : nullptr, c.record ? &ni : nullptr, nullptr, &status),
                  c.message)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        // A refusal leaves the output pointer untouched, so there is nothing to free.
        EXPECT_EQ(out, nullptr) << c.name;
    }
}

}  // namespace
