// Application JPEG through the encode thread, end to end: a page longer
// than one JFIF stream holds comes out whole, as consecutive streams of at
// most 65408 lines; faults inside the encode path (a failed strip feed, a
// failed fetch, a cancel while the encoder is in the middle of a page) give
// their page its code, the job drains, no thread is left and the next job
// scans.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/core/test_seams.h"
#include "driver/models/lines/ModelClasses.h"
#include "sim/pages/device_jpeg.h"
#include "tests/e2e/page_reference.h"
#include "tests/e2e/scan_fixture.h"
#include "tests/support/jfif_streams.h"

namespace {

constexpr uint32_t kStreamLines = 65408;

class JpegEncodeEndToEnd : public ScanTest {
protected:
    void TearDown() override
    {
        kq::seams::FailNthCropFeed(0);
        kq::seams::FailNthCropFetch(0);
        kq::seams::HoldNthCropFeed(0, 0);
        ScanTest::TearDown();
    }
    // A model that takes the application's JPEG modes as the device's: a
    // fixed-size page of them is decoded and encoded again (plan 64).
    void StartJpegScanner(uint32_t sheets)
    {
        UseModel(CMiravo::Create);
        StartScanner({Transfer::DeviceJpeg, 0, sheets});
    }
    static SCANPARAMETER_UNION JpegRequest(uint32_t lines, uint32_t mode = 0x6000002)
    {
        PageRequest r;
        r.kind = mode == 0x6000002 ? ScanKind::Gray : ScanKind::Color;
        r.dwLines = lines;
        r.blFixedSize = true;
        SCANPARAMETER_UNION p = MakeRequest(r);
        p.ScanMode = mode;
        return p;
    }
};

// 65500 lines of gray JPEG at 300 dpi (a sheet of 218 inches): JFIF
// streams one after the other, each valid and of at most 65408 lines (the
// encoder joins its strips of 13104 lines for this width into streams of
// four), and together every line of the page near the lines the device
// coded.
TEST_F(JpegEncodeEndToEnd, LongPageComesOutAsConsecutiveStreamsOfEveryLine)
{
    constexpr uint32_t kLines = 65500;
    StartJpegScanner(1);
    const SCANPARAMETER_UNION a = JpegRequest(kLines);
    SetRecord(a);
    ScannedPage page;
    ASSERT_TRUE(ScanPage(1 << 20, &page));
    SCOPED_TRACE("calls:\n" + DescribeCalls(page.calls));
    EXPECT_EQ(PlanOfLog(LogText()), 64);
    EXPECT_EQ(page.lStopResult, 0);
    ASSERT_FALSE(page.calls.empty());
    const CallbackCall &last = page.calls.back();
    EXPECT_TRUE(last.Has(KQ_ERR_END_OF_PAGE));
    EXPECT_EQ(last.lLines, static_cast<long>(kLines));
    EXPECT_EQ(last.lPixels, static_cast<long>(a.PixelNum));

    const auto streams = SplitJfifStreams(page.data);
    ASSERT_TRUE(streams.has_value()) << "the page is no sequence of whole JFIF streams";
    ASSERT_EQ(streams->size(), 2u);
    std::vector<uint8_t> pixels;
    uint32_t lines = 0;
    for (size_t i = 0; i < streams->size(); ++i) {
        const std::vector<uint8_t> &stream = (*streams)[i];
        const auto image = kqsim::DecodeJpeg(stream.data(), stream.size());
        ASSERT_TRUE(image.has_value()) << "stream " << i << " does not decode";
        EXPECT_EQ(image->dwWidth, a.PixelNum);
        EXPECT_LE(image->dwHeight, kStreamLines);
        lines += image->dwHeight;
        EXPECT_EQ(std::string(stream.begin() + 6, stream.begin() + 10), "JFIF") << "stream " << i;
        pixels.insert(pixels.end(), image->pixels.begin(), image->pixels.end());
    }
    EXPECT_EQ(lines, kLines);
    std::optional<kqsim::SideImage> side = Reference(1);
    ASSERT_TRUE(side.has_value());
    ASSERT_EQ(pixels.size(), side->source.size());
    const Distance d = Compare(pixels, SamplesOf(side->source), 48);
    // Two JPEG steps (the device's and the encoder's), as the mode matrix
    // bounds them.
    EXPECT_LT(d.mean, 3.5);
    EXPECT_LE(d.farShare, 0.005);
}

enum class Fault : uint8_t { StripFeed, Fetch, CancelMidPage };

struct EncodeFault {
    const char *name;
    Fault fault;
    long lPageCode;  // what the first page's KQStopScan (the stop: KQStopJob) returns
};

const EncodeFault kFaults[] = {
    {"FailedStripFeed", Fault::StripFeed, KQ_ERR_UNKNOWN},
    {"FailedFetch", Fault::Fetch, KQ_ERR_UNKNOWN},
    {"CancelMidPage", Fault::CancelMidPage, KQ_ERR_READ_ABORT},
};

void PrintTo(const EncodeFault &f, std::ostream *os) { *os << f.name; }

class EncodeFaultTest : public JpegEncodeEndToEnd, public ::testing::WithParamInterface<EncodeFault> {};

TEST_P(EncodeFaultTest, GivesItsPageItsCodeAndTheNextJobScans)
{
    const EncodeFault &f = GetParam();
    constexpr uint32_t kLines = 1200;  // several strips of the decoder
    StartJpegScanner(3);
    const SCANPARAMETER_UNION a = JpegRequest(kLines, 0x3000004);
    const size_t baseline = ThreadCount();
    SetRecord(a);
    switch (f.fault) {
    case Fault::StripFeed: kq::seams::FailNthCropFeed(2); break;
    case Fault::Fetch: kq::seams::FailNthCropFetch(1); break;
    case Fault::CancelMidPage: {
        // The encoder waits in its second strip while the device holds
        // the second sheet: the stop finds the page half encoded and the
        // IO thread still reading.
        kq::seams::HoldNthCropFeed(2, 800);
        kqsim::Fault hold;
        hold.when = kqsim::FaultTrigger::OnPage(2, kqsim::SheetSide::Front, 1000);
        hold.what = kqsim::FaultAction::Pause(1500);
        pages->AddFault(hold);
        break;
    }
    }
    if (f.fault == Fault::CancelMidPage) {
        collector.BeginPage();
        ASSERT_EQ(KQStartScan(0, &handle, PageCollector::Callback, 65536), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!kq::seams::CropFeedHoldReached() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(kq::seams::CropFeedHoldReached()) << "the encoder never reached its second strip";
        EXPECT_EQ(KQStopJob(0, &handle), f.lPageCode);
    } else {
        std::vector<ScannedPage> got = ScanJob(65536);
        ASSERT_EQ(got.size(), 1u) << "the failed page ends the job";
        SCOPED_TRACE("calls:\n" + DescribeCalls(got[0].calls));
        EXPECT_EQ(got[0].lStopResult, f.lPageCode);
        ASSERT_FALSE(got[0].calls.empty());
        EXPECT_TRUE(got[0].calls.back().Has(f.lPageCode));
        EXPECT_FALSE(got[0].calls.back().HasEndMark());
    }
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(ThreadCount(), baseline) << "a pipeline thread outlived the job";
    EXPECT_EQ(DriverThreadCount(), 0u);

    // The next job encodes its page whole.
    kq::seams::FailNthCropFeed(0);
    kq::seams::FailNthCropFetch(0);
    kq::seams::HoldNthCropFeed(0, 0);
    pages->ClearFaults();
    if (pages->SheetsLeft() == 0) pages->LoadBatch(1);
    SetRecord(a);
    ScannedPage next;
    ASSERT_TRUE(ScanPage(65536, &next));
    EXPECT_EQ(next.lStopResult, 0);
    ASSERT_FALSE(next.calls.empty());
    EXPECT_TRUE(next.calls.back().Has(KQ_ERR_END_OF_PAGE));
    const auto image = kqsim::DecodeJpeg(next.data.data(), next.data.size());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->dwHeight, kLines);
    KQStopJob(0, &handle);
    EXPECT_LE(ThreadCount(), baseline);
}

INSTANTIATE_TEST_SUITE_P(Faults, EncodeFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<EncodeFault> &i) { return std::string(i.param.name); });

}  // namespace
