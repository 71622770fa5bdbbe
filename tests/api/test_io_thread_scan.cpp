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

}  // namespace
