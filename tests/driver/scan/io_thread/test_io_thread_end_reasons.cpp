// Why the IO thread ended a job, as its log tells.
#include <gtest/gtest.h>

#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

class EndReasonTest : public ScanApiTest {};

constexpr uint32_t kMultiFeedStops = 0x20;  // ExtParam0: a multi-feed is an error

// An end of page with a multi-feed, as an error: the job ends for the
// multi-feed, which the failed read that comes with it does not hide.
TEST_P(EndReasonTest, EndOfPageMultiFeedStopsForTheMultiFeed)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.ExtParam0 = kMultiFeedStops;
    OpenScanner(CapableDevice(), request);
    Pages().LoadBatch(3);
    Pages().AddFault({FaultTrigger::AtPageEnd(2, SheetSide::Front), FaultAction::Report(EndOfPageMultiFeed(0))});
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].lStop, KQ_ERR_MULTIFEED);
    EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=Stop for Multi feed"));
    EXPECT_FALSE(LogHas("Reason=Have Error (After Release)"));
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, EndReasonTest, KQ_FRONTS, FrontName());

}  // namespace
