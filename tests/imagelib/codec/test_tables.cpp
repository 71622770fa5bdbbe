// Constant tables, table builders, the segment chain and the byte helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGCommon.h"

namespace {

// A set of 64 entries shows that no index repeats. Neighbours in the order may differ by at most
// one row and one column, as in the step from index 1 to index 8: one row down, one column back.
TEST(CodecTables, ZigzagVisitsEveryIndexOnceAlongTheDiagonals)
{
    std::set<int> seen(pZz2Org, pZz2Org + 64);
    EXPECT_EQ(seen.size(), 64u);
    for (int k = 1; k < 64; ++k) {
        int r0 = pZz2Org[k - 1] / 8, c0 = pZz2Org[k - 1] % 8, r1 = pZz2Org[k] / 8, c1 = pZz2Org[k] % 8;
        EXPECT_LE(std::abs(r1 - r0), 1) << k;
        EXPECT_LE(std::abs(c1 - c0), 1) << k;
    }
    // A zero run can carry the position past 63. The extra entries send such a coefficient to
    // index 64, so a block that is filled through this table needs 65 places.
    for (int k = 64; k < 80; ++k) EXPECT_EQ(pZz2Org[k], 64) << "a damaged run lands in the spare slot";
}

TEST(CodecTables, AanScalesFollowTheirFormula)
{
    // The factors are stored in fixed point with 14 fraction bits, 16384 being 1.0. The last entry
    // is 0.275899379 squared times 16384, about 1247.2, rounded to 1247.
    const double a[8] = {1, 1.387039845, 1.306562965, 1.175875602, 1, 0.785694958, 0.541196100, 0.275899379};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(pAANScales[u * 8 + v], std::lround(a[u] * a[v] * 16384.0)) << u << "," << v;
    EXPECT_EQ(pAANScales[63], 1247);
}

TEST(CodecTables, RangeTablesClamp)
{
    // One table serves two uses. Read from offset 64 it clamps x itself; read from offset 192 it
    // clamps x + 128, so 192 + 10 is the same entry as 64 + 138.
    EXPECT_EQ(pRangeBYTE[0], 0);
    EXPECT_EQ(pRangeBYTE[64 + 100], 100);
    EXPECT_EQ(pRangeBYTE[64 + 319], 255);
    EXPECT_EQ(pRangeBYTE[192 - 192], 0) << "x = -192 gives clamp(-64)";
    EXPECT_EQ(pRangeBYTE[192 + 10], 138);
    for (int x = -512; x < 512; ++x) {
        int expected = std::min(255, std::max(0, x + 128));
        // Masking with 1023 wraps negative values into the upper half of the table: x = -1 reads
        // entry 1023 and gives 127. pClampRange is shifted by 512 instead and needs no mask.
        ASSERT_EQ(pIdctRange[x & 1023], expected) << x;
        ASSERT_EQ(pClampRange[x + 512], std::min(255, std::max(0, x))) << x;
    }
}

TEST(CodecTables, DhtTemplateHoldsTheFourStandardSegments)
{
    size_t at = 0;
    const int classes[4] = {0x00, 0x10, 0x01, 0x11};
    const JPGStdHuffman *tables[4] = {&pStdDCLuminance, &pStdACLuminance, &pStdDCChrominance, &pStdACChrominance};
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(pDHTTemplate[at], 0xFF);
        ASSERT_EQ(pDHTTemplate[at + 1], 0xC4);
        size_t length = (pDHTTemplate[at + 2] << 8) | pDHTTemplate[at + 3];
        // The length counts its own two bytes, the class byte and the 16 counts, 19 in all, plus
        // one byte for each symbol. The 12 symbols of the first table give 31.
        EXPECT_EQ(length, 19u + tables[t]->nCount);
        EXPECT_EQ(pDHTTemplate[at + 4], classes[t]);
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += pDHTTemplate[at + 5 + i];
        EXPECT_EQ(sum, tables[t]->nCount);
        // The length leaves out the two marker bytes, so a segment of length 31 takes up 33.
        at += 2 + length;
        if (t == 1) {
            // The two luminance tables come first, so a gray image can use the template's leading
            // part alone.
            EXPECT_EQ(at, JPGDHTTemplateGraySize);
        }
    }
    EXPECT_EQ(at, JPGDHTTemplateSize);
}

// Writes a code as binary digits, highest bit first, over its full length. Leading zeros are kept
// because 00 and 010 differ only by them and by length.
std::string CodeText(const JPGHuffTable &t, int i)
{
    std::string text;
    for (int b = t.byCodeLength[i] - 1; b >= 0; --b) text += ((t.wCode[i] >> b) & 1) ? '1' : '0';
    return text;
}

TEST(HuffmanBuilder, DcLuminanceTableGivesTheCanonicalCodes)
{
    JPGHuffTable t{};
    ASSERT_EQ(jpgLoadHuffTb(&t, pStdDCLuminance), JPGMsg_Ok);
    const char *expected[12] = {"00",   "010",   "011",    "100",     "101",      "110",
                                "1110", "11110", "111110", "1111110", "11111110", "111111110"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(CodeText(t, i), expected[i]) << "symbol " << i;
    // Eleven of the twelve codes fit in 8 bits. The ninth bit of the last one is why the lookup
    // for 0xFF gives the marker 255 and not a symbol.
    EXPECT_EQ(t.nShortCodeCount, 11);
    EXPECT_EQ(t.byLookup[0xFF], 255);
    EXPECT_EQ(t.byLookup[0x00], 0);
    EXPECT_EQ(t.byLookup[0xFE], 10) << "11111110 is the code of symbol 10";
    // The code is aligned to the top of the index: 010 filled up to 8 bits is 0x40, then shifted
    // to JPGFastBits. The entry holds the code length in the high byte and the symbol in the low
    // byte, here 0x0301.
    EXPECT_EQ(t.wFastLookup[0x40 << (JPGFastBits - 8)], (3 << 8) | 1) << "010 is symbol 1 with 3 bits";
    EXPECT_EQ(t.wFastLookup[0x1FE << (JPGFastBits - 9)], (9 << 8) | 11) << "111111110 is symbol 11 with 9 bits";
    // A class is the number of leading ones in a code, and its entry is the position of the first
    // such code. 00, 010 and 011 have none, so class 1 starts at 3 with 100; 110 opens class 2 at
    // 5. Classes past the last code stay at 12.
    const int classStart[17] = {0, 3, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12, 12, 12, 12};
    for (int c = 0; c <= 16; ++c) EXPECT_EQ(t.byClassStart[c], classStart[c]) << "class " << c;
    for (int s = 0; s < 12; ++s) EXPECT_EQ(t.bySymbolIndex[s], s);
}

// byBits[i] counts the codes of i + 1 bits, and nCodeCount has to equal the sum of the counts.
TEST(HuffmanBuilder, SkippedLengthShiftsByTheGap)
{
    JPGHuffTable t{};
    t.byBits[1] = 2;  // two codes of length 2
    t.byBits[3] = 2;  // none of length 3, two of length 4
    t.nCodeCount = 4;
    ASSERT_EQ(jpgBuildHuffTb(&t), JPGMsg_Ok);
    EXPECT_EQ(CodeText(t, 0), "00");
    EXPECT_EQ(CodeText(t, 1), "01");
    EXPECT_EQ(CodeText(t, 2), "1000") << "(01 + 1) shifted left by 2";
    EXPECT_EQ(CodeText(t, 3), "1001");
}

TEST(HuffmanBuilder, OverSubscribedCountsAreRefused)
{
    JPGHuffTable t{};
    t.byBits[0] = 3;  // three codes of one bit cannot exist
    t.nCodeCount = 3;
    EXPECT_EQ(jpgBuildHuffTb(&t), JPGMsg_DamagedHeader);
    // Four codes of 8 bits would fit, but the counts add up to 4 while nCodeCount says 5, and that
    // alone is refused.
    JPGHuffTable wrongSum{};
    wrongSum.byBits[7] = 4;
    wrongSum.nCodeCount = 5;
    EXPECT_EQ(jpgBuildHuffTb(&wrongSum), JPGMsg_DamagedHeader);
}

TEST(LeadingOnesTable, CountsTheLeadingOneBits)
{
    u8 t[256];
    ASSERT_EQ(jpgBuildZeroPositionTable(0, t), JPGMsg_Ok);
    EXPECT_EQ(t[0x00], 0);
    EXPECT_EQ(t[0x7F], 0);
    EXPECT_EQ(t[0x80], 1);
    EXPECT_EQ(t[0xBF], 1);
    EXPECT_EQ(t[0xFE], 7);
    // A byte of ones does not show where the run ends, so it gets the marker 255 instead of 8.
    EXPECT_EQ(t[0xFF], 255);
}

TEST(QuantBuilder, ScalesByTheAanFactors)
{
    JPGQuantTable ones{}, full{};
    for (int i = 0; i < 64; ++i) {
        ones.byQuant[i] = 1;
        full.byQuant[i] = 255;
    }
    ASSERT_EQ(jpgBuildQuantTb(1, &ones, 11), JPGMsg_Ok);
    ASSERT_EQ(jpgBuildQuantTb(1, &full, 11), JPGMsg_Ok);
    // Each value is quantizer times AAN scale, divided by 2^11: 16384 / 2048 is 8, and 255 times
    // that is 2040. In the last place 1247 / 2048 is about 0.6 and becomes 1, so the multiplier
    // does not vanish, while 255 * 1247 / 2048 gives 155.
    EXPECT_EQ(ones.nScaled[0], 8);
    EXPECT_EQ(ones.nScaled[63], 1);
    EXPECT_EQ(full.nScaled[0], 2040);
    EXPECT_EQ(full.nScaled[63], 155);
    EXPECT_EQ(jpgBuildQuantTb(0, nullptr, 12), JPGMsg_WrongParameters);
}

// cursor is the position just after the marker code. It is compared only when a marker is found,
// so the 0 in the rows with code -1 has no meaning.
struct TagCase {
    std::vector<u8> bytes;
    int code;
    size_t cursor;
};

TEST(MarkerScanner, FindsMarkersAndSkipsFill)
{
    const TagCase cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xD8}, 0xD8, 4},
        {{0xFF, 0x00}, 0x00, 2},
        {{0x12, 0x34, 0xFF, 0xC0, 0x00}, 0xC0, 4},
        {{0x12, 0xFF}, -1, 0},
        {{0xFF}, -1, 0},
    };
    for (const auto &c : cases) {
        size_t pos = 0;
        EXPECT_EQ(jpgReadJpegTag(c.bytes.data(), &pos, c.bytes.size()), c.code);
        if (c.code != -1) {
            EXPECT_EQ(pos, c.cursor);
        }
    }
    const u8 data[] = {0xFF, 0xD8};
    size_t beyond = 2;
    EXPECT_EQ(jpgReadJpegTag(data, &beyond, 2), -1);
}

TEST(MarkerScanner, ReadsTheSegmentLengthWithoutMovingOverIt)
{
    const u8 data[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xC4};
    size_t pos = 0;
    u32 length = 99;
    EXPECT_EQ(jpgReadJpegTagSize(data, &pos, &length, sizeof data), 0xD8);
    // 0xD8 has no length field, so the stale 99 must be replaced by 0.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(jpgReadJpegTagSize(data, &pos, &length, sizeof data), 0xE0);
    EXPECT_EQ(length, 16u);
    // The cursor stays on the length field. Since the length of 16 includes that field, cursor
    // plus length is the start of the next marker.
    EXPECT_EQ(pos, 4u);
    pos = 6;
    EXPECT_EQ(jpgReadJpegTagSize(data, &pos, &length, sizeof data), -1) << "no room for the length";
    EXPECT_EQ(jpgReadJpegTagSize(nullptr, &pos, &length, sizeof data), -1);
}

struct OffsetCase {
    int bytes, seq;
    int32_t r, g, b, x;
};

TEST(ChannelOffsets, FollowTheSequenceCode)
{
    const OffsetCase cases[] = {{3, 0, 0, 1, 2, 0}, {3, 1, 0, 1, 2, 0}, {4, 2, 0, 1, 2, 3}, {3, 3, 2, 1, 0, 0},
                                {4, 4, 2, 1, 0, 3}, {4, 5, 1, 2, 3, 0}, {1, 0, 0, 0, 0, 0}};
    for (const auto &c : cases) {
        // Starting at -1 exposes an output that was never written, since 0 is a valid offset and
        // also the value of x for pixels without a fourth byte.
        int32_t r = -1, g = -1, b = -1, x = -1;
        ASSERT_EQ(jpgGetRGBChannelSequence(c.bytes, c.seq, &r, &g, &b, &x), JPGMsg_Ok);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(x, c.x);
    }
    int32_t r, g, b, x;
    EXPECT_EQ(jpgGetRGBChannelSequence(2, 1, &r, &g, &b, &x), JPGMsg_WrongParameters);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 6, &r, &g, &b, &x), JPGMsg_WrongParameters);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 1, nullptr, &g, &b, &x), JPGMsg_WrongParameters);
}

// Go by the bytes, not the names: the LittleEndian helpers store the most significant byte first
// (0x1234 becomes 12 34), the BigEndian ones the least significant (34 12). Each call moves the
// shared cursor by 2 or 4, which adds up to 12.
TEST(FieldHelpers, ReadAndWriteBothByteOrders)
{
    u8 buffer[12] = {};
    size_t pos = 0;
    jpgPutWord_LittleEndian(0x1234, buffer, &pos);
    jpgPutDWord_LittleEndian(0x89ABCDEF, buffer, &pos);
    jpgPutWord_BigEndian(0x1234, buffer, &pos);
    jpgPutDWord_BigEndian(0x89ABCDEF, buffer, &pos);
    const u8 expected[12] = {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 12));
    pos = 0;
    EXPECT_EQ(jpgGetWord_LittleEndian(buffer, &pos), 0x1234);
    EXPECT_EQ(jpgGetDWord_LittleEndian(buffer, &pos), 0x89ABCDEFu);
    EXPECT_EQ(jpgGetWord_BigEndian(buffer, &pos), 0x1234);
    EXPECT_EQ(jpgGetDWord_BigEndian(buffer, &pos), 0x89ABCDEFu);
    EXPECT_EQ(pos, 12u);
    const u8 stream[8] = {0xA5, 0x0F, 0xF0, 0x3C, 0x81, 0, 0, 0};
    EXPECT_EQ(jpgPeekStreamBits(stream, 0), 0xA50FF03Cu);
    // From bit 4 on, the 32 bits reach into a fifth byte, 0x81, whose upper half supplies the
    // final 8. A peek therefore needs readable bytes past the first four.
    EXPECT_EQ(jpgPeekStreamBits(stream, 4), 0x50FF03C8u);
}

TEST(SegmentChain, GrowsKeepingTheBytesWritten)
{
    size_t capacity = 0;
    uchar *buffer = jpgAllocateECSData(nullptr, 0, &capacity, 16, 32);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(capacity, 16u);
    for (int i = 0; i < 10; ++i) buffer[i] = static_cast<uchar>(i + 1);
    EXPECT_EQ(jpgAllocateECSData(buffer, 4, &capacity, 16, 8), buffer) << "enough room stays";
    // The 10 bytes in use plus 32 do not fit into 16, so the buffer grows. The old pointer must
    // not be used after this; only the returned one is read and freed.
    uchar *grown = jpgAllocateECSData(buffer, 10, &capacity, 16, 32);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(capacity, 48u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grown[i], i + 1);
    // The zeroed memory goes on for JPGEcsRoom bytes past the reported capacity.
    for (size_t i = 11; i < capacity + JPGEcsRoom; ++i) ASSERT_EQ(grown[i], 0) << i;
    FreeMemoryInternal(grown);

    int32_t count = 0;
    JPGEcsNode *node = jpgAllocateFirstECS(&count, 64, 64);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(node->ulLength, 64u);
    // A count of 0 was accepted above and became 1; a negative count yields no node.
    int32_t refused = -1;
    EXPECT_EQ(jpgAllocateFirstECS(&refused, 64, 64), nullptr);
    jpgFreeECS(node);
}

}  // namespace
