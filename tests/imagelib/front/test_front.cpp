// The JPEG front's argument checks and strips, and the mends of the
// libjpeg-turbo bridge: ids above 32, a short image, a grown output buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/codec/JPGImageId.h"
#include "imagelib/front/JPGJpeg.h"
#include "kelvane.h"
#include "tests/imagelib/jpeg_reference.h"

namespace {

// Each test runs between its own InitializeLib and TerminateLib.
class Front : public ::testing::Test {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

// jpgDecoder's arguments, a valid set that each case spoils in one way.
struct DecoderCall {
    uchar id = 0;
    // The pointers aim at this object's own fields, so a copy would still write into the original.
    // The cases therefore change it by reference, and can null one pointer without touching the
    // value behind it.
    uchar *pId = &id;
    const Bytes *jpeg = nullptr;
    const uchar *pJFIF = nullptr;
    unsigned char *image = nullptr;
    unsigned char **pImage = &image;
    u64 size = 0;
    long posY = 0, lines = 0;
    long bits = 0, width = 0, height = 0, bpl = 0;
    long *pBits = &bits, *pWidth = &width, *pHeight = &height, *pBpl = &bpl;
};

// One way to spoil the call, with the return value and the status it must give. The spoiler is a
// plain function pointer, so its lambdas cannot capture anything.
struct DecoderCheck {
    const char *name;
    void (*spoil)(DecoderCall &);
    KVMsg message;
    KVStatus status;
};
// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const DecoderCheck &c) { return os << c.name; }

class DecoderChecks : public Front, public ::testing::WithParamInterface<DecoderCheck> {};

TEST_P(DecoderChecks, RefuseWithThePair)
{
    // A real 64 by 64 stream, so that the unspoiled call succeeds and a refusal can come only from
    // the one argument changed.
    const Bytes jpeg = RefEncode(MakeTestImage(64, 64, 1), 64, 64, RefEncodeOptions{});
    DecoderCall c;
    c.pJFIF = jpeg.data();
    c.size = jpeg.size();
    GetParam().spoil(c);
    long status = 0;
    EXPECT_EQ(jpgDecoder(c.pId, c.pJFIF, c.pImage, c.size, c.posY, c.lines, 0, c.pBits, c.pWidth, c.pHeight, c.pBpl,
                         nullptr, nullptr, &status),
              GetParam().message);
    EXPECT_EQ(status, GetParam().status);
    FreeMemory(c.image);
    if (GetParam().message != 0) {
        EXPECT_EQ(c.image, nullptr) << "a failed call hands out no buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecoderChecks,
    ::testing::Values(DecoderCheck{"valid", [](DecoderCall &) {}, 0, 0},
                      DecoderCheck{"null_id", [](DecoderCall &c) { c.pId = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_image", [](DecoderCall &c) { c.pImage = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_stream", [](DecoderCall &c) { c.pJFIF = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_bits", [](DecoderCall &c) { c.pBits = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_width", [](DecoderCall &c) { c.pWidth = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_height", [](DecoderCall &c) { c.pHeight = nullptr; }, -4003, -1013},
                      DecoderCheck{"null_bytes_per_line", [](DecoderCall &c) { c.pBpl = nullptr; }, -4003, -1013},
                      DecoderCheck{"negative_line", [](DecoderCall &c) { c.posY = -1; }, -4003, -1007},
                      DecoderCheck{"empty_stream", [](DecoderCall &c) { c.size = 0; }, -4003, -1007},
                      DecoderCheck{"negative_lines", [](DecoderCall &c) { c.lines = -16; }, -4003, -1007},
                      DecoderCheck{"uneven_strip", [](DecoderCall &c) { c.lines = 24; }, -4003, -1007},
                      DecoderCheck{"no_open_image", [](DecoderCall &c) { c.posY = 16; }, -4005, -1015},
                      DecoderCheck{"damaged_header", [](DecoderCall &c) { c.size = 20; }, -4005, -1007}),
    [](const auto &p) { return std::string(p.param.name); });

// jpgEncoder's arguments.
struct EncoderCall {
    const uchar *image = nullptr;
    unsigned char *out = nullptr;
    unsigned char **pOut = &out;
    // A colour image without line padding: 32 pixels of 24 bits make 96 bytes a line. A case that
    // changes the bits has to change the sequence and the line length with them.
    long quality = 0x0A, bits = 24, seq = 1, width = 32, height = 16, bpl = 96;
    u64 size = 0;
    u64 *pSize = &size;
};

struct EncoderCheck {
    const char *name;
    void (*spoil)(EncoderCall &);
    KVMsg message;
    KVStatus status;
};
std::ostream &operator<<(std::ostream &os, const EncoderCheck &c) { return os << c.name; }

class EncoderChecks : public Front, public ::testing::WithParamInterface<EncoderCheck> {};

TEST_P(EncoderChecks, RefuseWithThePair)
{
    // Four bytes a pixel make 2048 bytes, enough for the 32-bit case; the 24-bit cases need only
    // the first 1536.
    const Bytes image = MakeTestImage(32, 16, 4);
    EncoderCall c;
    c.image = image.data();
    GetParam().spoil(c);
    // A marker the call is not expected to write. The case without a size pointer must find it
    // unchanged, which shows that this refusal leaves the status alone.
    long status = 777;
    EXPECT_EQ(
        jpgEncoder(c.image, c.pOut, 0, c.quality, c.bits, c.seq, c.width, c.height, c.bpl, 300, 300, c.pSize, &status),
        GetParam().message);
    EXPECT_EQ(status, GetParam().status);
    FreeMemory(c.out);
}

// The order of the checks is part of what is tested: a bad sequence together with a null size
// pointer gives -4002 and a written status, while the null size pointer alone gives -4003 and
// none. A line length of 95 is one byte short of 32 pixels, and 0x4A is the valid quality 0x0A
// with bit 6 added.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderChecks,
    ::testing::Values(EncoderCheck{"valid", [](EncoderCall &) {}, 0, 0},
                      EncoderCheck{"sequence_six", [](EncoderCall &c) { c.seq = 6; }, -4002, -1006},
                      EncoderCheck{"no_size_pointer_writes_no_status", [](EncoderCall &c) { c.pSize = nullptr; }, -4003,
                                   777},
                      EncoderCheck{"sequence_six_is_refused_before_the_size_pointer",
                                   [](EncoderCall &c) { c.seq = 6, c.pSize = nullptr; }, -4002, -1006},
                      EncoderCheck{"null_output", [](EncoderCall &c) { c.pOut = nullptr; }, -4003, -1013},
                      EncoderCheck{"null_image", [](EncoderCall &c) { c.image = nullptr; }, -4003, -1013},
                      EncoderCheck{"zero_width", [](EncoderCall &c) { c.width = 0; }, -4003, -1007},
                      EncoderCheck{"zero_height", [](EncoderCall &c) { c.height = 0; }, -4003, -1007},
                      EncoderCheck{"short_lines", [](EncoderCall &c) { c.bpl = 95; }, -4003, -1007},
                      EncoderCheck{"quality_bit_6", [](EncoderCall &c) { c.quality = 0x4A; }, -4003, -1007},
                      EncoderCheck{"bits_16", [](EncoderCall &c) { c.bits = 16; }, -4002, -1006},
                      EncoderCheck{"bits_disagree_with_sequence", [](EncoderCall &c) { c.seq = 2; }, -4002, -1006},
                      EncoderCheck{"four_bytes", [](EncoderCall &c) { c.bits = 32, c.seq = 4, c.bpl = 128; }, 0, 0}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Front, AHundredLineImageInStripsOfThirtyTwoKeepsItsIdToTheLastStrip)
{
    const Bytes jpeg = RefEncode(MakeTestImage(40, 100, 1), 40, 100, RefEncodeOptions{});
    uchar id = 0;
    long bits, width, height, bpl, status;
    for (long y : {0, 32, 64, 96}) {
        unsigned char *out = nullptr;
        ASSERT_EQ(jpgDecoder(&id, jpeg.data(), &out, jpeg.size(), y, 32, 0, &bits, &width, &height, &bpl, nullptr,
                             nullptr, &status),
                  0)
            << y;
        FreeMemory(out);
        EXPECT_EQ(id != 0, y < 96) << y;
    }
}

TEST_F(Front, IdsAboveThirtyTwoNeverReachTheBridge)
{
    // The refusals below are the bridge's own, so the test means something only while
    // libjpeg-turbo is the engine in use.
    ASSERT_TRUE(jpgLibJPEGInUse());
    std::vector<uchar> held(32, 0);
    long status = 0;
    // With 32 ids held, neither initialiser below can be given one that the bridge accepts.
    for (uchar &id : held) ASSERT_EQ(jpgAssign(&id, &status), 0);
    const Bytes jpeg = RefEncode(MakeTestImage(32, 32, 3), 32, 32, RefEncodeOptions{3});
    uchar id = 0;
    long bits = 0, width = 0, height = 0;
    EXPECT_EQ(jpgLibJPEGDecoderInitialize(&id, jpeg.data(), jpeg.size(), 1, &bits, &width, &height, nullptr, nullptr,
                                          &status),
              KV_MSG_FAILED);
    EXPECT_EQ(status, KV_STATUS_ILLEGAL_ID);
    // A refused initialiser leaves the id at 0, so there is nothing to finish or reset afterwards.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0A, 1, 24, 32, 32, 300, 300, &status), KV_MSG_FAILED);
    EXPECT_EQ(id, 0);

    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.OutImage.OutMode = KV_KIND_RGB24;
    uint64_t size = jpeg.size();
    unsigned char *out = nullptr;
    // The 32 ids are still held here, so the exported decoder must manage without the bridge
    // instead of passing on its refusal.
    EXPECT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, &status), 0) << "the own codec";
    FreeMemory(out);
    // The unary plus hands the macro a copy of the value instead of the record's member itself.
    EXPECT_EQ(+ni.InImage.Pixel, 32u);
    // The ids came straight from jpgAssign with no image behind them, so they are given back by
    // hand.
    for (uchar &h : held) jpgReset(&h, 0);
}

// An encoder finished early gives a valid stream of the lines written.
struct ShortCase {
    const char *name;
    long bits, seq, quality;
    // Lines handed over out of the 40 announced. For gray, with MCU rows of 8 lines, 10 stops
    // inside a row and 16 on an edge; with 2x2 subsampling a row has 16 lines, and both 10 and 39
    // stop inside one.
    int written;
};
std::ostream &operator<<(std::ostream &os, const ShortCase &c) { return os << c.name; }

class ShortImage : public Front, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortImage, FinishedEarlyGivesAValidShorterStream)
{
    const ShortCase &c = GetParam();
    const int width = 50, height = 40, components = c.bits / 8;
    const Bytes image = MakeTestImage(width, height, components);
    uchar id = 0;
    long status = 0;
    // The full height of 40 is announced here, and the single strip that follows holds fewer
    // lines.
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, c.quality, c.seq, c.bits, width, height, 300, 300, &status), 0);
    ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, image.data(), c.written, width * components, &status), 0);
    unsigned char *out = nullptr;
    uint64_t size = 0;
    // Finishing early still returns 0 and hands out a stream; only the status tells that lines
    // were missing.
    ASSERT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &status), 0);
    EXPECT_EQ(status, KV_STATUS_BAD_VALUE) << "a warning";
    EXPECT_EQ(id, 0);
    Bytes stream(out, out + size);
    FreeMemory(out);
    RefDecoded d = RefDecode(stream, components == 3);
    ASSERT_TRUE(d.ok);
    // The decoded height must be that of the lines written, not the 40 announced.
    EXPECT_EQ(d.height, c.written);
    EXPECT_EQ(d.warnings, 0) << "every MCU row of the lines is in the stream";
    // Only the rows that were written can be compared: 10 gray lines of 50 pixels are the first
    // 500 bytes.
    Bytes written(image.begin(), image.begin() + static_cast<long>(width) * components * c.written);
    EXPECT_GT(Psnr(d.pixels, written), 25);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortImage,
                         ::testing::Values(ShortCase{"gray_10_of_40", 8, 0, 0x0A, 10},
                                           ShortCase{"gray_16_of_40", 8, 0, 0x0A, 16},
                                           ShortCase{"colour_2x2_10_of_40", 24, 1, 0x3A, 10},
                                           ShortCase{"colour_2x2_39_of_40", 24, 1, 0x3A, 39}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Front, AStreamLargerThanTheFirstBufferIsWholeAndLeavesNothingBehind)
{
    // Accounting has to be on before the first allocation, or the count checked at the end would
    // miss some of them.
    nDebugLevel.store(KVLevelAccounting);
    const int width = 2000, height = 1500;
    Bytes noise(static_cast<size_t>(width) * height * 3);
    unsigned state = 7;
    // The fixed start value gives the same noise on every run. The product wraps as unsigned
    // arithmetic, and bits 16 to 23 are taken because the low bits of such a generator repeat
    // quickly. Noise compresses badly, so the 9000000 raw bytes still give a stream of more than
    // 4000000.
    for (uint8_t &b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    uchar id = 0;
    long status = 0;
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0F, 1, 24, width, height, 300, 300, &status), 0);
    ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, noise.data(), height, width * 3, &status), 0);
    unsigned char *out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &status), 0);
    EXPECT_GT(size, 4000000u) << "the output outgrew its first buffer";
    RefDecoded d = RefDecode(Bytes(out, out + size), true);
    // Freed before the count is read, so that anything left over belongs to the encoder, such as
    // an earlier and smaller output buffer.
    FreeMemory(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
}

TEST_F(Front, DotsPerCentimetreAreReportedAsDotsPerInch)
{
    Bytes jpeg = RefEncode(MakeTestImage(16, 16, 1), 16, 16, RefEncodeOptions{});
    // The fixed offsets below hold only if the JFIF segment comes directly after the start marker:
    // the density unit is then byte 13, and the two densities are bytes 14 to 17, high byte first.
    ASSERT_EQ(jpeg[3], 0xE0);
    jpeg[13] = 2;  // density unit
    // 118 dots per centimetre times 2.54 are 299.72 dots per inch, which must be reported rounded
    // as 300, not cut to 299.
    jpeg[14] = 0, jpeg[15] = 118;
    jpeg[16] = 0, jpeg[17] = 118;
    uchar id = 0;
    long status = 0, xr = 0, yr = 0;
    // The pointers for bits, width and height may be null; only the two resolutions are asked for.
    ASSERT_EQ(
        jpgLibJPEGDecoderInitialize(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, &xr, &yr, &status), 0);
    EXPECT_EQ(xr, 300);
    EXPECT_EQ(yr, 300);
    // Finishing without having read a strip must also release the id.
    jpgLibJPEGDecoderFinish(&id, &status);
    EXPECT_EQ(id, 0);
}

TEST_F(Front, BridgeOperationsRefuseAnIdTheyDidNotOpen)
{
    uchar id = 0;
    long status = 0;
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0A, 0, 8, 16, 16, 300, 300, &status), 0);
    // The decoder call gets a copy, so whatever it does to its argument, the encoder's id is still
    // there to be reset at the end.
    uchar same = id;
    unsigned char *out = nullptr;
    // The id is in use, but by an encoder. The decoder has to notice this and refuse without
    // handing out a buffer.
    EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&same, &out, 16, 16, &status), KV_MSG_WRONG_SEQUENCE);
    EXPECT_EQ(status, KV_STATUS_ILLEGAL_ID);
    EXPECT_EQ(out, nullptr);
    uchar nothing = 0;
    // Finishing with id 0 counts as success, so a cleanup path may call it without knowing whether
    // an image was opened.
    EXPECT_EQ(jpgLibJPEGDecoderFinish(&nothing, &status), 0);
    // The encoder was never finished, so its id is released here.
    jpgReset(&id, 0);
}

}  // namespace
