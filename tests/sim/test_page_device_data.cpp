// What the page source answers besides the pages: the backing plate in the
// geometry the driver asks for, in every duplex transfer mode, and the JPEG
// quantisation tables the device codes with. Also the stream of pages
// without gaps of a continuous scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>

#include "driver/core/jpeg_tables.h"
#include "driver/image/KQJFIFWriter.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/ScanMode.h"
#include "sim/pages/line_packer.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

namespace {

// Gray of the default plate colours, and of their shaded edges (48 darker).
const uint8_t kFrontGray = GrayOf(BackingPlate{}.front);
const uint8_t kRearGray = GrayOf(BackingPlate{}.rear);

// 400 pixels x 2 lines of 8-bit gray.
constexpr uint32_t kPlateWidth = 400;
constexpr uint32_t kPlateSide = kPlateWidth * 2;

// The average of the middle half of the first line, as the padding values
// are taken from the plate.
unsigned MiddleAverage(const uint8_t *line, uint32_t width)
{
    unsigned sum = std::accumulate(line + width / 4, line + width - width / 4, 0u);
    return sum / (width / 2);
}

struct PlateCase {
    const char *name;
    uint8_t duplexMode;
    bool bothInOneRead;
    friend void PrintTo(const PlateCase &c, std::ostream *os) { *os << c.name; }
};

const PlateCase kPlateCases[] = {
    {"TwoBuffers", 0, false}, {"PageStepRelease", 4, false}, {"EndOfFile", 6, false}, {"Trelix", 7, false},
    {"Joined2", 2, true},     {"Joined3", 3, true},          {"PageStep", 5, true},
};

}  // namespace

class BackingPlateTest : public PageSourceTest, public ::testing::WithParamInterface<PlateCase> {
protected:
    std::vector<uint8_t> ReadPlate(uint32_t length)
    {
        std::vector<uint8_t> plate(length);
        EXPECT_TRUE(io->Read(plate.data(), length, kDataBackingPlate));
        return plate;
    }
    void ExpectPlate(const uint8_t *side, uint8_t gray)
    {
        EXPECT_EQ(MiddleAverage(side, kPlateWidth), gray);
        EXPECT_LT(side[0], gray) << "shaded edge";
        EXPECT_LT(side[kPlateWidth - 1], gray);
        EXPECT_EQ(side[kPlateWidth / 8], gray);
        EXPECT_TRUE(std::equal(side, side + kPlateWidth, side + kPlateWidth)) << "both lines alike";
    }
};

TEST_P(BackingPlateTest, DuplexModesCarryFrontAndRearPlatesAsTheirReadsExpect)
{
    const PlateCase &c = GetParam();
    PageSourceSettings settings;
    settings.bDuplexTransferMode = c.duplexMode;
    pages.SetSettings(settings);
    SCANPARAMETER_UNION p = ScanParams(scanmode::kGray, 8, 200, 4);
    p.byBackgroundLines = 2;
    SetWindow(p);
    if (c.bothInOneRead) {
        std::vector<uint8_t> both = ReadPlate(2 * kPlateSide);
        ExpectPlate(both.data(), kFrontGray);
        ExpectPlate(both.data() + kPlateSide, kRearGray);
    } else {
        ExpectPlate(ReadPlate(kPlateSide).data(), kFrontGray);
        ExpectPlate(ReadPlate(kPlateSide).data(), kRearGray);
        // A new window starts again with the front.
        SetWindow(p);
        ExpectPlate(ReadPlate(kPlateSide).data(), kFrontGray);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BackingPlateTest, ::testing::ValuesIn(kPlateCases), CaseName());

TEST_F(PageSourceTest, BackingPlateFollowsTheWindowsFormatAndSide)
{
    SCANPARAMETER_UNION p = ScanParams(scanmode::kColor, 24, 200);
    p.byBackgroundLines = 3;
    SetWindow(p);
    std::vector<uint8_t> plate(100 * 3 * 3);
    ASSERT_TRUE(io->Read(plate.data(), static_cast<uint32_t>(plate.size()), kDataBackingPlate));
    const BackingPlate colours;
    for (uint32_t line = 0; line < 3; ++line)
        EXPECT_TRUE(std::equal(colours.front, colours.front + 3, &plate[line * 300 + 50 * 3])) << "line " << line;

    p.ScanMethod = 5;  // the rear only
    SetWindow(p);
    ASSERT_TRUE(io->Read(plate.data(), static_cast<uint32_t>(plate.size()), kDataBackingPlate));
    EXPECT_TRUE(std::equal(colours.rear, colours.rear + 3, &plate[50 * 3]));

    // The interleaved mode 1: both sides in one read, in chunks of the unit
    // (a line here) in turn.
    PageSourceSettings settings;
    settings.bDuplexTransferMode = 1;
    settings.wDeMuxUnit = 1;
    pages.SetSettings(settings);
    p.ScanMethod = 4;
    SetWindow(p);
    std::vector<uint8_t> both(2 * plate.size());
    ASSERT_TRUE(io->Read(both.data(), static_cast<uint32_t>(both.size()), kDataBackingPlate));
    for (uint32_t line = 0; line < 3; ++line) {
        EXPECT_TRUE(std::equal(colours.front, colours.front + 3, &both[2 * line * 300 + 50 * 3])) << "line " << line;
        EXPECT_TRUE(std::equal(colours.rear, colours.rear + 3, &both[(2 * line + 1) * 300 + 50 * 3]))
            << "line " << line;
    }
}

TEST_F(PageSourceTest, JpegTablesAreReadSentAndCodedWith)
{
    uint8_t block[kQuantBlockSize] = {};
    ASSERT_TRUE(io->Read(block, sizeof block, kDataJpegQuantTables));
    EXPECT_EQ(ReadBE16(block), 0x1234);
    EXPECT_EQ(block[2], 1);
    EXPECT_EQ(block[3], kQuantBlockSize);
    const QuantTables own = DefaultQuantTables();
    EXPECT_TRUE(std::equal(own.luminance, own.luminance + 64, block + 4));
    EXPECT_TRUE(std::equal(own.chrominance, own.chrominance + 64, block + 68));

    // The tables the job start computes, sent as it sends them.
    uint8_t sent[kQuantBlockSize] = {0, 0, 1, kQuantBlockSize};
    ASSERT_EQ(KQJFIFGetQuantTb(3, 3, 1, 200, 150, sent + 4, sent + 68), 1);
    ASSERT_TRUE(io->Send(sent, sizeof sent, kDataJpegQuantTables));
    ASSERT_TRUE(io->Read(block, sizeof block, kDataJpegQuantTables));
    EXPECT_TRUE(std::equal(sent + 2, sent + sizeof sent, block + 2));

    // A malformed block changes nothing.
    uint8_t zero[kQuantBlockSize] = {0, 0, 1, kQuantBlockSize};
    EXPECT_FALSE(io->Send(zero, sizeof zero, kDataJpegQuantTables));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    EXPECT_FALSE(io->Send(sent, 100, kDataJpegQuantTables));
    QuantTables now = pages.Tables();
    EXPECT_TRUE(std::equal(now.luminance, now.luminance + 64, sent + 4));

    // The next page is coded with them: its DQT holds the table in zigzag order.
    pages.LoadBatch(1);
    SetWindow(ScanParams(scanmode::kGrayJpeg, 8, 100));
    ASSERT_EQ(ReadToEnd(4096).code, KQ_ERR_END_OF_PAGE);
    std::vector<uint8_t> jpeg = ReferenceBytes(1, SheetSide::Front);
    const uint8_t dqt[2] = {0xFF, 0xDB};
    auto at = std::search(jpeg.begin(), jpeg.end(), dqt, dqt + 2);
    ASSERT_NE(at, jpeg.end());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(at[5 + i], sent[4 + kZigzagToNatural[i]]) << "zigzag " << i;
}

TEST_F(PageSourceTest, ContinuousStreamCarriesTheNextPageInTheRestOfTheBlock)
{
    PageSourceSettings settings;
    settings.blNextPageInSameBlock = true;
    pages.SetSettings(settings);
    pages.LoadBatch(2);
    SCANPARAMETER_UNION p = ScanParams(scanmode::kGray, 8, 100);  // 30000 bytes a page
    p.CtrlMode = 4;
    SetWindow(p);
    ASSERT_EQ(pages.Window()->feed, FeedMode::Continuous);

    SideRead first = ReadToEnd(7000);
    EXPECT_EQ(first.code, KQ_ERR_END_OF_PAGE);
    EXPECT_EQ(first.bytes, ReferenceBytes(1, SheetSide::Front));
    // The block that ended page 1 after 2000 bytes goes on with page 2.
    std::vector<uint8_t> second(first.last.begin() + 2000, first.last.end());
    SideRead rest = ReadToEnd(7000);
    EXPECT_EQ(rest.code, KQ_ERR_END_OF_PAGE);
    second.insert(second.end(), rest.bytes.begin(), rest.bytes.end());
    EXPECT_EQ(second, ReferenceBytes(2, SheetSide::Front));
    EXPECT_EQ(pages.SheetsDone(), 2u);
    EXPECT_THAT(std::vector<uint8_t>(rest.last.begin() + rest.last.size() - 1, rest.last.end()), ::testing::Each(0xA5))
        << "no sheet left: filler";
}
