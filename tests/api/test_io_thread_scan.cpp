// Real scans through the exported functions, the driver's IO thread
// reading the simulated scanner's pages.
#include <gtest/gtest.h>

#include "tests/api/scan_fixture.h"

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
        const SheetSide side = i % 2 == 0 ? SheetSide::Front : SheetSide::Rear;
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), 100u * 100u) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(i / 2 + 1, side)) << i;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, DuplexScan, KQ_FRONTS_AND(kDuplexModes), FrontName());

}  // namespace
