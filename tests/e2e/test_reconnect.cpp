// A connection that drops at any stage of a job (the companion service's
// connection ends, or the USB device leaves the bus and comes back): the job
// fails with the transport's code and leaves no thread; closing the device's
// use and opening it again connects anew, and the next job scans.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/scan_fixture.h"

namespace {

constexpr unsigned long kBlockBytes = 16384;

struct DropCase {
    const char *name;
    kqsim::FaultTrigger when;
    uint32_t dwSkip;    // commands of the trigger that pass first
    uint32_t dwSheets;  // in the feeder
    // The results of the job's first two pages: KQStartScan, then
    // KQStopScan when the page started.
    long lFirstStart, lFirstStop;
    long lSecondStart, lSecondStop;
    // The first page ended the job without a failure, so the second is a new
    // job whose start opens the device again: over the service that works at
    // once, while a USB device stays away until it is plugged in again.
    bool blSecondIsNewJob = false;
};

using kqsim::FaultTrigger;
using kqsim::SheetSide;

const DropCase kDropCases[] = {
    // The job start's window: the first KQStartScan fails.
    {"AtTheJobStartsWindow", FaultTrigger::OnCommand(kOpSetWindow), 0, 4, KQ_ERR_SYSTEM, 0, 0, 0},
    // The first image read of the job.
    {"AtTheFirstRead", FaultTrigger::OnPage(1, SheetSide::Front, 0), 0, 4, 0, KQ_ERR_SYSTEM, 0, 0},
    // Blocks of the second page have reached the application.
    {"MidPage", FaultTrigger::OnPage(2, SheetSide::Front, 1000000), 0, 4, 0, 0, 0, KQ_ERR_SYSTEM},
    // The release of the unit after the first sheet.
    {"AtTheRelease", FaultTrigger::OnReleaseAfter(1, SheetSide::Front), 0, 4, 0, KQ_ERR_SYSTEM, 0, 0},
    // The paper check after the first sheet: the failed check leaves the
    // paper bit clear, so the job ends after its first page as at an empty
    // feeder, and the next job's start connects again.
    {"AtTheMediaCheck", FaultTrigger::OnMediaCheckAfter(1, SheetSide::Front), 0, 4, 0, 0, 0, 0, true},
    // The job end's release of the unit after the only sheet (the first
    // release is the sheet's own): the page is whole and the job over.
    {"AtTheJobsEnd", FaultTrigger::OnCommand(kOpReleaseUnit), 1, 1, 0, 0, 0, 0},
};

void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }

class ReconnectTest : public ScanTest, public ::testing::WithParamInterface<std::tuple<std::string, DropCase>> {
protected:
    const DropCase &TheCase() const { return std::get<1>(GetParam()); }
    // Raw pages of 2 MB: a page travels in several reads.
    PageRequest Request() const
    {
        PageRequest r;
        r.dwPixels = 1280;
        r.dwLines = 1600;
        return r;
    }
    uint64_t PageBytes() const { return uint64_t{MakeRequest(Request()).BytesPerLine} * Request().dwLines; }
    // One page: KQStartScan's result, and KQStopScan's when it started.
    std::pair<long, long> TryPage()
    {
        ScannedPage page;
        long start = 0;
        const bool ended = ScanPage(kBlockBytes, &page, &start);
        if (start != 0) return {start, 0};
        EXPECT_TRUE(ended);
        return {0, page.lStopResult};
    }
};

TEST_P(ReconnectTest, TheDeviceIsOpenedAgainAndScans)
{
    const DropCase &c = TheCase();
    UseFront(std::get<0>(GetParam()));
    FeederSetup feeder;
    feeder.transfer = Transfer::RawByConfig;
    feeder.dwSheets = c.dwSheets;
    StartScanner(feeder);
    SetRequest(Request());
    const size_t baseline = DriverThreadCount();
    kqsim::Fault drop;
    drop.when = c.when;
    drop.what = kqsim::FaultAction::Of(kqsim::FaultKind::DropConnection);
    drop.dwSkip = c.dwSkip;
    if (c.when.IsPageTrigger())
        pages->AddFault(drop);
    else
        scanner->Model().AddFault(drop);

    const std::pair<long, long> first = TryPage();
    EXPECT_EQ(first.first, c.lFirstStart);
    EXPECT_EQ(first.second, c.lFirstStop);
    if (first.first == 0 && first.second == 0 && pages->SheetsLeft() != 0) {
        const bool away = c.blSecondIsNewJob && std::get<0>(GetParam()) == "Umockdev";
        const std::pair<long, long> second = TryPage();
        EXPECT_EQ(second.first, away ? long{KQ_ERR_NO_SCANNER} : c.lSecondStart);
        EXPECT_EQ(second.second, c.lSecondStop);
    }
    KQStopJob(0, &handle);
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(DriverThreadCount(), baseline) << "a pipeline thread outlived the job";

    // A USB device that left the bus is plugged in again; the service
    // takes the next connection.
    ReplugDevice();
    // The application closes its use of the device and opens it again.
    EXPECT_EQ(KQTerminateDevice(0, &handle), 0);
    unsigned int reopened = 0;
    ASSERT_EQ(KQInitializeDevice(0, nullptr, &reopened), 0) << "no new connection was made";
    EXPECT_EQ(reopened, handle);
    if (pages->SheetsLeft() == 0) pages->LoadBatch(1);
    SetRequest(Request());
    ScannedPage page;
    long start = 0;
    ASSERT_TRUE(ScanPage(kBlockBytes, &page, &start)) << "the device does not scan after the reconnect: " << start;
    EXPECT_EQ(page.lStopResult, 0);
    EXPECT_EQ(page.data.size(), PageBytes());
    EXPECT_TRUE(page.calls.back().Has(KQ_ERR_END_OF_PAGE));
}

// The USB front where this build has it (not under ThreadSanitizer).
std::vector<std::string> ReconnectingFronts()
{
    std::vector<std::string> out;
    for (const FrontChoice &front : DeviceFronts())
        if (std::string(front.name) != "InProcess") out.push_back(front.name);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Stages, ReconnectTest,
                         ::testing::Combine(::testing::ValuesIn(ReconnectingFronts()), ::testing::ValuesIn(kDropCases)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, DropCase>> &i) {
                             return std::get<0>(i.param) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
