// The JFIF writer's stream rules, refusals and table functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/image/KQJFIFWriter.h"
#include "tests/driver/image/jfif_fixture.h"
#include "tests/driver/image/jpeg_strips.h"

namespace {

// The length test comes first, so a stream of fewer than two bytes is never indexed.
bool EndsWithEoi(const _JFIF &jfif)
{
    return jfif.iJFIFLength >= 2 && jfif.pJFIFData[jfif.iJFIFLength - 2] == 0xFF &&
           jfif.pJFIFData[jfif.iJFIFLength - 1] == 0xD9;
}

// Field by field: the record has padding that a copy need not keep.
void ExpectSameRecord(const _JFIF &a, const _JFIF &b)
{
    // Pointers are compared as addresses, so a buffer that was replaced would show up here.
    // Changed bytes behind an unchanged pointer would not, which is why the refusal tests compare
    // the stream as well.
    EXPECT_EQ(a.pJFIFData, b.pJFIFData);
    EXPECT_EQ(a.iJFIFLength, b.iJFIFLength);
    EXPECT_EQ(a.iJFIFCapacity, b.iJFIFCapacity);
    EXPECT_EQ(a.iBitsPerPixel, b.iBitsPerPixel);
    EXPECT_EQ(a.iWidth, b.iWidth);
    EXPECT_EQ(a.iHeight, b.iHeight);
    EXPECT_EQ(a.iStripHeight, b.iStripHeight);
    EXPECT_EQ(a.iXResolution, b.iXResolution);
    EXPECT_EQ(a.iYResolution, b.iYResolution);
    EXPECT_EQ(a.iSampling, b.iSampling);
    EXPECT_EQ(a.iRestartInterval, b.iRestartInterval);
    EXPECT_EQ(a.blZigzagTables, b.blZigzagTables);
    EXPECT_EQ(a.pLumaQuant, b.pLumaQuant);
    EXPECT_EQ(a.pChromaQuant, b.pChromaQuant);
    EXPECT_EQ(a.blAdobe, b.blAdobe);
    EXPECT_EQ(a.pJFIFBuffer, b.pJFIFBuffer);
    EXPECT_EQ(a.blHeaderFromStrip, b.blHeaderFromStrip);
    EXPECT_EQ(a.iStripCount, b.iStripCount);
    EXPECT_EQ(a.iSOFHeightPos, b.iSOFHeightPos);
    EXPECT_EQ(a.iDRIValuePos, b.iDRIValuePos);
}

// Searches by length, so zero bytes in the stream do not end the search as they would with a C
// string function.
bool Contains(const Bytes &bytes, const std::string &text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace

// The stream must be usable after any strip, not only after Finish. Each append therefore has to
// replace the EOI left by the one before: the marker count stays 1 while strips arrive in three
// different forms.
TEST(JfifStream, EveryAppendLeavesACompleteStream)
{
    const Image page = TestPage(48, 64, 3);
    JfifWriter writer;
    writer.jfif.iRestartInterval = 1;
    for (int y = 0; y < 64; y += 16) {
        const Bytes jpeg = Encode(Rows(page, y, 16));
        // A whole JPEG, entropy data with its EOI, and entropy data without.
        const Bytes strip = y == 0 ? jpeg : EntropyData(jpeg, y == 16);
        ASSERT_EQ(writer.Append(strip), 1);
        EXPECT_TRUE(EndsWithEoi(writer.jfif)) << "after the strip at line " << y;
        EXPECT_EQ(CountMarker(writer.jfif.pJFIFData, static_cast<size_t>(writer.jfif.iJFIFLength), 0xD9), 1);
    }
    writer.jfif.iHeight = 64;
    ASSERT_EQ(writer.Finish(), 1);
    EXPECT_TRUE(EndsWithEoi(writer.jfif));
    EXPECT_EQ(writer.jfif.pJFIFData[0], 0xFF);
    EXPECT_EQ(writer.jfif.pJFIFData[1], 0xD8);
}

// The encoder's APP0 and comment in the first strip are replaced, not kept beside the writer's.
// The resolutions are set after the strip was appended and still reach the APP0, because Finish
// reads them from the record.
TEST(JfifStream, FirstStripSegmentsGiveWayToTheWritersOwn)
{
    EncodeOptions options;
    options.comment = "device comment text";
    const Bytes strip = Encode(TestPage(32, 16, 1), options);  // with the encoder's APP0 at 1 dpi
    JfifWriter writer;
    ASSERT_EQ(writer.Append(strip), 1);
    writer.jfif.iXResolution = 300;
    writer.jfif.iYResolution = 200;
    ASSERT_EQ(writer.Finish(), 1);

    const Bytes joined = writer.Stream();
    EXPECT_FALSE(Contains(joined, options.comment));
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xE0), 1);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xFE), 1);
    // SOI, then our APP0 with the record's resolutions, then our comment.
    ASSERT_GE(joined.size(), 2u + 18 + 70);
    // SOI takes 2 bytes, APP0 takes 2 + 16 = 18 and the comment 2 + 0x44 = 70, so APP0 starts at 2
    // and the comment at 20. The unit byte 1 means dots per inch; 0x012C is 300 and 0x00C8 is 200.
    const uint8_t app0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0, 1, 0x01, 0x2C, 0x00, 0xC8, 0, 0};
    EXPECT_EQ(std::memcmp(joined.data() + 2, app0, sizeof app0), 0);
    const uint8_t com[] = {0xFF, 0xFE, 0x00, 0x44};
    EXPECT_EQ(std::memcmp(joined.data() + 20, com, sizeof com), 0);
    Image got;
    EXPECT_TRUE(Decode(joined, &got));
}

// An Adobe segment in the strip sets blAdobe, and the finished page then starts with one APP14
// segment in place of the JFIF APP0. The test sets no flag itself; the writer finds it in the
// strip.
TEST(JfifStream, AdobeStripKeepsAnAdobeSegment)
{
    EncodeOptions options;
    options.adobe = true;
    JfifWriter writer;
    ASSERT_EQ(writer.Append(Encode(TestPage(32, 16, 3), options)), 1);
    ASSERT_EQ(writer.Finish(), 1);
    EXPECT_EQ(writer.jfif.blAdobe, 1);
    const Bytes joined = writer.Stream();
    const uint8_t app14[] = {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(joined.size(), sizeof app14);
    EXPECT_EQ(std::memcmp(joined.data(), app14, sizeof app14), 0);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xEE), 1);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xE0), 0);
}

// The record starts with zeros, so these values can come only from the strip: three components of
// 8 bits give 24, and 2x1 sampling gives kind 1. Until the caller sets the page height, iHeight is
// the strip's own.
TEST(JfifStream, FirstStripFactsComeFromItsFrameHeader)
{
    EncodeOptions options;
    options.hSampling = 2;
    options.vSampling = 1;
    JfifWriter writer;
    ASSERT_EQ(writer.Append(Encode(TestPage(40, 24, 3), options)), 1);
    EXPECT_EQ(writer.jfif.blHeaderFromStrip, 1);
    EXPECT_EQ(writer.jfif.iBitsPerPixel, 24);
    EXPECT_EQ(writer.jfif.iSampling, 1);
    EXPECT_EQ(writer.jfif.iWidth, 40);
    EXPECT_EQ(writer.jfif.iStripHeight, 24);
    EXPECT_EQ(writer.jfif.iHeight, 24);
    // iSOFHeightPos is an offset into pJFIFBuffer, not into pJFIFData, so the two must not be
    // mixed up when the height is read or changed.
    EXPECT_EQ(ReadBE16(writer.jfif.pJFIFBuffer + writer.jfif.iSOFHeightPos), 24);
}

// The depth is set only after both strips are in, so Finish decides which header the page gets.
// The strips follow the 20 header bytes unchanged and in order, and no FF D9 is added.
TEST(JfifStream, BilevelPageGetsAJbigHeaderAndNoEoi)
{
    const Bytes first = {0x01, 0x02, 0x03}, second = {0x04, 0x05};
    JfifWriter writer;
    ASSERT_EQ(writer.Append(first), 1);
    ASSERT_EQ(writer.Append(second), 1);
    writer.jfif.iBitsPerPixel = 1;
    writer.jfif.iWidth = 2480;
    writer.jfif.iHeight = 3508;
    ASSERT_EQ(writer.Finish(), 1);
    // The width and height are big-endian 32-bit values: 0x09B0 is 2480 and 0x0DB4 is 3508.
    const Bytes expected = {0, 0, 1,    0,    0x00, 0x00, 0x09, 0xB0, 0x00, 0x00, 0x0D, 0xB4, 0,
                            0, 0, 0x80, 0x10, 0,    0,    0x40, 0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(writer.Stream(), expected);
}

// One fault in an otherwise valid record: prepare introduces it, and want is the code Finish must
// return.
struct RefusalCase {
    const char *name;
    void (*prepare)(_JFIF &);
    long want;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

class FinishRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A page of entropy data only, about to be finished under a built header,
// with one thing wrong; the stream is left as it was.
TEST_P(FinishRefusalTest, FinishIsRefusedAndTheStreamKept)
{
    const Bytes jpeg = Encode(TestPage(32, 16, 1));
    JfifWriter writer;
    ASSERT_EQ(writer.Append(EntropyData(jpeg, false)), 1);
    writer.jfif.iBitsPerPixel = 8;
    writer.jfif.iWidth = 32;
    writer.jfif.iHeight = 16;
    writer.UseQualityTables(50);
    GetParam().prepare(writer.jfif);
    // This copy is shallow and shares its pointers with the live record, so the stream bytes have
    // to be saved separately.
    const _JFIF before = writer.jfif;
    const Bytes stream = writer.Stream();
    EXPECT_EQ(writer.Finish(), GetParam().want);
    ExpectSameRecord(before, writer.jfif);
    EXPECT_EQ(writer.Stream(), stream);
}

// Frame sizes and the restart interval are stored in 16 bits, so 65536 is the first value that
// does not fit. A bad size returns -1, but a bad interval has its own code, -8.
INSTANTIATE_TEST_SUITE_P(
    Records, FinishRefusalTest,
    ::testing::Values(RefusalCase{"WidthAbove65535", [](_JFIF &j) { j.iWidth = 65536; }, -1},
                      RefusalCase{"HeightAbove65535", [](_JFIF &j) { j.iHeight = 65536; }, -1},
                      RefusalCase{"NegativeHeight", [](_JFIF &j) { j.iHeight = -1; }, -1},
                      RefusalCase{"RestartIntervalTooLarge", [](_JFIF &j) { j.iRestartInterval = 65536; }, -8},
                      RefusalCase{"UnsupportedDepth", [](_JFIF &j) { j.iBitsPerPixel = 16; }, -1},
                      RefusalCase{"NoLuminanceTable", [](_JFIF &j) { j.pLumaQuant = nullptr; }, -1},
                      RefusalCase{"ColourWithoutChrominanceTable",
                                  [](_JFIF &j) {
                                      // The depth must change to colour as well, since gray
                                      // entropy data needs no chrominance table.
                                      j.iBitsPerPixel = 24;
                                      j.pChromaQuant = nullptr;
                                  },
                                  -1},
                      RefusalCase{"UnknownSampling",
                                  [](_JFIF &j) {
                                      j.iBitsPerPixel = 24;
                                      j.iSampling = 4;
                                  },
                                  -1}),
    [](const auto &p) { return std::string(p.param.name); });

// A negative restart interval asks for the interval to be worked out, and a
// strip height it cannot be worked out from refuses the finish.
TEST(JfifStream, KeptHeaderFinishRefusedByTheIntervalKeepsTheStream)
{
    const Image page = TestPage(32, 24, 1);
    JfifWriter writer;
    // The interval is requested before the first strip, yet both appends succeed; only Finish
    // refuses. The height is valid by then, so the strip height of 12 is what causes the refusal.
    writer.jfif.iRestartInterval = -1;
    ASSERT_EQ(writer.Append(Encode(Rows(page, 0, 12))), 1);  // 12 lines: not whole blocks
    ASSERT_EQ(writer.Append(EntropyData(Encode(Rows(page, 12, 12)), true)), 1);
    writer.jfif.iHeight = 24;
    const _JFIF before = writer.jfif;
    const Bytes stream = writer.Stream();
    EXPECT_EQ(writer.Finish(), -1);
    ExpectSameRecord(before, writer.jfif);
    EXPECT_TRUE(writer.Stream() == stream);
}

// The last argument selects the operation: 0 appends, 1 finishes, and -1 is refused. Finishing an
// empty record gives -4 and allocates nothing, and freeing a null record must simply return.
TEST(JfifStream, CallsWithNothingToDo)
{
    uint8_t byte = 0;
    EXPECT_EQ(KQJFIFWrite(nullptr, &byte, 1, 0), -1);
    JfifWriter writer;
    EXPECT_EQ(KQJFIFWrite(&writer.jfif, &byte, 1, -1), -1);
    EXPECT_EQ(KQJFIFWrite(&writer.jfif, nullptr, 0, 1), -4) << "nothing to finish";
    EXPECT_EQ(writer.jfif.pJFIFBuffer, nullptr);
    KQJFIFFree(nullptr);
}

TEST(JfifStream, FreeClearsTheRecord)
{
    _JFIF jfif{};
    const uint8_t strip[] = {1, 2, 3};
    ASSERT_EQ(KQJFIFWrite(&jfif, strip, sizeof strip, 0), 1);
    // Makes sure there is a buffer to release, so that the comparison with an empty record below
    // proves something.
    ASSERT_NE(jfif.pJFIFBuffer, nullptr);
    KQJFIFFree(&jfif);
    ExpectSameRecord(jfif, _JFIF{});
}

// ---- Malformed strips --------------------------------------------------------

struct MalformedCase {
    const char *name;
    // Spoils a complete strip; returns the strip to hand over.
    Bytes (*spoil)(Bytes jpeg);
    friend void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }
};

// Overwrites the big-endian length behind the marker and leaves the data alone, so the stated and
// the real segment size disagree. EXPECT is used because the fatal ASSERT macros cannot stand in a
// function that returns a value.
Bytes WithLength(Bytes jpeg, uint8_t marker, int length)
{
    long at = FindSegment(jpeg, marker);
    EXPECT_GT(at, 0);
    WriteBE16(jpeg.data() + at + 2, static_cast<uint16_t>(length));
    return jpeg;
}

// Keeps extra bytes counted from the first byte of the marker, so 4 would keep just the marker and
// its length.
Bytes CutAfter(Bytes jpeg, uint8_t marker, size_t extra)
{
    long at = FindSegment(jpeg, marker);
    EXPECT_GT(at, 0);
    jpeg.resize(static_cast<size_t>(at) + extra);
    return jpeg;
}

class MalformedStripTest : public ::testing::TestWithParam<MalformedCase> {};

// The strip sits in a buffer of exactly its size, so that a read past it is
// caught by the address sanitizer.
TEST_P(MalformedStripTest, LaterStripIsRefusedAndTheStreamKept)
{
    // A good first strip is in place, so the refusal has to protect an existing stream: the
    // record, its buffer address and its bytes must all stay the same.
    const Image page = TestPage(32, 32, 1);
    JfifWriter writer;
    ASSERT_EQ(writer.Append(Encode(Rows(page, 0, 16))), 1);
    const Bytes spoilt = GetParam().spoil(Encode(Rows(page, 16, 16)));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[spoilt.size()]);
    std::memcpy(exact.get(), spoilt.data(), spoilt.size());

    const _JFIF before = writer.jfif;
    const Bytes stream = writer.Stream();
    EXPECT_EQ(KQJFIFWrite(&writer.jfif, exact.get(), static_cast<int32_t>(spoilt.size()), 0), -1);
    ExpectSameRecord(before, writer.jfif);
    EXPECT_EQ(writer.Stream(), stream);
}

// With an empty record the refusal must leave every field zero, including the buffer pointer, so
// there is nothing to free afterwards.
TEST_P(MalformedStripTest, FirstStripIsRefusedAndNothingKept)
{
    const Bytes spoilt = GetParam().spoil(Encode(TestPage(32, 16, 1)));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[spoilt.size()]);
    std::memcpy(exact.get(), spoilt.data(), spoilt.size());
    _JFIF jfif{};
    EXPECT_EQ(KQJFIFWrite(&jfif, exact.get(), static_cast<int32_t>(spoilt.size()), 0), -1);
    ExpectSameRecord(jfif, _JFIF{});
}

// A segment's length counts its own two bytes, so 1 is impossible. A frame header needs 8 bytes
// plus 3 for each component, so 8 leaves no room for the gray one. Cutting at 3 leaves half a
// length field, and cutting the scan header at 5 ends it after its component count.
INSTANTIATE_TEST_SUITE_P(
    Strips, MalformedStripTest,
    ::testing::Values(MalformedCase{"LengthPastTheEnd", [](Bytes j) { return WithLength(j, 0xDB, 0xFFFF); }},
                      MalformedCase{"LengthBelowTwo", [](Bytes j) { return WithLength(j, 0xDB, 1); }},
                      MalformedCase{"FrameHeaderTooShortForItsComponents",
                                    [](Bytes j) { return WithLength(j, 0xC0, 8); }},
                      MalformedCase{"DriOfAnotherLength",
                                    [](Bytes j) {
                                        // The length 5 matches the bytes that follow, so the
                                        // segment can be walked past; it is wrong only because a
                                        // DRI segment always has length 4.
                                        return InsertSegmentBefore(j, 0xC0, {0xFF, 0xDD, 0x00, 0x05, 0, 1, 0});
                                    }},
                      MalformedCase{"CutInsideASegment", [](Bytes j) { return CutAfter(j, 0xC0, 6); }},
                      MalformedCase{"CutInsideASegmentHeader", [](Bytes j) { return CutAfter(j, 0xC4, 3); }},
                      MalformedCase{"ScanHeaderRunsPastTheEnd", [](Bytes j) { return CutAfter(j, 0xDA, 5); }},
                      MalformedCase{"NoMarkerWhereASegmentShouldStart",
                                    [](Bytes j) {
                                        // Replaces the FF of the table's marker, so the walk from
                                        // segment to segment finds no marker there.
                                        j[static_cast<size_t>(FindSegment(j, 0xDB))] = 0x12;
                                        return j;
                                    }}),
    [](const auto &p) { return std::string(p.param.name); });

// ---- Tables ------------------------------------------------------------------

struct DriCase {
    const char *name;
    int sampling, bits, width, stripHeight;
    long want;
    // Not compared when want is -8.
    int interval;
    friend void PrintTo(const DriCase &c, std::ostream *os) { *os << c.name; }
};

class DriTest : public ::testing::TestWithParam<DriCase> {};

TEST_P(DriTest, OneStripIsOneInterval)
{
    const DriCase &c = GetParam();
    // The starting value -7 is no possible result, so the expected 0 in the refused cases shows
    // that the function clears the interval itself.
    int interval = -7;
    EXPECT_EQ(KQJFIFGetDRI(c.sampling, c.bits, c.width, c.stripHeight, &interval), c.want);
    if (c.want != -8) {
        EXPECT_EQ(interval, c.interval);
    }
}

// The interval is MCUs per row times MCU rows, rounded up across the width: 2480 / 16 x 1 = 155,
// and 100 pixels at 2x1 give 7 x 2 = 14. The strip height must be a whole number of MCU rows.
// TooManyMcus gives 8192 x 8 = 65536, one more than 16 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Strips, DriTest,
    ::testing::Values(DriCase{"Colour2x2", 3, 24, 2480, 16, 1, 155}, DriCase{"Colour2x1", 1, 24, 100, 16, 1, 14},
                      DriCase{"Colour1x2", 2, 24, 100, 32, 1, 26}, DriCase{"Colour1x1", 0, 24, 100, 8, 1, 13},
                      DriCase{"GrayIgnoresSampling", 3, 8, 100, 16, 1, 26},
                      DriCase{"Colour2x2HalfAnMcuRow", 3, 24, 100, 8, -1, 0},
                      DriCase{"GrayNotWholeBlocks", 0, 8, 100, 12, -1, 0},
                      DriCase{"UnknownSampling", 4, 24, 100, 16, -1, 0}, DriCase{"Bilevel", 0, 1, 100, 16, -3, 0},
                      DriCase{"OtherDepth", 0, 16, 100, 16, -1, 0}, DriCase{"NoWidth", 0, 8, 0, 16, -1, 0},
                      DriCase{"TooManyMcus", 0, 8, 65535, 64, -8, 0}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(JfifTables, DriNeedsSomewhereToPutTheInterval) { EXPECT_EQ(KQJFIFGetDRI(0, 8, 100, 16, nullptr), -1); }

TEST(JfifTables, SmallPageCountsAsFortyThousandBlocks)
{
    // Colour, kind 1, quality 3: f = 1944000.1 / 40000 x 3 / 6, about 24.3;
    // each entry becomes (23 + entry) / 24.3, then at least 4.
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(KQJFIFGetQuantTb(3, 3, 1, 640, 480, luma, chroma), 1);
    EXPECT_EQ(luma[0], 4);   // 16 -> 1.6
    EXPECT_EQ(luma[53], 5);  // 121 -> 5.9
    EXPECT_EQ(chroma[0], 4);
    EXPECT_EQ(chroma[63], 5);  // 99 -> 5.02
    uint8_t luma2[64], chroma2[64];
    // 640 x 480 is 80 x 60 = 4800 blocks and 16 x 16 is 4. Both are below 40000 and are raised to
    // it, so the tables must be identical.
    ASSERT_EQ(KQJFIFGetQuantTb(3, 3, 1, 16, 16, luma2, chroma2), 1);
    EXPECT_EQ(std::memcmp(luma, luma2, 64), 0);
}

TEST(JfifTables, LargePageKeepsTheTypicalTables)
{
    uint8_t luma[64], chroma[64];
    // 2500 x 2500 is 6250000 blocks, and 1944000.1 / 6250000 is only about 0.31.
    ASSERT_EQ(KQJFIFGetQuantTb(1, 1, 0, 20000, 20000, luma, chroma), 1);  // f < 1: nothing is divided
    EXPECT_EQ(luma[0], 16);
    // The value 10 at index 2 shows that the tables are filled row by row; in zigzag order it
    // would be 12.
    EXPECT_EQ(luma[2], 10);
    EXPECT_EQ(luma[53], 121);
    EXPECT_EQ(chroma[0], 17);
    EXPECT_EQ(chroma[63], 99);
}

TEST(JfifTables, HugePageSizesAreCountedWithoutOverflow)
{
    // 268 million blocks: nothing is divided. In 32 bits the sum
    // height + 7 would wrap and count the page as small.
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(KQJFIFGetQuantTb(8, 1, 0, 8, INT_MAX, luma, chroma), 1);
    EXPECT_EQ(luma[0], 16);
    // The width is rounded up to blocks in the same way, so it is tried at the limit too.
    ASSERT_EQ(KQJFIFGetQuantTb(8, 1, 0, INT_MAX, 8, luma, chroma), 1);
    EXPECT_EQ(luma[0], 16);
}

TEST(JfifTables, FactorAbove255DividesBy255)
{
    uint8_t luma[64], chroma[64];
    // The quality of 1000000 pushes the factor far above 255. Divided by 255, even the largest
    // entry gives (254 + 121) / 255 = 1, which the minimum raises to 4.
    ASSERT_EQ(KQJFIFGetQuantTb(1000000, 1, 0, 8, 8, luma, chroma), 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(luma[i], 4) << i;
        EXPECT_EQ(chroma[i], 4) << i;
    }
}

// Two components and an unknown colour kind are refused. The chrominance table must be given even
// for gray, although gray does not look at the kind.
TEST(JfifTables, QuantTableRefusals)
{
    uint8_t luma[64], chroma[64];
    EXPECT_EQ(KQJFIFGetQuantTb(3, 2, 0, 100, 100, luma, chroma), -1);
    EXPECT_EQ(KQJFIFGetQuantTb(3, 3, 4, 100, 100, luma, chroma), -1);
    EXPECT_EQ(KQJFIFGetQuantTb(3, 1, 0, 100, 100, luma, nullptr), -1);
    EXPECT_EQ(KQJFIFGetQuantTb(3, 1, 9, 100, 100, luma, chroma), 1) << "gray ignores the kind";
}

TEST(JfifTables, WriterResultsBecomeDriverCodes)
{
    // The arrays are read in pairs by position. Several writer results share one driver code, and
    // -9, which is outside the known range, gives 0 just as 1 and 0 do.
    const long results[] = {1, 0, -1, -2, -3, -4, -5, -6, -7, -8, -9};
    const long codes[] = {0, 0, -2005, -2999, -2005, -2999, -2006, -2006, -2999, -2005, 0};
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(AnalyzeKQJFIFWriterErr(results[i]), codes[i]) << results[i];
}
