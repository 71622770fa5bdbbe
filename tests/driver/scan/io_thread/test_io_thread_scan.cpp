// Real scans through the exported functions, the driver's IO thread
// reading the simulated scanner's pages: simplex and every duplex mode it
// reads itself, each mode and read size, the device blocks of the window,
// end-of-scan marks and ends of file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

class IOThreadScanTest : public ScanApiTest {};

TEST_P(IOThreadScanTest, SimplexBatchDeliversWhatTheDeviceRendered)
{
    OpenScanner(CapableDevice(), SmallRequest());
    Pages().LoadBatch(3);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), 100u * 100u) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(i + 1, SheetSide::Front)) << i;
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, IOThreadScanTest, KQ_FRONTS, FrontName());

// Two-sided scans in each duplex transfer mode the IO thread reads without
// a de-duplex thread: every sheet gives its front page, then its rear page.
struct DuplexCase {
    const char *name;
    uint8_t mode;
};

const DuplexCase kDuplexModes[] = {
    {"TwoBuffers", 0}, {"PageStepRelease", 4}, {"PageStep", 5}, {"EndOfFile", 6}, {"Trelix", 7},
};

void PrintTo(const DuplexCase &c, std::ostream *os) { *os << c.name; }

class DuplexScan : public ScanCaseTest<DuplexCase> {};

TEST_P(DuplexScan, EverySheetGivesItsFrontThenItsRear)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = TheCase().mode;
    PageSourceSettings settings;
    settings.bDuplexTransferMode = TheCase().mode;
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMethod = 4;
    OpenScanner(setup, request, settings);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const SheetPage at = PageOfBatch(i, true);
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), 100u * 100u) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(at.dwSheet, at.side)) << i;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, DuplexScan, KQ_FRONTS_AND(kDuplexModes), FrontName());

// After an end-of-scan mark the next sheet is scanned without a media
// check in between.
TEST_P(IOThreadScanTest, EosMarkLetsTheNextSheetStartWithoutAMediaCheck)
{
    OpenScanner(CapableDevice(), SmallRequest());
    Pages().LoadBatch(2);
    Pages().AddFault({FaultTrigger::AtPageEnd(1, SheetSide::Front), FaultAction::Report(EndOfScanMark(0))});
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].bytes, Rendered(2, SheetSide::Front));
    // The job start's check, and the one after the last sheet only.
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "media 0 5"), 2);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// Gray, colour and line art, read in blocks and whole pages, simplex and
// two-sided (two-buffer mode): every page is what the device rendered.
struct ModeCase {
    const char *name;
    uint32_t dwScanMode;
    uint8_t bBitsPerPixel;
    uint32_t dwPixels;
    uint16_t wMethod;
    unsigned long dwBlock;
};

const ModeCase kModeCases[] = {
    {"GrayBlocks", 2, 8, 100, 1, 700},           {"ColourWhole", 4, 24, 100, 1, 0},
    {"ColourBlocksDuplex", 4, 24, 100, 4, 4096}, {"LineArtWhole", 0, 1, 104, 1, 0},
    {"LineArtBlocksDuplex", 0, 1, 104, 4, 100},
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class ModeScan : public ScanCaseTest<ModeCase> {};

TEST_P(ModeScan, PagesAreWhatTheDeviceRendered)
{
    const ModeCase &c = TheCase();
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMode = c.dwScanMode;
    request.BitsPerPixel = c.bBitsPerPixel;
    request.PixelNum = c.dwPixels;
    request.Width = c.dwPixels * 3;
    request.BytesPerLine = (c.dwPixels * c.bBitsPerPixel + 7) / 8;
    request.ScanMethod = c.wMethod;
    OpenScanner(CapableDevice(), request);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch(c.dwBlock);
    const bool twoSided = c.wMethod == 4;
    ASSERT_EQ(pages.size(), twoSided ? 4u : 2u);
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const SheetPage at = PageOfBatch(i, twoSided);
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), uint64_t{request.BytesPerLine} * request.LineNum) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(at.dwSheet, at.side)) << i;
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
        if (c.dwBlock != 0) {
            for (size_t k = 0; k + 1 < pages[i].calls.size(); ++k)
                EXPECT_EQ(pages[i].calls[k].dwSize, c.dwBlock) << i << " call " << k;
        }
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeScan, KQ_FRONTS_AND(kModeCases), FrontName());

// A device whose inquiry byte 91 offers both tune lengths gets them before
// the first page and again with every later window: the lengths without
// bit 15, and flags for what those bits said.
TEST_P(IOThreadScanTest, TuneLengthBlocksGoOutWithTheWindow)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[91] = 0x03;
    SCANPARAMETER_UNION request = SmallRequest();
    request.TuneScanLengthBottom = 0x8012;  // bit 15: the first flag
    request.TuneScanLengthRight = 0x0034;   // bit 15 differs: the second flag
    request.TuneScanLengthTop = 0x0056;
    request.TuneScanLengthLeft = 0x0078;
    OpenScanner(setup, request);
    Pages().LoadBatch(2);
    ASSERT_EQ(ScanBatch().size(), 2u);
    EXPECT_EQ(LastSent(0x95), (std::vector<uint8_t>{0, 0, 1, 10, 0, 3, 0x00, 0x12, 0x00, 0x34}));
    EXPECT_EQ(LastSent(0x96), (std::vector<uint8_t>{0, 0, 1, 10, 0, 0, 0x00, 0x56, 0x00, 0x78}));
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "send 95 10"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "send 96 10"), 2);
}

// An end of file in the middle of a one-sided sheet splits it into two
// pages: the part before it (ending with -2038), then the rest; the next
// sheet follows as it is. In whole pages and in blocks.
TEST_P(IOThreadScanTest, EndOfFileSplitsTheSheetIntoTwoPages)
{
    for (unsigned long block : {0ul, 1000ul}) {
        SCOPED_TRACE(block);
        if (Item() == nullptr) OpenScanner(CapableDevice(), SmallRequest());
        Pages().LoadBatch(2);
        Pages().AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 4000), FaultAction::Report(EndOfFile(0))});
        std::vector<DeliveredPage> pages = ScanBatch(block);
        ASSERT_EQ(pages.size(), 3u);
        const std::vector<uint8_t> first = Rendered(1, SheetSide::Front);
        ASSERT_EQ(first.size(), 10000u);
        EXPECT_EQ(pages[0].bytes, std::vector<uint8_t>(first.begin(), first.begin() + 4000));
        EXPECT_EQ(pages[0].LastCodes(), std::vector<long>{KQ_ERR_END_OF_FILE});
        EXPECT_EQ(pages[1].bytes, std::vector<uint8_t>(first.begin() + 4000, first.end()));
        EXPECT_EQ(pages[1].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE});
        EXPECT_EQ(pages[2].bytes, Rendered(2, SheetSide::Front));
        for (const DeliveredPage &p : pages) EXPECT_EQ(p.lStop, 0);
        EXPECT_TRUE(JobGoneAndUnitReleased());
    }
}

}  // namespace
