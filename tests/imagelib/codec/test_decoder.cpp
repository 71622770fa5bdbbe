// The own decoder against libjpeg-turbo: streams made by libjpeg-turbo's
// encoder decode gray bit-exact against its fast integer transform, colour
// within a small bound; refused processes; strips; damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "tests/imagelib/own_codec.h"
#include "tests/support/temp_dir.h"

namespace {

// Colour conversion of the own decoder works with 12 fractional bits and
// truncates; libjpeg-turbo rounds with 16. The transform and upsampling are
// the same, so samples differ by the conversion's rounding only.
constexpr int kColourBound = 3;

// The comma expression runs RefUseNoSimd during static initialisation, before the tests start, and
// yields true. The corpus test asserts the value, because its bit-exact comparison holds against
// the plain C transform.
const bool kNoSimd = (RefUseNoSimd(), true);

// components is given twice, here and inside options. The outer one chooses the test image and the
// gray or colour comparison, the inner one goes to the encoder, so both must agree.
struct CorpusCase {
    const char *name;
    int width, height, components, lumaH, lumaV;
    RefEncodeOptions options;
};

// googletest prints parameters through this operator, so a failure shows the case name instead of
// raw bytes.
std::ostream &operator<<(std::ostream &os, const CorpusCase &c) { return os << c.name; }

// rows sets the restart interval in MCU rows, mcus in single MCUs; with both 0 the stream has no
// restart markers.
RefEncodeOptions Options(int components, int h, int v, int quality = 75, bool optimize = false, int rows = 0,
                         int mcus = 0)
{
    RefEncodeOptions o;
    o.components = components;
    o.lumaH = h;
    o.lumaV = v;
    o.quality = quality;
    o.optimize = optimize;
    o.restartRows = rows;
    o.restartMCUs = mcus;
    return o;
}

class ReferenceCorpus : public ::testing::TestWithParam<CorpusCase> {
protected:
    // An assertion that fails leaves the test early and may leave an image id open; releasing them
    // here keeps it from reaching the next test.
    void TearDown() override { ReleaseAllIds(); }
};

TEST_P(ReferenceCorpus, DecodesLikeTheReference)
{
    const CorpusCase &c = GetParam();
    ASSERT_TRUE(kNoSimd);
    Bytes image = MakeTestImage(c.width, c.height, c.components, 7);
    Bytes jpeg = RefEncode(image, c.width, c.height, c.options);
    ASSERT_FALSE(jpeg.empty());
    const bool colour = c.components == 3;
    RefDecoded ref = RefDecode(jpeg, colour);
    ASSERT_TRUE(ref.ok);
    // Gray is asked for as 8 bits with sequence 0, colour as 24 bits with sequence 1, the order
    // the reference pixels are compared in.
    OwnDecoded own = OwnDecode(jpeg, colour ? 24 : 8, colour ? 1 : 0);
    ASSERT_EQ(own.result, JPGMsg_Ok);
    ASSERT_EQ(own.width, c.width);
    ASSERT_EQ(own.height, c.height);
    if (colour) {
        EXPECT_LE(MaxDifference(own.pixels, ref.pixels), kColourBound);
    } else {
        EXPECT_EQ(MaxDifference(own.pixels, ref.pixels), 0) << "gray is bit-exact";
    }
}

// The smallest sizes lie inside one 8x8 block, and 7x9 needs a second block only downwards.
// gray_restart_mid_row has 26 blocks in a row and an interval of 7, so intervals run over the end
// of a row.
INSTANTIATE_TEST_SUITE_P(
    Gray, ReferenceCorpus,
    ::testing::Values(CorpusCase{"gray_1x1", 1, 1, 1, 1, 1, Options(1, 1, 1)},
                      CorpusCase{"gray_2x1", 2, 1, 1, 1, 1, Options(1, 1, 1)},
                      CorpusCase{"gray_1x2", 1, 2, 1, 1, 1, Options(1, 1, 1)},
                      CorpusCase{"gray_2x2", 2, 2, 1, 1, 1, Options(1, 1, 1)},
                      CorpusCase{"gray_7x9", 7, 9, 1, 1, 1, Options(1, 1, 1, 90)},
                      CorpusCase{"gray_333x201", 333, 201, 1, 1, 1, Options(1, 1, 1, 50)},
                      CorpusCase{"gray_optimised", 257, 130, 1, 1, 1, Options(1, 1, 1, 85, true)},
                      CorpusCase{"gray_restart_rows", 200, 120, 1, 1, 1, Options(1, 1, 1, 75, false, 1)},
                      CorpusCase{"gray_restart_mid_row", 203, 97, 1, 1, 1, Options(1, 1, 1, 75, true, 0, 7)},
                      CorpusCase{"gray_restart_every_mcu", 64, 64, 1, 1, 1, Options(1, 1, 1, 98, false, 0, 1)},
                      CorpusCase{"gray_quality_100", 120, 80, 1, 1, 1, Options(1, 1, 1, 100)},
                      // One component is one block per MCU, whatever sampling factors its frame names.
                      CorpusCase{"gray_sampled_2x2", 17, 19, 1, 2, 2, Options(1, 2, 2)},
                      CorpusCase{"gray_sampled_2x1", 17, 32, 1, 2, 1, Options(1, 2, 1)}),
    [](const auto &param) { return std::string(param.param.name); });

// With 2x2 luma sampling an MCU covers 16x16 pixels. A width of 333 gives 21 MCUs in a row, which
// an interval of 5 does not divide, so restarts fall in the middle of rows; 160x160 with two rows
// per interval gives five intervals of 20 MCUs. The three tiny images are smaller than one MCU and
// rest on edge padding.
INSTANTIATE_TEST_SUITE_P(
    Colour, ReferenceCorpus,
    ::testing::Values(CorpusCase{"rgb_1x1_h2v2", 1, 1, 3, 2, 2, Options(3, 2, 2)},
                      CorpusCase{"rgb_2x1_h1v1", 2, 1, 3, 1, 1, Options(3, 1, 1)},
                      CorpusCase{"rgb_1x2_h2v1", 1, 2, 3, 2, 1, Options(3, 2, 1)},
                      CorpusCase{"rgb_17x17_h2v2", 17, 17, 3, 2, 2, Options(3, 2, 2, 90)},
                      CorpusCase{"rgb_301x199_h2v1", 301, 199, 3, 2, 1, Options(3, 2, 1, 80)},
                      CorpusCase{"rgb_150x91_h1v2", 150, 91, 3, 1, 2, Options(3, 1, 2, 70, true)},
                      CorpusCase{"rgb_restart_mid_row", 333, 77, 3, 2, 2, Options(3, 2, 2, 75, true, 0, 5)},
                      CorpusCase{"rgb_restart_rows", 160, 160, 3, 2, 2, Options(3, 2, 2, 95, false, 2)}),
    [](const auto &param) { return std::string(param.param.name); });

class OwnDecoder : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllIds(); }
};

struct RefusedCase {
    const char *name;
    RefEncodeOptions options;
    int components;
};

TEST_F(OwnDecoder, RefusesProcessesOutsideBaseline)
{
    RefEncodeOptions progressive = Options(3, 2, 2);
    progressive.progressive = true;
    RefEncodeOptions arithmetic = Options(1, 1, 1);
    arithmetic.arithmetic = true;
    // The third case is refused for its four components; its coding process is plain baseline.
    const RefusedCase cases[] = {
        {"progressive", progressive, 3}, {"arithmetic", arithmetic, 1}, {"cmyk", Options(4, 1, 1), 4}};
    for (const auto &c : cases) {
        Bytes jpeg = RefEncode(MakeTestImage(40, 24, c.components), 40, 24, c.options);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        int id = 0;
        EXPECT_EQ(KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_NotSupported)
            << c.name;
        EXPECT_EQ(id, 0) << c.name;
    }
}

// Offset of the first marker with the code, walking segments by length.
size_t FindSegment(const Bytes &jpeg, int code)
{
    // The walk starts behind the two bytes of SOI. Since SOI sits at offset 0, no segment can be
    // found there, and 0 is free to mean not found.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == code) return pos;
        // The length field counts its own two bytes but not the marker: a segment with length 67
        // takes 69 bytes. The walk goes by these lengths, so marker-like bytes inside a payload
        // are passed over.
        pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
    }
    return 0;
}

TEST_F(OwnDecoder, RefusesTwelveBitSamples)
{
    Bytes jpeg = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    size_t sof = FindSegment(jpeg, 0xC0);
    ASSERT_NE(sof, 0u);
    // Behind the marker and the length, two bytes each, comes the sample precision. Only this byte
    // changes from 8 to 12, so the refusal can come from nothing else.
    jpeg[sof + 4] = 12;
    int id = 0;
    EXPECT_EQ(KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_NotSupported);
}

TEST_F(OwnDecoder, ProgressiveFactsAreReadWhileLibjpegIsInUse)
{
    RefEncodeOptions progressive = Options(1, 1, 1);
    progressive.progressive = true;
    Bytes jpeg = RefEncode(MakeTestImage(40, 24, 1), 40, 24, progressive);
    // The switch is global. While it is on, the parser accepts the progressive frame that
    // RefusesProcessesOutsideBaseline sees refused. The checks below are EXPECT and not ASSERT, so
    // the test reaches the line that turns it off again.
    jpgSetLibJPEGLoaded(1);
    long bpp = 0, width = 0, height = 0;
    // A null id together with the 1 behind the size asks for the facts alone, so no image is left
    // open to be released.
    EXPECT_EQ(KVJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, &bpp, &width, &height, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_Ok);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(bpp, 8);
    jpgSetLibJPEGLoaded(0);
}

TEST_F(OwnDecoder, FactsParseOfAShortProgressiveScanEnds)
{
    // The scan header sits within the last 8 bytes, where the facts-only
    // parse skips to: it must go on from behind the scan, not back to it.
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10,
                        0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    // The stream has 21 bytes: SOI, a frame header of 13 bytes, then the scan marker at offset 15.
    // The last 8 bytes begin at offset 13, before that marker, so a jump to them without a check
    // would meet the same scan again and never end.
    jpgSetLibJPEGLoaded(1);
    long width = 0, height = 0;
    EXPECT_EQ(KVJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, nullptr, &width, &height, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_Ok);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    jpgSetLibJPEGLoaded(0);
}

struct StripCase {
    int lines;
};

class StripDecoding : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { ReleaseAllIds(); }
};

TEST_P(StripDecoding, GivesTheSameImageAsOneCall)
{
    // With 301 lines the last strip is always short: strips of 16 and 32 leave 13 lines, strips of
    // 128 leave 45.
    const int lines = GetParam();
    // At 211 pixels and 2x2 sampling a row has 14 MCUs. With an interval of 11 the second strip of
    // 16 lines starts at MCU 14, inside the second interval, so the decoder has to carry its bit
    // position and DC predictions from one strip to the next.
    const RefEncodeOptions streams[] = {Options(3, 2, 2, 80), Options(3, 2, 2, 80, false, 0, 11), Options(1, 1, 1, 80),
                                        Options(1, 1, 1, 80, true, 1)};
    for (const auto &o : streams) {
        Bytes jpeg = RefEncode(MakeTestImage(211, 301, o.components, 3), 211, 301, o);
        const long bits = o.components == 3 ? 32 : 8, seq = o.components == 3 ? 4 : 0;
        OwnDecoded whole = OwnDecode(jpeg, bits, seq);
        OwnDecoded strips = OwnDecode(jpeg, bits, seq, lines);
        ASSERT_EQ(whole.result, JPGMsg_Ok);
        ASSERT_EQ(strips.result, JPGMsg_Ok);
        EXPECT_EQ(whole.pixels, strips.pixels) << "restart interval " << o.restartMCUs << ", rows " << o.restartRows;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, StripDecoding, ::testing::Values(16, 32, 128));

TEST_F(OwnDecoder, TallImageWithARestartPerRowDecodesInStrips)
{
    // 4000 lines are 500 block rows with an interval each, and a strip of 128 lines takes 16 of
    // them. Restart markers count only from 0 to 7, so their numbers repeat many times within the
    // image.
    Bytes jpeg = RefEncode(MakeTestImage(64, 4000, 1, 5), 64, 4000, Options(1, 1, 1, 75, false, 1));
    OwnDecoded whole = OwnDecode(jpeg, 8, 0);
    OwnDecoded strips = OwnDecode(jpeg, 8, 0, 128);
    ASSERT_EQ(whole.result, JPGMsg_Ok);
    EXPECT_EQ(whole.pixels, strips.pixels);
    EXPECT_EQ(MaxDifference(whole.pixels, RefDecode(jpeg, false).pixels), 0);
}

TEST_F(OwnDecoder, ThousandsOfRestartIntervalsOpenAndDecode)
{
    Bytes jpeg = RefEncode(MakeTestImage(1200, 1200, 1, 9), 1200, 1200, Options(1, 1, 1, 60, false, 0, 1));
    long strips = 0;
    ASSERT_EQ(KVJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &strips, nullptr, nullptr, nullptr),
              JPGMsg_Ok);
    // 1200 pixels are 150 blocks, and each block is an interval of its own: 22500 in all. For a
    // stream with restarts the strip count is the number of intervals.
    EXPECT_EQ(strips, 150 * 150);
    OwnDecoded own = OwnDecode(jpeg, 8, 0, 64);
    ASSERT_EQ(own.result, JPGMsg_Ok);
    EXPECT_EQ(MaxDifference(own.pixels, RefDecode(jpeg, false).pixels), 0);
}

struct PairingCase {
    long bits, seq;
};

TEST_F(OwnDecoder, RefusesBitsThatDisagreeWithTheSequence)
{
    Bytes colour = RefEncode(MakeTestImage(24, 16, 3), 24, 16, Options(3, 1, 1));
    Bytes gray = RefEncode(MakeTestImage(24, 16, 1), 24, 16, Options(1, 1, 1));
    // These are pairs outside the six that belong together: 8 bits with sequence 0, 24 with 1 or
    // 3, 32 with 2, 4 or 5.
    const PairingCase cases[] = {{8, 1}, {8, 5}, {24, 2}, {24, 4}, {24, 5}, {32, 0}, {32, 1}, {32, 3}};
    for (const auto &c : cases) {
        for (const Bytes *jpeg : {&colour, &gray}) {
            int id = 0;
            ASSERT_EQ(KVJPGWriteJFIF(&id, jpeg->data(), jpeg->size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
                      JPGMsg_Ok);
            const size_t bpl = static_cast<size_t>(c.bits / 8 * 24);
            // Sixteen lines plus 64 bytes behind them, filled with a known value. Comparing the
            // whole buffer afterwards shows a write into the lines as well as one past their end.
            Bytes buffer(bpl * 16 + 64, 0x77);
            EXPECT_EQ(KVJPGJpegDecoderStrip(&id, buffer.data(), c.bits, c.seq, 0, 16, static_cast<long>(bpl)),
                      JPGMsg_NotSupported)
                << c.bits << " bits, sequence " << c.seq;
            EXPECT_EQ(id, 0) << "a failing strip releases the id";
            EXPECT_EQ(buffer, Bytes(bpl * 16 + 64, 0x77)) << "nothing is written";
        }
    }
}

TEST_F(OwnDecoder, GrayImageAskedForColourIsRefusedAndColourAskedForGrayToo)
{
    // Both requests below pair bits and sequence correctly, so the refusal comes from the number
    // of components in the stream.
    Bytes colour = RefEncode(MakeTestImage(16, 16, 3), 16, 16, Options(3, 1, 1));
    OwnDecoded asGray = OwnDecode(colour, 8, 0);
    EXPECT_EQ(asGray.result, JPGMsg_NotSupported);
    Bytes gray = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    EXPECT_EQ(OwnDecode(gray, 24, 1).result, JPGMsg_NotSupported);
}

TEST_F(OwnDecoder, FourByteOutputHasZeroInTheFourthByteAndLandsInItsLayout)
{
    Bytes image = MakeTestImage(37, 21, 3);
    Bytes jpeg = RefEncode(image, 37, 21, Options(3, 2, 2, 90));
    OwnDecoded rgb = OwnDecode(jpeg, 24, 1);
    for (long seq : {2L, 4L, 5L}) {
        OwnDecoded packed = OwnDecode(jpeg, 32, seq);
        ASSERT_EQ(packed.result, JPGMsg_Ok);
        // Unpacking brings each layout back to plain RGB, so one 24-bit decode serves as the
        // measure for the channel order of all of them.
        EXPECT_EQ(UnpackRgb(packed.pixels.data(), static_cast<int>(seq), packed.bytesPerLine, 37, 21), rgb.pixels);
        // Sequence 5 puts the unused byte in front of the colours, sequences 2 and 4 behind them.
        // The loop walks the whole buffer in steps of four, which needs a line length divisible by
        // four, as 37 pixels of 4 bytes give.
        const int fourth = seq == 5 ? 0 : 3;
        for (size_t i = fourth; i < packed.pixels.size(); i += 4) ASSERT_EQ(packed.pixels[i], 0) << i;
    }
    OwnDecoded bgr = OwnDecode(jpeg, 24, 3);
    EXPECT_EQ(UnpackRgb(bgr.pixels.data(), 3, bgr.bytesPerLine, 37, 21), rgb.pixels);
}

TEST_F(OwnDecoder, FactsOfAGrayImage)
{
    Bytes jpeg = RefEncode(MakeTestImage(100, 50, 1), 100, 50, Options(1, 1, 1));
    int id = 0;
    ASSERT_EQ(KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_Ok);
    long bpp = 0, width = 0, height = 0, mcus = 0, mcuW = 0, mcuH = 0, strips = 0, interval = 0;
    EXPECT_EQ(KVJPGGetJFIFInfo(&id, &bpp, &width, &height, nullptr, nullptr, &mcus, &strips, &interval, &mcuW, &mcuH),
              JPGMsg_Ok);
    EXPECT_EQ(bpp, 8);
    // Partial blocks count as whole ones: 100 pixels need 13 blocks across and 50 lines need 7
    // down, 91 MCUs together.
    EXPECT_EQ(mcus, 13 * 7);
    EXPECT_EQ(mcuW, 8);
    // Without restart markers the entire scan counts as one strip, and the interval is 0.
    EXPECT_EQ(strips, 1);
    EXPECT_EQ(interval, 0);
    EXPECT_NE(jpgRecordOfId(id), nullptr) << "the facts keep the id";
    // The id is still valid here, so the error comes from the missing bpp pointer alone. The call
    // after it has all pointers but the id 0, which gives the other error.
    EXPECT_EQ(
        KVJPGGetJFIFInfo(&id, nullptr, &width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        JPGMsg_WrongParameters);
    int none = 0;
    EXPECT_EQ(
        KVJPGGetJFIFInfo(&none, &bpp, &width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        JPGMsg_BadImageId);
}

TEST_F(OwnDecoder, StripsMustBeMultiplesOfSixteenUntilTheLast)
{
    Bytes jpeg = RefEncode(MakeTestImage(40, 300, 1), 40, 300, Options(1, 1, 1));
    int id = 0;
    KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
    Bytes buffer(40 * 300);
    EXPECT_EQ(KVJPGJpegDecoderStrip(&id, buffer.data(), 8, 0, 0, 100, 40), JPGMsg_WrongParameters);
    EXPECT_EQ(id, 0);
    // One start before the image, one just behind its last line, and one where adding the 16 lines
    // would overflow a long if the check were written as a plain sum.
    for (long posY : {-16L, 300L, LONG_MAX}) {
        KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
        EXPECT_EQ(KVJPGJpegDecoderStrip(&id, buffer.data(), 8, 0, posY, 16, 40), JPGMsg_WrongParameters) << posY;
    }
    KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
    // 288 is 18 times 16, the largest multiple that fits into 300 lines. The id stays open because
    // 12 lines remain.
    EXPECT_EQ(KVJPGJpegDecoderStrip(&id, buffer.data(), 8, 0, 0, 288, 40), JPGMsg_Ok);
    EXPECT_NE(id, 0);
    // This asks for 100 lines with only 12 left. The strip is written to the start of the buffer,
    // not at its place in the image.
    EXPECT_EQ(KVJPGJpegDecoderStrip(&id, buffer.data(), 8, 0, 288, 100, 40), JPGMsg_Ok)
        << "the last strip may be any length";
    EXPECT_EQ(id, 0) << "the strip that reaches the last line releases the id";
}

// Segment bytes for a stream: marker, length, payload.
Bytes SegmentBytes(int code, const Bytes &payload)
{
    // The big-endian length includes its own two bytes: a payload of 7 bytes gives 0x00 0x09. The
    // two bytes hold payloads of up to 65533 bytes.
    Bytes s = {0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>((payload.size() + 2) >> 8),
               static_cast<uint8_t>((payload.size() + 2) & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// The stream with the segment inserted behind its first segment (APP0).
Bytes WithSegmentBehindApp0(const Bytes &jpeg, const Bytes &segment)
{
    // Two bytes of SOI, two of the marker, then the length that counts itself. A JFIF segment with
    // length 16 puts the insertion at offset 20. The stream has to begin with SOI and a segment
    // that carries a length.
    const long at = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

long XResolution(const Bytes &jpeg, JPGMsg *result = nullptr)
{
    // Starts at a value that is no resolution, so a parse that stores none can be told from one
    // that does.
    long x = -1;
    JPGMsg r = KVJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, nullptr, nullptr, nullptr, &x, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    if (result != nullptr) *result = r;
    return x;
}

TEST_F(OwnDecoder, ResolutionFromJfifUnits)
{
    Bytes plain = RefEncode(MakeTestImage(8, 8, 1), 8, 8, Options(1, 1, 1));
    struct Case {
        int units, density;
        long expected;
    };
    // Unit 2 is dots per centimetre: 118 times 2.54 is 299.7, expected as 300. Unit 1 is already
    // dots per inch. Unit 0 names no unit, and 72 is expected back.
    for (const Case &c : {Case{2, 118, 300}, Case{1, 300, 300}, Case{0, 72, 72}}) {
        Bytes jpeg = plain;
        size_t app0 = FindSegment(jpeg, 0xE0);
        ASSERT_NE(app0, 0u);
        // The payload starts 4 bytes behind the marker and opens with the five bytes of "JFIF" and
        // its zero, then two of version. The unit follows at 7, then the horizontal and vertical
        // density as big-endian pairs; 300 is stored as 1 and 44.
        jpeg[app0 + 4 + 7] = static_cast<uint8_t>(c.units);
        jpeg[app0 + 4 + 8] = jpeg[app0 + 4 + 10] = static_cast<uint8_t>(c.density >> 8);
        jpeg[app0 + 4 + 9] = jpeg[app0 + 4 + 11] = static_cast<uint8_t>(c.density & 0xFF);
        EXPECT_EQ(XResolution(jpeg), c.expected) << "units " << c.units;
    }
}

Bytes IntelExif(uint32_t numerator, uint32_t denominator)
{
    // After the six bytes of the Exif mark comes a little-endian TIFF block: an 8-byte header, a
    // directory with the single tag 0x011A of rational type, and the end of the list. Offsets
    // count from the 'I': 8 plus 2 for the count, 12 for the entry and 4 for the next link make
    // 26, where the loop below appends the two numbers.
    Bytes p = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0,
               0x1A, 0x01, 5,   0,   1, 0, 0,   0,   26,   0, 0, 0, 0, 0, 0, 0};
    for (uint32_t v : {numerator, denominator})
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return SegmentBytes(0xE1, p);
}

TEST_F(OwnDecoder, ResolutionFromAnIntelOrderExifBlock)
{
    Bytes plain = RefEncode(MakeTestImage(8, 8, 1), 8, 8, Options(1, 1, 1));
    EXPECT_EQ(XResolution(WithSegmentBehindApp0(plain, IntelExif(600, 1))), 600);
    EXPECT_EQ(XResolution(WithSegmentBehindApp0(plain, IntelExif(450, 0))), 450)
        << "a zero denominator gives the numerator";
    Bytes truncated = IntelExif(600, 1);
    // The segment shrinks from 44 to 38 bytes, so only 2 of the rational's 8 bytes remain behind
    // offset 26. The length byte is corrected to 36, which keeps the segment itself well formed
    // and leaves the offset as the sole error.
    truncated.resize(truncated.size() - 6);
    truncated[3] = static_cast<uint8_t>(truncated.size() - 2);
    JPGMsg result = JPGMsg_Ok;
    XResolution(WithSegmentBehindApp0(plain, truncated), &result);
    EXPECT_EQ(result, JPGMsg_DamagedHeader) << "an offset past the segment is not read";
}

TEST_F(OwnDecoder, NonExifApp1IsAHeaderWarningOfTheFactsOnly)
{
    Bytes plain = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    // The payload begins like the start of a web address, as other uses of APP1 do. The facts-only
    // parse reports it, while a full decode passes over the segment.
    Bytes jpeg = WithSegmentBehindApp0(plain, SegmentBytes(0xE1, Bytes{'h', 't', 't', 'p', 0}));
    JPGMsg result = JPGMsg_Ok;
    XResolution(jpeg, &result);
    EXPECT_EQ(result, JPGMsg_DamagedHeader);
    EXPECT_EQ(OwnDecode(jpeg, 8, 0).result, JPGMsg_Ok);
}

TEST_F(OwnDecoder, MarkerBytesInsideACommentAreNotMarkers)
{
    Bytes plain = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    // The comment holds the bytes of an end marker and of a scan header. A parser that searched
    // for 0xFF instead of stepping by length would stop or start a scan here; the pixels must
    // equal those of the stream without the comment.
    Bytes jpeg = WithSegmentBehindApp0(plain, SegmentBytes(0xFE, Bytes{'x', 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x02}));
    OwnDecoded own = OwnDecode(jpeg, 8, 0);
    ASSERT_EQ(own.result, JPGMsg_Ok);
    EXPECT_EQ(own.pixels, RefDecode(plain, false).pixels);
}

TEST_F(OwnDecoder, DamagedStreamsNeverHandOutUnwrittenBytes)
{
    Bytes image = MakeTestImage(96, 80, 3, 4);
    // The first stream has a restart after each row of 6 MCUs, where a decoder can pick up again.
    // The second has none, so damage runs on to its end.
    const Bytes sources[] = {RefEncode(image, 96, 80, Options(3, 2, 2, 75, false, 0, 6)),
                             RefEncode(image, 96, 80, Options(3, 2, 1))};
    for (const Bytes &jpeg : sources) {
        // The cuts start early in the stream and go on in steps of 37 bytes, so they fall into
        // headers as well as into coded data.
        for (size_t cut = 40; cut < jpeg.size(); cut += 37) {
            Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
            // The same stream is decoded into a buffer prefilled with 0x00 and into one with 0xFF.
            // A byte the decoder left alone would differ between the two, so equal buffers prove
            // that it was written. Only delivered lines are compared, since the rest keeps its
            // filling.
            OwnDecoded zeros = OwnDecode(damaged, 24, 1, 16, 0x00);
            OwnDecoded ones = OwnDecode(damaged, 24, 1, 16, 0xFF);
            ASSERT_EQ(zeros.result, ones.result) << cut;
            ASSERT_EQ(zeros.linesDelivered, ones.linesDelivered);
            const size_t delivered = zeros.linesDelivered * zeros.bytesPerLine;
            EXPECT_TRUE(std::equal(zeros.pixels.begin(), zeros.pixels.begin() + static_cast<long>(delivered),
                                   ones.pixels.begin()))
                << "every byte of a delivered strip is written; cut " << cut;
        }
        Bytes flipped = jpeg;
        // Changes scattered bytes of the second half, leaving the headers and the final two bytes
        // of EOI as they are. A changed byte may also become 0xFF or stop being one, so markers
        // can appear or vanish.
        for (size_t i = jpeg.size() / 2; i < jpeg.size() - 2; i += 97) flipped[i] ^= 0x5A;
        OwnDecoded zeros = OwnDecode(flipped, 24, 1, 0, 0x00);
        OwnDecoded ones = OwnDecode(flipped, 24, 1, 0, 0xFF);
        EXPECT_EQ(zeros.linesDelivered, zeros.height) << "one call delivers the whole image";
        EXPECT_EQ(zeros.pixels, ones.pixels);
    }
}

// Offsets of the entropy-coded bytes of each restart interval.
std::vector<std::pair<size_t, size_t>> Intervals(const Bytes &jpeg)
{
    const size_t sos = FindSegment(jpeg, 0xDA);
    // The coded data begins behind the scan header, whose length counts itself but not its marker.
    size_t start = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
    std::vector<std::pair<size_t, size_t>> intervals;
    for (size_t i = start; i + 1 < jpeg.size(); ++i) {
        // Inside coded data 0xFF followed by 0x00 is a stuffed data byte. Another byte behind 0xFF
        // makes it a marker, which closes the interval. EOI closes the last one, so 63 restart
        // markers give 64 pairs.
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00) continue;
        intervals.emplace_back(start, i);
        start = i + 2;
    }
    return intervals;
}

TEST_F(OwnDecoder, DamageInOneIntervalLeavesTheOthersAsTheyWere)
{
    // One gray block per interval, rich in AC terms, so that a damaged
    // interval fails in the middle of its coefficients.
    Bytes jpeg = RefEncode(MakeTestImage(64, 64, 1, 11), 64, 64, Options(1, 1, 1, 98, false, 0, 1));
    OwnDecoded clean = OwnDecode(jpeg, 8, 0);
    ASSERT_EQ(clean.result, JPGMsg_Ok);
    const auto intervals = Intervals(jpeg);
    ASSERT_EQ(intervals.size(), 64u);
    for (int k : {3, 17, 30, 44, 58}) {
        const auto [from, to] = intervals[static_cast<size_t>(k)];
        // A third of the way in lies behind the DC code, among the AC terms. The eight bytes to be
        // overwritten must end before the interval does, or the marker behind it would be
        // destroyed.
        const size_t at = from + (to - from) / 3;
        ASSERT_LT(at + 8, to);
        // Overwriting half of a stuffed pair would leave a lone 0xFF or a stray 0x00. An interval
        // with 0xFF in the eight bytes or just before them is passed over, so the damage stays
        // plain coded data.
        if (std::find(jpeg.begin() + static_cast<long>(at) - 1, jpeg.begin() + static_cast<long>(at) + 8, 0xFF) !=
            jpeg.begin() + static_cast<long>(at) + 8)
            continue;
        Bytes damaged = jpeg;
        // Four stuffed pairs give 32 one bits in a row. A Huffman code has at most 16 bits and
        // none consists of ones only, so decoding fails inside this run wherever a code begins.
        for (size_t i = at; i < at + 8; i += 2) {
            damaged[i] = 0xFF;  // a run of one bits that no code starts
            damaged[i + 1] = 0x00;
        }
        OwnDecoded own = OwnDecode(damaged, 8, 0);
        ASSERT_EQ(own.result, JPGMsg_DamagedData) << "interval " << k;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                if ((y / 8) * 8 + x / 8 == k) continue;
                ASSERT_EQ(own.pixels[y * 64 + x], clean.pixels[y * 64 + x])
                    << "interval " << k << " damaged, pixel " << x << ", " << y;
            }
        }
    }
}

// An interval whose bytes are missing altogether (two restart markers in a
// row) is damaged on its own: every later interval keeps its place.
TEST_F(OwnDecoder, AnEmptyIntervalDoesNotShiftTheLaterOnes)
{
    Bytes jpeg = RefEncode(MakeTestImage(64, 64, 1, 11), 64, 64, Options(1, 1, 1, 98, false, 0, 1));
    OwnDecoded clean = OwnDecode(jpeg, 8, 0);
    ASSERT_EQ(clean.result, JPGMsg_Ok);
    const auto intervals = Intervals(jpeg);
    ASSERT_EQ(intervals.size(), 64u);
    const int k = 20;
    const auto [from, to] = intervals[k];
    // Leaves out the bytes of interval 20 but keeps the markers around it, number 3 in front and
    // number 4 behind. A decoder that skipped the empty gap would place the following blocks one
    // position too early.
    Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(from));
    damaged.insert(damaged.end(), jpeg.begin() + static_cast<long>(to), jpeg.end());
    OwnDecoded own = OwnDecode(damaged, 8, 0);
    ASSERT_EQ(own.result, JPGMsg_DamagedData);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if ((y / 8) * 8 + x / 8 == k) continue;
            ASSERT_EQ(own.pixels[y * 64 + x], clean.pixels[y * 64 + x]) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(OwnDecoder, ShortHeadersAreDamaged)
{
    Bytes jpeg = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    size_t sos = FindSegment(jpeg, 0xDA);
    ASSERT_NE(sos, 0u);
    // The cuts leave SOI alone, end inside the early headers, end just before the scan marker, and
    // end behind the scan header's length with its contents gone. None leaves a complete header,
    // so no id may be handed out.
    for (size_t cut : {size_t{2}, size_t{10}, size_t{30}, sos, sos + 4}) {
        Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
        int id = 0;
        JPGMsg result = KVJPGWriteJFIF(&id, damaged.data(), damaged.size(), 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_LT(result, 0) << cut;
        EXPECT_EQ(id, 0);
    }
}

// A code the table does not hold is logged under the step that met it: the
// DC difference or the AC terms of the block.
TEST_F(OwnDecoder, DamagedCodesAreLoggedUnderTheStepThatMetThem)
{
    // A single block, coded with the standard tables because optimize is off. The entropy bytes
    // below are written for those tables and would mean something else with optimised ones.
    const Bytes jpeg = RefEncode(MakeTestImage(8, 8, 1), 8, 8, Options(1, 1, 1));
    const size_t sos = FindSegment(jpeg, 0xDA);
    ASSERT_NE(sos, 0u);
    const size_t data = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
    struct Case {
        const char *step;
        Bytes entropy;  // all ones: no code of the standard tables
    };
    // The first case fails at once, on the DC code. In the second, 0x3F begins with the bits 00,
    // the standard luminance code for a DC difference of zero. The ones after it are then met by
    // the AC step.
    const Case cases[] = {{"jpgDecodingDCFirst", {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
                          {"jpgDecodingHuff", {0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}}};  // DC 0 first
    for (const Case &c : cases) {
        // A new folder for each case keeps the log line of one case from satisfying the search of
        // the next.
        TempDir dir;
        DebugVarInitilize(1, dir.path().c_str());
        Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(data));
        damaged.insert(damaged.end(), c.entropy.begin(), c.entropy.end());
        damaged.insert(damaged.end(), {0xFF, 0xD9});
        OwnDecoded decoded = OwnDecode(damaged, 8, 0);
        // Logging is global, so it is turned off before the checks, while the folder still exists.
        // Later decodes then do not write into a folder that is gone.
        nDebugLevel.store(0);
        EXPECT_EQ(decoded.result, JPGMsg_DamagedData) << c.step;
        const std::string log = dir.Read("KVJPGDebugLog.Log");
        // The search text runs from the bracket before the step name to the line end, so the name
        // and the number must both match in full.
        EXPECT_NE(log.find(std::string("] ") + c.step + " Error!!Damaged Jpeg data. MSGOut: -301\n"), std::string::npos)
            << log;
    }
}

// Parse lines carry the parser's name; a stream that ends inside its
// entropy-coded data keeps what it has and says so.
TEST_F(OwnDecoder, ParseLinesNameTheParserAndACutStreamIsLogged)
{
    const Bytes jpeg = RefEncode(MakeTestImage(16, 16, 1), 16, 16, Options(1, 1, 1));
    const Bytes cut(jpeg.begin(), jpeg.end() - 2);  // no EOI
    Bytes notExif = jpeg;
    // The length 8 covers itself and six payload bytes. The segment goes in directly behind SOI
    // and lacks the Exif mark.
    const uchar app1[] = {0xFF, 0xE1, 0x00, 0x08, 'J', 'u', 'n', 'k', 0x00, 0x00};
    notExif.insert(notExif.begin() + 2, std::begin(app1), std::end(app1));
    const std::pair<const Bytes *, const char *> cases[] = {
        {&cut, "] jpgReadJFIFInfo Error!!Damaged Jpeg data\n"},
        {&notExif, "] jpgReadJFIFInfo Error!!Damaged Jpeg data. MSGOut: -302\n"}};
    // Both streams still decode with JPGMsg_Ok; the trouble shows in the log alone. The line for
    // the cut stream ends without a message number, the one for the foreign APP1 carries -302.
    for (const auto &[stream, line] : cases) {
        TempDir dir;
        DebugVarInitilize(1, dir.path().c_str());
        OwnDecoded decoded = OwnDecode(*stream, 8, 0);
        nDebugLevel.store(0);
        EXPECT_EQ(decoded.result, JPGMsg_Ok) << line;
        const std::string log = dir.Read("KVJPGDebugLog.Log");
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

}  // namespace
