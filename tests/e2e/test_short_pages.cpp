// Sheets shorter than the page the application asked for: the page still
// arrives whole, its image as the device rendered it and the rest in the
// padding colour, pixel by pixel in the page's grid, whatever the block
// size cuts (blocks that hold no whole number of pixels).
#include <gtest/gtest.h>

#include "tests/e2e/scan_fixture.h"

namespace {

struct ShortPageCase {
    const char *name;
    ScanKind kind;
    uint8_t bBits;  // 0: the kind's usual depth
    Transfer transfer;
    unsigned long block;  // 0: the whole page in one call
};

// Raw pages only: a fixed-size page the device sends as JPEG needs a
// thread plan (decode, then process) that the driver does not have yet.
const ShortPageCase kCases[] = {
    {"ColourRawBlocks", ScanKind::Color, 0, Transfer::RawByProfile, 16384},
    {"ColourRawOddBlocks", ScanKind::Color, 0, Transfer::RawByConfig, 10000},
    {"ColourRawWhole", ScanKind::Color, 0, Transfer::RawByProfile, 0},
    {"Gray16RawBlocks", ScanKind::Gray, 16, Transfer::RawByProfile, 16383},
    {"Colour48RawBlocks", ScanKind::Color, 48, Transfer::RawByProfile, 16384},
    {"Colour48RawWhole", ScanKind::Color, 48, Transfer::RawByConfig, 0},
};

void PrintTo(const ShortPageCase &c, std::ostream *os) { *os << c.name; }

class ShortPageTest : public ScanTest, public ::testing::WithParamInterface<ShortPageCase> {};

// The page's pixel size in bytes and its padding pixel as the page's first
// padding pixel shows it: every padding pixel of the page must be that one.
struct PaddingPixel {
    uint32_t size;
    std::vector<uint8_t> bytes;
};

TEST_P(ShortPageTest, IsPaddedToItsLengthInItsPixelGrid)
{
    const ShortPageCase &c = GetParam();
    StartScanner({c.transfer, 0, 0});
    // The second sheet is 40 lines short of the 400-line page.
    pages->LoadSheets({kqsim::PaperSheet{}, kqsim::PaperSheet{true, false, 360}, kqsim::PaperSheet{}});
    PageRequest request;
    request.kind = c.kind;
    request.bBitsPerPixel = c.bBits;
    request.blFixedSize = true;
    SetRequest(request);
    const SCANPARAMETER_UNION p = MakeRequest(request);
    const uint64_t pageBytes = uint64_t{p.BytesPerLine} * p.LineNum;

    std::vector<ScannedPage> got = ScanJob(c.block);
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t n = 1; n <= 3; ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_EQ(page.data.size(), pageBytes);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_TRUE(page.calls.back().Has(KQ_ERR_END_OF_PAGE));
        if (c.block != 0) {
            for (size_t i = 0; i + 1 < page.calls.size(); ++i) {
                EXPECT_EQ(page.calls[i].dwSize, c.block) << "call " << i;
            }
        }
    }

    // The short page: its image, then padding.
    const ScannedPage &page = got[1];
    std::optional<kqsim::SideImage> side = Reference(2);
    ASSERT_TRUE(side.has_value());
    const uint64_t imageBytes = side->bytes.size();
    ASSERT_EQ(imageBytes, uint64_t{p.BytesPerLine} * 360) << "the sheet's lines";
    ScannedPage head = page;
    head.data.resize(imageBytes);
    ExpectSameAsRendered(head, *side, 2);

    const uint32_t pixel = p.BitsPerPixel >= 16 ? p.BitsPerPixel / 8 : 1;
    const std::vector<uint8_t> first(page.data.begin() + static_cast<long>(imageBytes),
                                     page.data.begin() + static_cast<long>(imageBytes + pixel));
    if (p.BitsPerPixel == 16 || p.BitsPerPixel == 48) {
        for (uint32_t i = 1; i < pixel; i += 2) {
            EXPECT_EQ(first[i], 0) << "a 16-bit sample's high byte";
        }
    }
    if (c.kind == ScanKind::Color && p.BitsPerPixel == 24) {
        // Colour pages pad with the backing plate's colour.
        const kqsim::BackingPlate plate = pages->Settings().plate;
        const uint32_t step = pixel / 3;
        for (uint32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(first[ch * step], plate.front[ch]) << "channel " << ch;
    }
    for (uint64_t at = imageBytes; at < pageBytes; ++at)
        ASSERT_EQ(page.data[at], first[(at - imageBytes) % pixel]) << "page byte " << at << " of " << pageBytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortPageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShortPageCase> &i) { return std::string(i.param.name); });

}  // namespace
