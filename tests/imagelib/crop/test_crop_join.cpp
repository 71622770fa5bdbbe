// JPEG strips joined in the chunks of a crop slot decode, with libjpeg-turbo
// as the reference decoder, to exactly the strips decoded one by one: gray
// and colour of each sampling, strip heights inside and outside MCU rows, a
// last short strip, pages of 1, 2 and 600 strips, strips of both engines.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>

#include "imagelib/crop/JPGStripSegments.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

struct JoinCase {
    const char *name;
    int width, components, lumaH, lumaV;
    std::vector<int> heights;
    int chunks;  // chunks the page is held in
};

void PrintTo(const JoinCase &c, std::ostream *os) { *os << c.name; }

std::vector<int> Repeat(int count, int height) { return std::vector<int>(static_cast<size_t>(count), height); }

const JoinCase kCases[] = {
    {"Gray", 100, 1, 1, 1, {128, 128, 128}, 1},
    {"Colour444LastShort", 96, 3, 1, 1, {128, 128, 128, 50}, 1},
    {"Colour422", 90, 3, 2, 1, {64, 64, 64}, 1},
    {"Colour420LastShort", 70, 3, 2, 2, {128, 128, 40}, 1},
    // A strip that ends inside an MCU row can only end its stream.
    {"Colour420OutsideRows", 64, 3, 2, 2, {40, 40, 40}, 3},
    {"Colour444OutsideRows", 64, 3, 1, 1, {100, 100, 100}, 3},
    {"GrayOneStrip", 50, 1, 1, 1, {77}, 1},
    {"GrayTwoStrips", 50, 1, 1, 1, {64, 64}, 1},
    // 584 strips fill one chunk's 65408 lines; the rest start a second.
    {"Gray600Strips", 16, 1, 1, 1, Repeat(600, 112), 2},
};

using JoinParam = std::tuple<JoinCase, StripEngine>;

std::string Name(const ::testing::TestParamInfo<JoinParam> &info)
{
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == StripEngine::LibJpegTurbo ? "_LibJpegTurboStrips" : "_OwnCodecStrips");
}

class JoinedStreams : public ::testing::TestWithParam<JoinParam> {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

TEST_P(JoinedStreams, DecodeToTheStripsDecodedOneByOne)
{
    const JoinCase &c = std::get<0>(GetParam());
    StripSpec spec;
    spec.width = c.width;
    spec.components = c.components;
    spec.lumaH = c.lumaH;
    spec.lumaV = c.lumaV;
    spec.engine = std::get<1>(GetParam());
    const int lines = std::accumulate(c.heights.begin(), c.heights.end(), 0);
    const Bytes pixels = MakeTestImage(c.width, lines, c.components, 7);
    const std::vector<Bytes> strips = EncodeStrips(pixels, c.heights, spec);
    const bool rgb = c.components == 3;
    const Bytes expected = DecodeEach(strips, rgb);
    ASSERT_EQ(expected.size(), pixels.size());

    CropPage page;
    ASSERT_EQ(page.assigned.message, 0);
    for (const Bytes &strip : strips) {
        CropCall call = page.AddJpeg(strip);
        ASSERT_EQ(call.message, 0);
        ASSERT_EQ(call.status, 0);
    }
    EXPECT_EQ(page.ChunkCount(), c.chunks);
    EXPECT_EQ(page.Slot().nImageHeight, lines);
    CropCall last;
    const std::vector<Bytes> out = page.Fetch(true, &last);
    EXPECT_EQ(last.message, 0);
    EXPECT_EQ(last.status, 0);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.chunks));
    const Bytes joined = DecodeEach(out, rgb);
    ASSERT_EQ(joined.size(), expected.size()) << "a joined stream did not decode cleanly";
    EXPECT_TRUE(joined == expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, JoinedStreams,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(StripEngine::LibJpegTurbo, StripEngine::OwnCodec)),
                         Name);

}  // namespace
