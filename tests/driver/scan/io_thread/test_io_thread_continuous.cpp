// Continuous scans (the device's continuous bit without page mode) through
// the exported functions: the IO thread reads the sheets as one stream of
// pages in a single read loop, the read side splits it at the page marks,
// and each KQStartScan/KQStopScan pair takes one page. The job ends by
// itself when the feeder runs empty or at its page count; a fault or a
// KQStopJob in the middle of the batch drains the pipeline.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

constexpr uint16_t kContinuous = 0x4;
constexpr uint32_t kLines = 130;  // pages that do not end on a transfer block

SCANPARAMETER_UNION ContinuousRequest()
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = kContinuous;
    request.LineNum = kLines;
    request.Length = kLines * 3;
    return request;
}

// The device sends the sheets as a stream: the block in which a sheet
// ends carries the first bytes of the next one.
PageSourceSettings StreamOfSheets()
{
    PageSourceSettings settings;
    settings.blNextPageInSameBlock = true;
    return settings;
}

struct StreamCase {
    const char *name;
    unsigned long dwBlock;  // 0: whole pages
    uint32_t dwSheets;
    uint32_t dwJobPages;  // 0: to the end of the feeder
};

const StreamCase kStreamCases[] = {
    {"WholePages", 0, 3, 0},
    {"Blocks", 700, 3, 0},
    // Blocks that end exactly with each page: the page's mark is still in
    // the stream when its last block has been delivered.
    {"BlocksEndingWithThePage", 1300, 4, 0},
    // The job's page count ends it with sheets left in the feeder.
    {"JobPagesWholePages", 0, 4, 2},
    {"JobPagesBlocks", 1300, 4, 3},
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class ContinuousStream : public ScanCaseTest<StreamCase> {};

TEST_P(ContinuousStream, EveryPageIsWhatTheDeviceRenderedAndTheJobEndsByItself)
{
    const StreamCase &c = TheCase();
    SCANPARAMETER_UNION request = ContinuousRequest();
    request.JobPages = c.dwJobPages;
    OpenScanner(CapableDevice(), request, StreamOfSheets());
    Pages().LoadBatch(c.dwSheets);
    std::vector<DeliveredPage> pages = ScanBatch(c.dwBlock, c.dwSheets + 2);
    const uint32_t expected = c.dwJobPages != 0 ? c.dwJobPages : c.dwSheets;
    ASSERT_EQ(pages.size(), expected);
    for (uint32_t i = 0; i < expected; ++i) {
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), uint64_t{100} * kLines) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(i + 1, SheetSide::Front)) << i;
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
        if (c.dwBlock != 0) {
            for (size_t k = 0; k + 1 < pages[i].calls.size(); ++k) {
                EXPECT_EQ(pages[i].calls[k].dwSize, c.dwBlock) << i << " call " << k;
            }
        }
    }
    EXPECT_EQ(Item()->blJobRunning, 0u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
    EXPECT_TRUE(LogHas(c.dwJobPages != 0 ? "IOTHREAD: Do End Job , Reason=till max scan count"
                                         : "IOTHREAD: Do End Job , Reason=Continuous scan end job"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuousStream, KQ_FRONTS_AND(kStreamCases), FrontName());

}  // namespace

namespace {

// A continuous batch stopped in its middle, or failed by a jam on its
// second sheet, drains the pipeline: the IO thread leaves its single read
// loop although the stream's byte count never runs down.
class ContinuousStop : public ScanApiTest {
protected:
    // `stream`: the sheets come as one stream (a sheet's last block carries
    // the next one's first bytes); else each sheet ends its own block.
    void StartStream(uint32_t sheets, bool stream = true)
    {
        OpenScanner(CapableDevice(), ContinuousRequest(), stream ? StreamOfSheets() : PageSourceSettings{});
        Pages().LoadBatch(sheets);
    }
};

TEST_P(ContinuousStop, JamOnTheSecondSheetFailsItsPageAndEndsTheJob)
{
    StartStream(4, false);
    Pages().AddFault({FaultTrigger::OnPage(2, SheetSide::Front, 5000), FaultAction::Report(PaperJam())});
    std::vector<DeliveredPage> pages = ScanBatch(700, 6);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lStop, 0);
    EXPECT_EQ(pages[1].lStop, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(Item()->blJobRunning, 0u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, ContinuousStop, KQ_FRONTS, FrontName());

// KQStopJob while the device holds the third sheet of six: the stop ends the
// stream's read loop at the sheet's mark (at once with feature 61), so no
// further sheet is fed, and the job ends with the cancel status.
struct StopCase {
    const char *name;
    const Device_Features *features;
    uint32_t dwSheetsDone;  // sheets read to their end when the job is over
};

const Device_Features kNoFeatures[] = {0};
const Device_Features kCancelAtOnce[] = {61, 0};

const StopCase kStopCases[] = {
    {"ToTheSheetsMark", kNoFeatures, 3},
    {"AtOnce", kCancelAtOnce, 2},
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class ContinuousStopJob : public ScanCaseTest<StopCase> {};

TEST_P(ContinuousStopJob, FeedsNoFurtherSheetAndEndsWithTheCancelStatus)
{
    constexpr uint32_t kHeld = 3;
    OpenScanner(CapableDevice(), ContinuousRequest(), {}, TheCase().features);
    Pages().LoadBatch(6);
    Pages().AddFault({FaultTrigger::OnPage(kHeld, SheetSide::Front, 5000), FaultAction::Pause(1500)});
    DeliveredPage first = ScanPage(700);
    ASSERT_EQ(first.lStop, 0);
    EXPECT_EQ(first.bytes, Rendered(1, SheetSide::Front));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Pages().SheetsFed() < kHeld && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Pages().SheetsFed(), kHeld);
    EXPECT_EQ(KQStopJob(0, &handle), KQ_ERR_READ_ABORT);
    EXPECT_EQ(Pages().SheetsFed(), kHeld) << "sheets fed after the stop";
    EXPECT_EQ(Pages().SheetsDone(), TheCase().dwSheetsDone);
    EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    EXPECT_EQ(Item()->blJobRunning, 0u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuousStopJob, KQ_FRONTS_AND(kStopCases), FrontName());

}  // namespace
