// How a job ends: at its page limit, cancelled from the callback or by
// KQStopScan, stopped with KQStopJob at any point, or cut by a dropped
// connection. Each way leaves no pipeline thread behind and the scanner free
// for the next job.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/scan_fixture.h"

namespace {

constexpr unsigned long kBlockBytes = 16384;

class JobEndTest : public ScanTest {
protected:
    void StartGray(uint32_t sheets, uint32_t jobPages = 0, Transfer transfer = Transfer::DeviceJpeg)
    {
        FeederSetup feeder;
        feeder.dwSheets = sheets;
        feeder.transfer = transfer;
        StartScanner(feeder);
        request_.dwJobPages = jobPages;
        SetRequest(request_);
        baseline_ = ThreadCount();
    }
    // A callback slow enough that the page is still being read when the test
    // acts on it.
    void SlowConsumer()
    {
        collector.SetReply([](const CallbackCall &, size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        });
    }
    // The job is over, its threads are gone and the scanner scans the next
    // job's first page whole.
    void ExpectEndedAndFree()
    {
        EXPECT_FALSE(JobRunning());
        EXPECT_LE(ThreadCount(), baseline_) << "a pipeline thread outlived the job";
        collector.SetReply(nullptr);
        if (pages->SheetsLeft() == 0) pages->LoadBatch(1);
        SetRequest(request_);
        ScannedPage page;
        ASSERT_TRUE(ScanPage(kBlockBytes, &page)) << "the next job does not scan";
        EXPECT_EQ(page.lStopResult, 0);
        EXPECT_EQ(page.data.size(), uint64_t{MakeRequest(request_).BytesPerLine} * request_.dwLines);
        KQStopJob(0, &handle);
        EXPECT_LE(ThreadCount(), baseline_);
    }

    PageRequest request_;
    size_t baseline_ = 0;
};

TEST_F(JobEndTest, JobPagesEndsTheJobWithPaperLeft)
{
    StartGray(5, 2);
    std::vector<ScannedPage> got = ScanJob(kBlockBytes);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(pages->SheetsLeft(), 3u);
    ExpectEndedAndFree();
}

TEST_F(JobEndTest, EmptyFeederFailsTheFirstStartWithNoPaperAndReleasesTheUnit)
{
    StartGray(0);
    ScannedPage page;
    long start = 0;
    EXPECT_FALSE(ScanPage(kBlockBytes, &page, &start));
    EXPECT_EQ(start, KQ_ERR_NO_PAPER);
    EXPECT_TRUE(page.calls.empty());
    ExpectEndedAndFree();
}

TEST_F(JobEndTest, CallbackResultTwoCancelsTheJobAndDrainsIt)
{
    StartGray(4);
    ScannedPage first;
    ASSERT_TRUE(ScanPage(kBlockBytes, &first));
    EXPECT_EQ(first.lStopResult, 0);
    collector.SetReply([](const CallbackCall &, size_t index) { return index == 2 ? 2 : 0; });
    ScannedPage second;
    ASSERT_TRUE(ScanPage(kBlockBytes, &second));
    EXPECT_EQ(second.calls.size(), 3u) << "no call after the one that cancelled";
    ExpectEndedAndFree();
}

TEST_F(JobEndTest, CallbackResultOneEndsOnlyThePage)
{
    StartGray(3);
    collector.SetReply([](const CallbackCall &, size_t index) { return index == 1 ? 1 : 0; });
    ScannedPage first;
    ASSERT_TRUE(ScanPage(kBlockBytes, &first));
    EXPECT_EQ(first.calls.size(), 2u);
    collector.SetReply(nullptr);
    ScannedPage second;
    ASSERT_TRUE(ScanPage(kBlockBytes, &second));
    EXPECT_EQ(second.lStopResult, 0);
    EXPECT_TRUE(second.calls.back().Has(KQ_ERR_END_OF_PAGE));
    KQStopJob(0, &handle);
    EXPECT_LE(ThreadCount(), baseline_);
}

TEST_F(JobEndTest, StopScanWithCancelMidPageDrainsTheJob)
{
    StartGray(4);
    SlowConsumer();
    collector.BeginPage();
    ASSERT_EQ(KQStartScan(0, &handle, PageCollector::Callback, kBlockBytes), 0);
    ASSERT_TRUE(collector.WaitForFirstCall());
    KQStopScan(0, &handle, 1);
    ScannedPage page = collector.TakePage();
    EXPECT_FALSE(page.calls.empty());
    ExpectEndedAndFree();
}

enum class StopPoint : uint8_t { AfterStartJob, MidFirstPage, BetweenPages, MidLastPage, AfterJobEnd };

struct StopCase {
    const char *name;
    StopPoint at;
    // The device holds this sheet (0: none) until after the stop, so the
    // stop finds the IO thread reading it.
    uint32_t dwHeldSheet;
    long lStopResult;      // KQStopJob's result there
    uint32_t dwSheetsFed;  // when the stop comes; none is fed after it
};

// A running job's stop ends with the cancel status; with no job running, or
// a job already over, there is nothing to cancel.
const StopCase kStopCases[] = {
    {"AfterStartJob", StopPoint::AfterStartJob, 0, 0, 0},
    {"MidFirstPage", StopPoint::MidFirstPage, 2, KQ_ERR_READ_ABORT, 2},
    {"BetweenPages", StopPoint::BetweenPages, 2, KQ_ERR_READ_ABORT, 2},
    {"MidLastPage", StopPoint::MidLastPage, 3, KQ_ERR_READ_ABORT, 3},
    {"AfterJobEnd", StopPoint::AfterJobEnd, 0, 0, 3},
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class StopJobTest : public JobEndTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // Starts a page and returns once its first block reached the callback.
    void StartPageAndWait()
    {
        SlowConsumer();
        collector.BeginPage();
        ASSERT_EQ(KQStartScan(0, &handle, PageCollector::Callback, kBlockBytes), 0);
        ASSERT_TRUE(collector.WaitForFirstCall());
    }
    void AwaitSheetsFed(uint32_t sheets)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pages->SheetsFed() < sheets && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

TEST_P(StopJobTest, EndsTheJobAndJoinsEveryThread)
{
    constexpr uint32_t kSheets = 3;
    const StopCase &c = GetParam();
    StartGray(kSheets);
    if (c.dwHeldSheet != 0) {
        kqsim::Fault hold;
        hold.when = kqsim::FaultTrigger::OnPage(c.dwHeldSheet, kqsim::SheetSide::Front, 1000);
        hold.what = kqsim::FaultAction::Pause(1500);
        pages->AddFault(hold);
    }
    ScannedPage page;
    switch (c.at) {
    case StopPoint::AfterStartJob: break;
    case StopPoint::MidFirstPage: StartPageAndWait(); break;
    case StopPoint::BetweenPages: ASSERT_TRUE(ScanPage(kBlockBytes, &page)); break;
    case StopPoint::MidLastPage:
        for (uint32_t i = 1; i < kSheets; ++i) ASSERT_TRUE(ScanPage(kBlockBytes, &page));
        collector.BeginPage();
        ASSERT_EQ(KQStartScan(0, &handle, PageCollector::Callback, kBlockBytes), 0);
        break;
    case StopPoint::AfterJobEnd: ASSERT_EQ(ScanJob(kBlockBytes).size(), kSheets); break;
    }
    AwaitSheetsFed(c.dwSheetsFed);
    ASSERT_EQ(pages->SheetsFed(), c.dwSheetsFed);
    EXPECT_EQ(KQStopJob(0, &handle), c.lStopResult);
    EXPECT_EQ(pages->SheetsFed(), c.dwSheetsFed) << "a sheet was fed after the stop";
    ExpectEndedAndFree();
}

INSTANTIATE_TEST_SUITE_P(Points, StopJobTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase> &i) { return std::string(i.param.name); });

// A device condition on the second sheet, sent as device JPEG: a failure
// fails that page with its code and ends the job, the first page staying
// whole; a condition reported as a message reaches a callback of its page,
// which stops well, and the job goes on to the third sheet.
struct FaultCase {
    const char *name;
    kqsim::SenseCondition sense;
    long code;
    uint64_t at = 4000;        // the byte of the side where it comes (inside its JPEG stream)
    uint32_t dwExtParam0 = 0;  // multi-feed and skew as messages or errors
    bool blMessage = false;
    unsigned long block = kBlockBytes;
};

constexpr uint32_t kMultiFeedStops = 0x20;
constexpr uint32_t kSkewMessage = 0x40;

const FaultCase kFaultCases[] = {
    {"PaperJam", kqsim::PaperJam(), KQ_ERR_PAPER_JAM},
    {"CoverOpen", kqsim::CoverOpen(), KQ_ERR_ADF_COVER_OPEN},
    {"NoPaper", kqsim::NoPaper(), KQ_ERR_NO_PAPER},
    {"HardwareCancel", kqsim::HardwareCancel(), KQ_ERR_READ_ABORT},
    {"Skew", kqsim::Skew(), KQ_ERR_SKEW},
    {"MultiFeedAsError", kqsim::MultiFeed(), KQ_ERR_MULTIFEED, 4000, kMultiFeedStops},
    {"MultiFeedAsMessage", kqsim::MultiFeed(), KQ_ERR_MULTIFEED, 4000, 0, true},
    {"SkewAsMessage", kqsim::Skew(), KQ_ERR_SKEW, 4000, kSkewMessage, true},
    {"BlankPage", kqsim::BlankPage(), KQ_ERR_BLANK_PAGE, kqsim::kSideEnd, 0, true},
    // Blocks that divide the page: its end mark comes after its last block.
    {"BlankPageInWholeBlocks", kqsim::BlankPage(), KQ_ERR_BLANK_PAGE, kqsim::kSideEnd, 0, true, 16000},
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class PageFaultTest : public JobEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PageFaultTest, GivesItsPageItsCode)
{
    const FaultCase &c = GetParam();
    request_.dwExtParam0 = c.dwExtParam0;
    StartGray(3);
    // What the job reports as a message goes on with its page; anything
    // else ends the page's calls.
    collector.SetMessages(c.blMessage ? std::vector<long>{c.code} : std::vector<long>{});
    kqsim::Fault fault;
    fault.when = kqsim::FaultTrigger::OnPage(2, kqsim::SheetSide::Front, c.at);
    fault.what = kqsim::FaultAction::Report(c.sense);
    pages->AddFault(fault);
    ScannedPage first, second;
    ASSERT_TRUE(ScanPage(c.block, &first));
    EXPECT_EQ(first.lStopResult, 0);
    EXPECT_TRUE(first.calls.back().Has(KQ_ERR_END_OF_PAGE));
    ASSERT_TRUE(ScanPage(c.block, &second));
    SCOPED_TRACE("calls:\n" + DescribeCalls(second.calls));
    const uint64_t pageBytes = uint64_t{MakeRequest(request_).BytesPerLine} * request_.dwLines;
    if (!c.blMessage) {
        EXPECT_EQ(second.lStopResult, c.code);
        EXPECT_TRUE(second.calls.back().Has(c.code)) << "the page's last callback carries the code";
        ExpectEndedAndFree();
        return;
    }
    EXPECT_EQ(second.lStopResult, 0) << "a message fails no page";
    size_t carrying = 0;
    for (const CallbackCall &call : second.calls) carrying += call.Has(c.code) ? 1 : 0;
    EXPECT_EQ(carrying, 1u) << "one callback of the page carries the message";
    EXPECT_TRUE(second.calls.back().Has(KQ_ERR_END_OF_PAGE));
    EXPECT_EQ(second.data.size(), pageBytes);
    ScannedPage third;
    ASSERT_TRUE(ScanPage(c.block, &third)) << "the job goes on";
    EXPECT_EQ(third.lStopResult, 0);
    EXPECT_EQ(third.data.size(), pageBytes);
    for (const CallbackCall &call : third.calls) EXPECT_FALSE(call.Has(c.code)) << "the next page has none";
    EXPECT_FALSE(JobRunning()) << "the empty feeder ends the job";
    ExpectEndedAndFree();
}

INSTANTIATE_TEST_SUITE_P(Conditions, PageFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

TEST_F(JobEndTest, DroppedConnectionMidPageFailsThePageWithoutAHang)
{
    // Raw pages of 2 MB: the IO thread has read several blocks of the second
    // when the connection goes.
    request_.dwPixels = 1280;
    request_.dwLines = 1600;
    StartGray(3, 0, Transfer::RawByConfig);
    kqsim::Fault drop;
    drop.when = kqsim::FaultTrigger::OnPage(2, kqsim::SheetSide::Front, 1000000);
    drop.what = kqsim::FaultAction::Of(kqsim::FaultKind::DropConnection);
    pages->AddFault(drop);
    ScannedPage first, second;
    ASSERT_TRUE(ScanPage(kBlockBytes, &first));
    EXPECT_EQ(first.lStopResult, 0);
    long start = 0;
    const bool ended = ScanPage(kBlockBytes, &second, &start);
    ASSERT_EQ(start, 0);
    EXPECT_TRUE(ended);
    SCOPED_TRACE("calls:\n" + DescribeCalls(second.calls));
    // The cut page fails with the transport's code, which its last callback
    // carries in place of an end mark.
    EXPECT_EQ(second.lStopResult, KQ_ERR_SYSTEM);
    ASSERT_FALSE(second.calls.empty());
    EXPECT_EQ(second.calls.back().codes, std::vector<long>{KQ_ERR_SYSTEM});
    EXPECT_GT(second.data.size(), 0u) << "the blocks before the cut were delivered";
    EXPECT_LT(second.data.size(), uint64_t{MakeRequest(request_).BytesPerLine} * request_.dwLines);
    KQStopJob(0, &handle);
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(ThreadCount(), baseline_) << "a pipeline thread outlived the job";
}

}  // namespace
