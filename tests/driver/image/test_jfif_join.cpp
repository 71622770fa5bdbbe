// Device JPEG strips joined into one page: what the joined stream decodes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/image/KQJFIFWriter.h"
#include "tests/driver/image/jfif_fixture.h"
#include "tests/driver/image/jpeg_strips.h"

namespace {

// One way a device may deliver a page: the strip geometry, and which strips arrive as whole JPEGs
// and which as bare entropy data.
struct JoinCase {
    const char *name;
    int components;
    int hSampling, vSampling;  // of the first colour component
    int width, height, stripHeight;
    bool firstComplete;  // the first strip carries its own header
    bool firstDri;       // ... with a DRI segment of one strip's MCUs
    bool laterComplete;  // later strips are whole JPEGs, else entropy data only
    friend void PrintTo(const JoinCase &c, std::ostream *os) { *os << c.name; }
};

// Maps sampling factors to the writer's iSampling kinds: 1x1 is 0, 2x1 is 1, 1x2 is 2 and 2x2 is
// 3.
int SamplingKind(int h, int v) { return h == 1 ? (v == 1 ? 0 : 2) : (v == 1 ? 1 : 3); }

// Counts the MCUs of a full strip, rounding partial ones up. Gray always uses 8x8 MCUs: 100 x 16
// gives 13 x 2 = 26. Colour at 2x2 uses 16x16 MCUs: 100 x 16 gives 7 x 1 = 7.
unsigned McusOfStrip(const JoinCase &c)
{
    const int mcuWidth = c.components == 3 ? 8 * c.hSampling : 8;
    const int mcuHeight = c.components == 3 ? 8 * c.vSampling : 8;
    return static_cast<unsigned>((c.width + mcuWidth - 1) / mcuWidth * ((c.stripHeight + mcuHeight - 1) / mcuHeight));
}

}  // namespace

class RestartJoinTest : public ::testing::TestWithParam<JoinCase> {};

// Each strip is encoded and decoded on its own, and the decoded rows are stacked as the expected
// page. The joined stream must decode to exactly those pixels, which holds only if decoding starts
// afresh at each strip boundary.
TEST_P(RestartJoinTest, JoinedPageDecodesToItsStripsDecodedOneByOne)
{
    const JoinCase &c = GetParam();
    const Image page = TestPage(c.width, c.height, c.components);
    JfifWriter writer;
    writer.jfif.iWidth = c.width;
    writer.jfif.iHeight = c.height;
    // The 1 turns restart markers on and is not the MCU count itself:
    // KeptDriOfZeroIsSetToOneStripsMcus also sets 1 and finds 16 in the header.
    writer.jfif.iRestartInterval = 1;

    // The height starts at 0 and grows with each decoded strip, so a short last strip is counted
    // with its real number of lines.
    Image expected{c.width, 0, c.components, {}};
    for (int y = 0, index = 0; y < c.height; y += c.stripHeight, ++index) {
        const Image rows = Rows(page, y, std::min(c.stripHeight, c.height - y));
        EncodeOptions options;
        options.hSampling = c.hSampling;
        options.vSampling = c.vSampling;
        // Only the first strip can carry a DRI segment; later strips are encoded without one even
        // when they are handed over whole.
        if (index == 0 && c.firstDri) options.restartMCUs = McusOfStrip(c);
        const Bytes jpeg = Encode(rows, options);
        Image strip;
        ASSERT_TRUE(Decode(jpeg, &strip));
        expected.height += strip.height;
        expected.pixels.insert(expected.pixels.end(), strip.pixels.begin(), strip.pixels.end());

        const bool complete = index == 0 ? c.firstComplete : c.laterComplete;
        // Entropy-only strips come with and without their EOI.
        const Bytes data = complete ? jpeg : EntropyData(jpeg, index % 2 == 0);
        ASSERT_EQ(writer.Append(data), 1) << "strip " << index;
    }

    // Bare entropy data says nothing about depth, sampling or tables, so the record must supply
    // them before Finish. The tables must be those the strips were encoded with, or the pixels
    // would be scaled differently.
    if (!c.firstComplete) {
        // The header is built from what the record says.
        writer.jfif.iBitsPerPixel = 8 * c.components;
        writer.jfif.iStripHeight = c.stripHeight;
        writer.jfif.iSampling = c.components == 3 ? SamplingKind(c.hSampling, c.vSampling) : 0;
        writer.UseQualityTables(50);
    }
    // A complete first strip can put its own line count into iHeight, so the full page height is
    // set again before Finish.
    writer.jfif.iHeight = c.height;
    writer.jfif.iXResolution = writer.jfif.iYResolution = 300;
    ASSERT_EQ(writer.Finish(), 1);

    const Bytes joined = writer.Stream();
    Image got;
    std::string error;
    ASSERT_TRUE(Decode(joined, &got, &error)) << error;
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.components, expected.components);
    EXPECT_TRUE(got.pixels == expected.pixels);
    // The strips' own start and end markers must be gone: one SOI and one EOI are left for the
    // whole page.
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xD8), 1);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xD9), 1);
}

// The numbers are components, horizontal and vertical sampling, width, height and strip height;
// the flags are firstComplete, firstDri and laterComplete. A height of 40 in strips of 16 gives
// strips of 16, 16 and 8 lines.
INSTANTIATE_TEST_SUITE_P(Strips, RestartJoinTest,
                         ::testing::Values(
                             // Ten strips: the restart marker numbers wrap after RST7.
                             JoinCase{"GrayKeptHeaderWithDri", 1, 1, 1, 100, 160, 16, true, true, true},
                             JoinCase{"GrayKeptHeaderWithoutDri", 1, 1, 1, 100, 160, 16, true, false, false},
                             JoinCase{"Colour2x2KeptHeaderWithDri", 3, 2, 2, 100, 96, 16, true, true, true},
                             JoinCase{"Colour2x1KeptHeaderWithoutDri", 3, 2, 1, 100, 72, 8, true, false, false},
                             JoinCase{"Colour2x2BuiltHeader", 3, 2, 2, 100, 96, 16, false, false, false},
                             JoinCase{"Colour2x1BuiltHeader", 3, 2, 1, 60, 40, 8, false, false, false},
                             JoinCase{"Colour1x2BuiltHeader", 3, 1, 2, 60, 64, 16, false, false, false},
                             JoinCase{"Colour1x1BuiltHeader", 3, 1, 1, 60, 40, 8, false, false, false},
                             JoinCase{"GrayBuiltHeaderShortLastStrip", 1, 1, 1, 100, 40, 16, false, false, false},
                             JoinCase{"GrayBuiltHeaderLaterStripsComplete", 1, 1, 1, 100, 48, 16, false, false, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// A DRI segment with interval 0 means no restarts. When such a header is kept, the writer has to
// put the real interval into it, or a decoder would not expect the restart markers between the
// strips.
TEST(JfifJoin, KeptDriOfZeroIsSetToOneStripsMcus)
{
    const Image page = TestPage(64, 48, 1);
    JfifWriter writer;
    writer.jfif.iRestartInterval = 1;
    Image expected{64, 0, 1, {}};
    for (int y = 0; y < 48; y += 16) {
        Bytes jpeg = Encode(Rows(page, y, 16));
        Image strip;
        ASSERT_TRUE(Decode(jpeg, &strip));
        expected.height += strip.height;
        expected.pixels.insert(expected.pixels.end(), strip.pixels.begin(), strip.pixels.end());
        // The empty interval is inserted after the strip was decoded for the expected pixels, so
        // it affects only what the writer receives.
        if (y == 0) jpeg = InsertSegmentBefore(jpeg, 0xC0, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00});
        ASSERT_EQ(writer.Append(y == 0 ? jpeg : EntropyData(jpeg, true)), 1);
    }
    writer.jfif.iHeight = 48;
    ASSERT_EQ(writer.Finish(), 1);
    const Bytes joined = writer.Stream();
    long dri = FindSegment(joined, 0xDD);
    ASSERT_GT(dri, 0);
    // The interval follows the two marker bytes and two length bytes, hence the offset of 4.
    EXPECT_EQ(ReadBE16(joined.data() + dri + 4), 16) << "8 x 2 MCUs per strip";
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xDD), 1);
    Image got;
    std::string error;
    ASSERT_TRUE(Decode(joined, &got, &error)) << error;
    EXPECT_TRUE(got.pixels == expected.pixels);
}

// The restart interval stays 0, so the scans are joined without markers. The test compares
// structure and bytes and does not decode the page, because DC prediction would run on from the
// first strip into the second.
TEST(JfifJoin, TwoCompleteStripsWithoutRestartShareOneHeader)
{
    const Image page = TestPage(64, 128, 1);
    const Bytes first = Encode(Rows(page, 0, 64));
    const Bytes second = Encode(Rows(page, 64, 64));
    JfifWriter writer;
    ASSERT_EQ(writer.Append(first), 1);
    ASSERT_EQ(writer.Append(second), 1);
    writer.jfif.iHeight = 128;
    ASSERT_EQ(writer.Finish(), 1);

    const Bytes joined = writer.Stream();
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xD8), 1);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xC0), 1);
    EXPECT_EQ(CountMarker(joined.data(), joined.size(), 0xD9), 1);
    long sof = FindSegment(joined, 0xC0);
    ASSERT_GT(sof, 0);
    // The frame header holds marker (2 bytes), length (2) and precision (1) before the height,
    // hence the offset of 5. It must show the page's 128 lines, not the strip's 64.
    EXPECT_EQ(ReadBE16(joined.data() + sof + 5), 128);
    // The second strip's scan data follows the first strip's at once.
    Bytes scans = EntropyData(first, false);
    const Bytes tail = EntropyData(second, true);
    scans.insert(scans.end(), tail.begin(), tail.end());
    ASSERT_GE(joined.size(), scans.size());
    // The expected scans end with the second strip's EOI, so comparing them with the tail of the
    // stream also shows that nothing was put between the strips or after them.
    EXPECT_TRUE(std::equal(scans.begin(), scans.end(), joined.end() - static_cast<long>(scans.size())));
}
// A kept header piece that happens to end in the bytes FF D9 (here the last
// two entries of a quantisation table, 255 and 217) is header, not the end
// of an earlier strip.
TEST(JfifJoin, KeptHeaderBytesThatLookLikeEoiStayWhole)
{
    unsigned luminance[64];
    for (unsigned i = 0; i < 64; ++i) luminance[i] = 16 + i;
    // Entries 62 and 63 are the last two in zigzag order as well as in row order, so the table
    // segment really ends in FF D9.
    luminance[62] = 255;
    luminance[63] = 217;
    EncodeOptions options;
    options.luminance = luminance;
    const Bytes plain = Encode(TestPage(64, 32, 1), options);
    // The writer drops a strip's comment segments, so placing one right after the table ends the
    // kept piece exactly at those two bytes.
    const Bytes strip = InsertSegmentBefore(plain, 0xC0, CommentSegment("device note"));
    Image expected;
    ASSERT_TRUE(Decode(plain, &expected));

    JfifWriter writer;
    ASSERT_EQ(writer.Append(strip), 1);
    ASSERT_EQ(writer.Finish(), 1);
    Image got;
    std::string error;
    ASSERT_TRUE(Decode(writer.Stream(), &got, &error)) << error;
    EXPECT_TRUE(got.pixels == expected.pixels);
}
