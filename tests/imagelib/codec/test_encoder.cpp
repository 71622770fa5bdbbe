// The own encoder: its streams decode in libjpeg-turbo without warning, at
// the right size and above a PSNR floor per quality level; the quality
// curve, restart intervals and calling order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGEncoder.h"
#include "tests/imagelib/own_codec.h"

namespace {

// PSNR floors of the test image at the quality levels 0, 5, 10 and 15 of
// the quality byte, calibrated on it with a margin of about 1.5 dB: gray,
// colour without subsampling, and subsampled colour, whose chroma the
// encoder takes by point sampling (the test image has sharp colour edges).
struct LevelFloor {
    // The level goes through jpgQualityForEncoder before it reaches the encoder; it is not itself
    // a quality byte.
    int level;
    // In dB. The round trip test reads gray for 8 bit images, colour when the sampling is 0 and
    // subsampled for the other samplings.
    double gray, colour, subsampled;
};
constexpr LevelFloor kFloors[] = {
    {0, 20.0, 18.5, 18.0}, {5, 25.5, 23.5, 20.0}, {10, 29.0, 26.0, 20.5}, {15, 34.5, 33.5, 21.0}};

// Bits per pixel and channel sequence are kept as a pair because the encoder accepts a sequence
// only with certain depths: 2 opens with 32 bits and is refused with 24.
struct LayoutCase {
    long bits, seq;
};

struct RoundTripCase {
    LayoutCase layout;
    long sampling;
    int width, height;
};

// The text also becomes part of the test name, so it must stay within letters, digits and
// underscores and must contain each field, or two cases would share a name. 24 bits, sequence 1,
// sampling 16 and 7 x 9 give 24bpp_seq1_s16_7x9.
std::ostream &operator<<(std::ostream &os, const RoundTripCase &c)
{
    return os << c.layout.bits << "bpp_seq" << c.layout.seq << "_s" << c.sampling << "_" << c.width << "x" << c.height;
}

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // Runs after a failed ASSERT too, which leaves the test body early, so ids a test still holds
    // do not reach the next one.
    void TearDown() override { ReleaseAllIds(); }
};

TEST_P(EncoderRoundTrip, DecodesInTheReferenceAboveTheFloor)
{
    const RoundTripCase &c = GetParam();
    const bool colour = c.layout.bits != 8;
    Bytes source = MakeTestImage(c.width, c.height, colour ? 3 : 1, 11);
    // Three bytes more than the pixels need, so a codec that took the line length from the width
    // would shear the picture: 7 pixels of 24 bits take 21 bytes and the lines lie 24 apart.
    const size_t bpl = static_cast<size_t>(c.layout.bits / 8 * c.width + 3);
    Bytes lines = colour ? PackRgb(source, static_cast<int>(c.layout.seq), bpl, c.width, c.height)
                         : Bytes(bpl * c.height);
    // The gray source is packed tightly, so it is copied line by line to the wider stride; the
    // padding bytes keep their initial zeros.
    if (!colour)
        for (int y = 0; y < c.height; ++y) std::memcpy(lines.data() + y * bpl, source.data() + y * c.width, c.width);
    for (const LevelFloor &f : kFloors) {
        OwnEncodeOptions o;
        o.bitsPerPixel = c.layout.bits;
        o.channelSeq = c.layout.seq;
        o.sampling = c.sampling;
        o.quality = jpgQualityForEncoder(f.level);
        // Heights that are no multiple of 16 end in a short strip: 45 lines split into 16, 16 and
        // 13.
        o.stripLines = 16;
        JPGMsg result;
        Bytes jpeg = OwnEncode(lines, c.width, c.height, bpl, o, &result);
        ASSERT_EQ(result, JPGMsg_Ok) << "level " << f.level;
        RefDecoded ref = RefDecode(jpeg, colour);
        ASSERT_TRUE(ref.ok) << "level " << f.level;
        EXPECT_EQ(ref.warnings, 0);
        ASSERT_EQ(ref.width, c.width);
        ASSERT_EQ(ref.height, c.height);
        // Leaves out 1 x 1 and 7 x 9, which has 63 pixels: over so few samples a PSNR says little.
        // Their size and warnings are still checked.
        if (c.width * c.height >= 64) {
            EXPECT_GT(Psnr(ref.pixels, source), !colour ? f.gray : (c.sampling == 0 ? f.colour : f.subsampled))
                << "level " << f.level;
        }
        // Colour is requested as 24 bits in sequence 1 whatever layout went in. For colour just
        // the result code is tested, since the two decoders need not round chroma alike; gray must
        // match byte for byte.
        OwnDecoded own = OwnDecode(jpeg, colour ? 24 : 8, colour ? 1 : 0);
        ASSERT_EQ(own.result, JPGMsg_Ok);
        if (!colour) {
            EXPECT_EQ(own.pixels, ref.pixels) << "the own decoder reads its own streams like the reference";
        }
    }
}

// Builds 4 sizes x (1 gray + 6 colour layouts x 4 samplings) = 100 cases, each of which runs the
// four quality levels.
std::vector<RoundTripCase> RoundTripCases()
{
    std::vector<RoundTripCase> cases;
    const LayoutCase layouts[] = {{24, 0}, {24, 1}, {24, 3}, {32, 2}, {32, 4}, {32, 5}};
    // The first element spells out std::pair so that the list has a type; the bare braces after it
    // convert to that type. 17 x 17 is one past a 16 pixel MCU, and neither side of 70 x 45 is a
    // multiple of 8.
    for (auto size : {std::pair{1, 1}, {7, 9}, {17, 17}, {70, 45}}) {
        // Gray has a single component and so no chroma to subsample; sampling 0 is enough.
        cases.push_back({{8, 0}, 0, size.first, size.second});
        for (const LayoutCase &l : layouts)
            for (long s : {0L, 16L, 32L, 48L}) cases.push_back({l, s, size.first, size.second});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, EncoderRoundTrip, ::testing::ValuesIn(RoundTripCases()), [](const auto &param) {
    std::ostringstream name;
    name << param.param;
    return name.str();
});

class OwnEncoder : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllIds(); }
};

TEST_F(OwnEncoder, FullA4PageAtThreeHundredDpi)
{
    // With strips of 128 lines the page takes 27 full strips and a last one of 52.
    const int width = 2480, height = 3508;
    for (int components : {1, 3}) {
        Bytes page = MakeTestImage(width, height, components, 21);
        OwnEncodeOptions o;
        o.bitsPerPixel = components == 1 ? 8 : 24;
        o.channelSeq = components == 1 ? 0 : 1;
        o.sampling = 48;
        o.quality = jpgQualityForEncoder(10);
        o.stripLines = 128;
        JPGMsg result;
        Bytes jpeg = OwnEncode(page, width, height, static_cast<size_t>(width) * components, o, &result);
        ASSERT_EQ(result, JPGMsg_Ok);
        RefDecoded ref = RefDecode(jpeg, components == 3);
        ASSERT_TRUE(ref.ok);
        EXPECT_EQ(ref.warnings, 0);
        EXPECT_EQ(ref.width, width);
        EXPECT_EQ(ref.height, height);
        // Gray uses the level 10 floor of kFloors. The colour floor is set for this page and lies
        // 2 dB above the subsampled one there.
        EXPECT_GT(Psnr(ref.pixels, page), components == 1 ? 29.0 : 22.5);
    }
}

// Marker codes of a stream in order, walking segments by length and the
// entropy data byte by byte.
std::vector<int> Markers(const Bytes &jpeg)
{
    std::vector<int> codes;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // FF 00 is a stuffed data byte and FF FF a fill byte; neither is a marker, so the walk
        // moves on by one byte.
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00 || jpeg[i + 1] == 0xFF) continue;
        int code = jpeg[i + 1];
        codes.push_back(code);
        // SOI, EOI and RST0 to RST7 carry no length field; reading one would take entropy data for
        // a length and jump past later markers.
        bool standalone = code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7);
        // The length counts its own two bytes but not the marker. Together with the loop's ++i the
        // step is 2 + length, so a segment of length 16 moves i by 18. Behind the SOS header this
        // lands in the entropy data.
        if (!standalone)
            i += 1 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
        else
            ++i;
    }
    return codes;
}

// Returns the restart interval in MCUs from the first FF DD found, or -1 if there is none. The
// value follows the marker and the two length bytes, hence offsets 4 and 5.
int DriValue(const Bytes &jpeg)
{
    for (size_t i = 0; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD) return (jpeg[i + 4] << 8) | jpeg[i + 5];
    return -1;
}

TEST_F(OwnEncoder, TallImagesGetRestartIntervalsUnlessCompact)
{
    // 1000 pixels are 125 MCUs of 8, and 1300 lines split into intervals of 512, 512 and 276
    // lines. Markers stand between intervals, so three intervals give RST0 and RST1 and no RST2.
    Bytes image = MakeTestImage(1000, 1300, 1, 2);
    OwnEncodeOptions o;
    o.stripLines = 128;
    Bytes jpeg = OwnEncode(image, 1000, 1300, 1000, o);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(DriValue(jpeg), 8000) << "64 rows of 125 MCUs";
    std::vector<int> markers = Markers(jpeg);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xD0), 1);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xD1), 1);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xD2), 0);
    EXPECT_EQ(OwnDecode(jpeg, 8, 0, 64).pixels, RefDecode(jpeg, false).pixels);

    o.compact = true;
    Bytes compact = OwnEncode(image, 1000, 1300, 1000, o);
    EXPECT_EQ(DriValue(compact), -1);
    markers = Markers(compact);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xD0), 0);

    o.compact = false;
    // Exactly 512 lines is the boundary: one full interval has nothing behind it to separate.
    Bytes shortImage = OwnEncode(MakeTestImage(300, 512, 1), 300, 512, 300, o);
    EXPECT_EQ(DriValue(shortImage), -1) << "up to 512 lines are one interval";
}

TEST_F(OwnEncoder, RestartMarkersCountModuloEight)
{
    // 8232 lines make 16 full intervals and one of 40 lines, so 16 markers, enough for the codes 0
    // to 7 to come round twice.
    Bytes image = MakeTestImage(64, 16 * 512 + 40, 1, 3);
    OwnEncodeOptions o;
    o.stripLines = 512;
    o.quality = 30;
    Bytes jpeg = OwnEncode(image, 64, 16 * 512 + 40, 64, o);
    std::vector<int> markers = Markers(jpeg);
    std::vector<int> restarts;
    for (int code : markers)
        if (code >= 0xD0 && code <= 0xD7) restarts.push_back(code - 0xD0);
    ASSERT_EQ(restarts.size(), 16u);
    for (size_t k = 0; k < restarts.size(); ++k) EXPECT_EQ(restarts[k], static_cast<int>(k % 8));
    RefDecoded ref = RefDecode(jpeg, false);
    EXPECT_TRUE(ref.ok);
    EXPECT_EQ(ref.warnings, 0);
}

TEST_F(OwnEncoder, QualityCurve)
{
    JPGQuantTable t0{}, t1{};
    // The null entries stand for tables that are not wanted; the call must still return Ok.
    JPGQuantTable *tables[4] = {&t0, &t1, nullptr, nullptr};
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(tables, 100), JPGMsg_Ok);
    for (int i = 0; i < 64; ++i) {
        // At quality 100 the steps bottom out at 1, never 0, as a quantizer step of 0 is not
        // valid. Just these three entries of the first table still round to 2.
        const bool two = i == 46 || i == 53 || i == 54;
        EXPECT_EQ(t0.byQuant[i], two ? 2 : 1) << i;
        EXPECT_EQ(t1.byQuant[i], 1) << i;
    }
    jpgInitBaselineDCTQuantTb(tables, 0);
    // The other end saturates at 255, the largest step an 8 bit table entry can hold.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(t0.byQuant[i], 255);
    // Two points in the middle pin the shape of the curve, which the clamped ends cannot show:
    // from 50 to 75 the first step falls from 14 to 5, the eighth from 54 to 17.
    const u8 at50[8] = {14, 9, 9, 15, 21, 33, 43, 54};
    const u8 at75[8] = {5, 3, 3, 5, 7, 11, 14, 17};
    jpgInitBaselineDCTQuantTb(tables, 50);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t0.byQuant[i], at50[i]) << i;
    jpgInitBaselineDCTQuantTb(tables, 75);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t0.byQuant[i], at75[i]) << i;
}

// The entropy-coded bytes behind the SOS segment, EOI excluded.
Bytes EntropyData(const Bytes &jpeg)
{
    // Starts behind SOI and hops from segment to segment by length until SOS. If the stream ends
    // first, the result is empty.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA)
        pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
    if (pos + 4 > jpeg.size()) return {};
    pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
    return Bytes(jpeg.begin() + static_cast<long>(pos), jpeg.end() - 2);
}

// An image whose width and height are not MCU multiples is coded as if its
// last pixel of each line filled the row out to the right (every byte of it,
// here with the fourth byte first) and its last line filled the MCU row down.
TEST_F(OwnEncoder, EdgeMCUsArePaddedWithTheLastPixelAndLine)
{
    constexpr int kW = 10, kH = 13, kBpp = 4;  // MCU 16 x 8 with 2 x 1 luminance
    const Bytes image = MakeTestImage(kW, kH, kBpp, 7);
    Bytes padded(16 * 16 * kBpp);
    // Clamping the coordinates repeats the edge: pixel (12, 14) of the padded image is pixel (9,
    // 12) of the original.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::memcpy(&padded[(y * 16 + x) * kBpp], &image[(std::min(y, kH - 1) * kW + std::min(x, kW - 1)) * kBpp],
                        kBpp);
    OwnEncodeOptions o;
    o.bitsPerPixel = 32;
    o.channelSeq = 5;
    o.sampling = 32;
    const Bytes edge = OwnEncode(image, kW, kH, kW * kBpp, o);
    const Bytes full = OwnEncode(padded, 16, 16, 16 * kBpp, o);
    ASSERT_FALSE(edge.empty());
    ASSERT_FALSE(full.empty());
    // The whole streams cannot be equal because their frame headers carry different sizes, 10 x 13
    // and 16 x 16; just the coded data is compared.
    EXPECT_EQ(EntropyData(edge), EntropyData(full));
}

TEST_F(OwnEncoder, RgbInSequenceZeroIsWrittenWithoutTransform)
{
    Bytes image = MakeTestImage(32, 32, 3);
    OwnEncodeOptions o;
    o.bitsPerPixel = 24;
    o.quality = 90;
    Bytes plain = OwnEncode(image, 32, 32, 96, o);
    std::vector<int> markers = Markers(plain);
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xEE), markers.end()) << "an Adobe segment";
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xE0), markers.end());
    RefDecoded ref = RefDecode(plain, true);
    EXPECT_GT(Psnr(ref.pixels, image), 30.0);
    // The own decoder places R, G, B as they stand: to sequence 4 that is B, G, R, 0.
    OwnDecoded bgrx = OwnDecode(plain, 32, 4);
    ASSERT_EQ(bgrx.result, JPGMsg_Ok);
    // Without a colour transform both decoders do the same work per component, so the match is
    // exact once the pixels are back in R, G, B order.
    EXPECT_EQ(UnpackRgb(bgrx.pixels.data(), 4, bgrx.bytesPerLine, 32, 32), ref.pixels);

    o.channelSeq = 1;
    markers = Markers(OwnEncode(image, 32, 32, 96, o));
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xE0), markers.end()) << "YCbCr with a JFIF segment";
}

TEST_F(OwnEncoder, RefusedOpenings)
{
    struct Case {
        long sampling, quality, bits, seq, width, height;
        JPGMsg expected;
    };
    // Impossible values give WrongParameters; depths, layouts and sizes outside the encoder's
    // range give NotSupported. 65536 is one more than the 16 bit size fields of a JPEG frame can
    // hold.
    const Case cases[] = {
        {8, 75, 8, 0, 10, 10, JPGMsg_WrongParameters}, {0, 101, 8, 0, 10, 10, JPGMsg_WrongParameters},
        {0, 75, 16, 0, 10, 10, JPGMsg_NotSupported},   {0, 75, 8, 0, 65536, 10, JPGMsg_NotSupported},
        {0, 75, 24, 6, 10, 10, JPGMsg_NotSupported},   {0, 75, 8, 0, 10, 65536, JPGMsg_NotSupported},
        {0, 75, 8, 0, 10, -1, JPGMsg_WrongParameters}, {0, 75, 8, 0, 0, 10, JPGMsg_WrongParameters},
        {0, 75, 8, 1, 10, 10, JPGMsg_NotSupported},    {0, 75, 24, 2, 10, 10, JPGMsg_NotSupported},
        {0, 75, 24, 5, 10, 10, JPGMsg_NotSupported},   {0, 75, 32, 0, 10, 10, JPGMsg_NotSupported},
        {0, 75, 32, 1, 10, 10, JPGMsg_NotSupported},   {0, 75, 32, 3, 10, 10, JPGMsg_NotSupported},
    };
    for (const Case &c : cases) {
        // Starts nonzero so that the check for 0 below proves that a refused opening clears the
        // id.
        int id = 5;
        EXPECT_EQ(KVJPGJpegEncoder(&id, 0, c.sampling, c.quality, c.bits, c.seq, c.width, c.height, 300, 300),
                  c.expected)
            << c.bits << " bits, sequence " << c.seq << ", sampling " << c.sampling;
        EXPECT_EQ(id, 0);
    }
}

TEST_F(OwnEncoder, StripRulesAndCopyOut)
{
    Bytes image = MakeTestImage(40, 300, 1);
    int id = 0;
    u64 size = 99;
    ASSERT_EQ(KVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 300, 300, 300), JPGMsg_Ok);
    // 100 lines are neither a multiple of 8 nor the rest of the image, so the strip would end
    // inside an MCU row.
    EXPECT_EQ(KVJPGWriteStrip(&id, image.data(), 0, 100, 40, &size), JPGMsg_WrongParameters);
    EXPECT_EQ(id, 0) << "a failing strip releases the id";
    EXPECT_EQ(size, 0u);

    ASSERT_EQ(KVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 300, 300, 300), JPGMsg_Ok);
    EXPECT_EQ(KVJPGWriteStrip(&id, image.data(), 0, 32, 40, &size), JPGMsg_Ok);
    EXPECT_EQ(KVJPGWriteStrip(&id, image.data() + 64 * 40, 64, 32, 40, &size), JPGMsg_WrongParameters)
        << "strips follow each other";
    // Before the image, just behind its last line, and a position where adding the strip height
    // would overflow a long. Each needs a fresh encoder because the failure releases the id.
    for (long posY : {-16L, 300L, LONG_MAX}) {
        ASSERT_EQ(KVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 300, 300, 300), JPGMsg_Ok);
        EXPECT_EQ(KVJPGWriteStrip(&id, image.data(), posY, 16, 40, &size), JPGMsg_WrongParameters) << posY;
    }

    ASSERT_EQ(KVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 300, 300, 300), JPGMsg_Ok);
    // 288 is a multiple of 8 and leaves 12 lines, which pass below as they finish the image. The
    // empty strip between them must not move the expected position.
    ASSERT_EQ(KVJPGWriteStrip(&id, image.data(), 0, 288, 40, &size), JPGMsg_Ok);
    EXPECT_EQ(KVJPGWriteStrip(&id, image.data() + 288 * 40, 288, 0, 40, &size), JPGMsg_Ok) << "0 lines: nothing";
    ASSERT_EQ(KVJPGWriteStrip(&id, image.data() + 288 * 40, 288, 12, 40, &size), JPGMsg_Ok);
    ASSERT_GT(size, 0u);
    Bytes small(size - 1);
    // The call sets id to 0, so the old number is kept to look up that its record is gone.
    int held = id;
    EXPECT_EQ(KVJPGReadJFIF(&id, small.data(), small.size()), JPGMsg_WrongParameters);
    EXPECT_EQ(id, 0) << "the copy-out releases the id whatever the outcome";
    EXPECT_EQ(jpgRecordOfId(held), nullptr);
}

TEST_F(OwnEncoder, OneCallFormAndZeroHeight)
{
    Bytes image = MakeTestImage(24, 24, 1);
    int id = 0;
    u64 size = 0;
    ASSERT_EQ(KVJPGJpegEncoderImage(&id, image.data(), 0, 0, 80, 8, 0, 24, 24, 24, 200, 200, &size), JPGMsg_Ok);
    Bytes jpeg(size);
    ASSERT_EQ(KVJPGReadJFIF(&id, jpeg.data(), size), JPGMsg_Ok);
    RefDecoded ref = RefDecode(jpeg, false);
    EXPECT_TRUE(ref.ok);
    // The one call form refuses height 0, whereas the strip form below takes it as a height still
    // open.
    EXPECT_EQ(KVJPGJpegEncoderImage(&id, image.data(), 0, 0, 80, 8, 0, 24, 0, 24, 200, 200, &size),
              JPGMsg_WrongParameters);

    ASSERT_EQ(KVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 16, 0, 300, 300), JPGMsg_Ok);
    EXPECT_EQ(jpgRecordOfId(id)->nHeight, 65535) << "height 0 opens an image of 65535 lines";
}

TEST_F(OwnEncoder, NoisyWideColourRowsNeverOverrunTheNode)
{
    const int width = 12000, height = 48;
    Bytes noise(static_cast<size_t>(width) * height * 3);
    unsigned state = 99;
    // A fixed seed makes the noise the same on each run. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (auto &b : noise) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    OwnEncodeOptions o;
    o.bitsPerPixel = 24;
    o.channelSeq = 1;
    o.quality = 100;
    JPGMsg result;
    Bytes jpeg = OwnEncode(noise, width, height, static_cast<size_t>(width) * 3, o, &result);
    ASSERT_EQ(result, JPGMsg_Ok);
    // The raw pixels are 1,728,000 bytes, so at quality 100 the coded noise grows beyond its
    // source.
    EXPECT_GT(jpeg.size(), size_t{2} << 20) << "more than the first node buffer";
    RefDecoded ref = RefDecode(jpeg, true);
    EXPECT_TRUE(ref.ok);
    EXPECT_EQ(ref.warnings, 0);
}

}  // namespace
