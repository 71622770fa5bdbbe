// KQTerminateDriver while a job runs: the driver stop ends the job first
// (its pipeline and read threads joined, the device's use closed), and only
// then the image library and the memory registry. After the call no thread
// of the driver is left and no callback comes; the driver starts again and
// scans.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "tests/e2e/scan_fixture.h"

namespace {

constexpr unsigned long kBlockBytes = 16384;

// Where the job is when the driver stops.
enum class StopAt : uint8_t {
    MidPage,       // the second page's read thread waits while the device holds its sheet
    BetweenPages,  // the first page stopped; the IO thread reads the second sheet
    PageModeWait,  // page mode: the IO thread waits for the next KQStartScan
};

struct DriverStopCase {
    const char *name;
    Transfer transfer;
    StopAt at;
    // The device holds this sheet at this byte of its side until after the
    // stop; it is the last sheet fed.
    uint32_t dwHeldSheet;
    uint32_t dwHeldAt;
};

// A raw page of 2 MB travels in several reads, so the device can hold the
// second sheet after its first blocks reached the application; a device
// JPEG page is a single read, so the sheet after the page being delivered
// is held.
const DriverStopCase kDriverStopCases[] = {
    {"RawMidPage", Transfer::RawByConfig, StopAt::MidPage, 2, 1000000},
    {"RawBetweenPages", Transfer::RawByConfig, StopAt::BetweenPages, 2, 1000000},
    {"RawPageModeWait", Transfer::RawByConfig, StopAt::PageModeWait, 1, 0},
    {"JpegMidPage", Transfer::DeviceJpeg, StopAt::MidPage, 3, 1000},
    {"JpegBetweenPages", Transfer::DeviceJpeg, StopAt::BetweenPages, 2, 1000},
    {"JpegPageModeWait", Transfer::DeviceJpeg, StopAt::PageModeWait, 1, 0},
};

void PrintTo(const DriverStopCase &c, std::ostream *os) { *os << c.name; }

class DriverStopTest : public ScanTest, public ::testing::WithParamInterface<DriverStopCase> {
protected:
    // Waits a few seconds at most for the condition.
    template <class Condition>
    static bool Eventually(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_P(DriverStopTest, EndsTheJobFirstAndTheDriverStartsAgain)
{
    const DriverStopCase &c = GetParam();
    FeederSetup feeder;
    feeder.transfer = c.transfer;
    feeder.dwSheets = 3;
    StartScanner(feeder);
    PageRequest request;
    request.dwPixels = 1280;
    request.dwLines = 1600;
    if (c.at == StopAt::PageModeWait) request.wCtrlMode = 1;
    SetRequest(request);
    if (c.at != StopAt::PageModeWait) {
        kqsim::Fault hold;
        hold.when = kqsim::FaultTrigger::OnPage(c.dwHeldSheet, kqsim::SheetSide::Front, c.dwHeldAt);
        hold.what = kqsim::FaultAction::Pause(1500);
        pages->AddFault(hold);
    }

    ScannedPage first;
    ASSERT_TRUE(ScanPage(kBlockBytes, &first));
    ASSERT_EQ(first.lStopResult, 0);
    switch (c.at) {
    case StopAt::MidPage:
        // A slow application: the read thread is in the callback when the
        // driver stops.
        collector.SetReply([](const CallbackCall &, size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return 0;
        });
        collector.BeginPage();
        ASSERT_EQ(KQStartScan(0, &handle, PageCollector::Callback, kBlockBytes), 0);
        ASSERT_TRUE(collector.WaitForFirstCall());
        break;
    case StopAt::BetweenPages: break;
    case StopAt::PageModeWait:
        ASSERT_TRUE(Eventually([&] { return LogText().find("IOTHREAD: waiting for StartScan") != std::string::npos; }));
        break;
    }
    ASSERT_TRUE(Eventually([&] { return pages->SheetsFed() == c.dwHeldSheet; }));
    ASSERT_GT(DriverThreadCount(), 0u) << "the job's threads run when the driver stops";

    std::future<long> stop = std::async(std::launch::async, [] { return KQTerminateDriver(0); });
    if (stop.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "KQTerminateDriver never returned";
        std::_Exit(1);
    }
    EXPECT_EQ(stop.get(), 0);
    const size_t callsAtReturn = collector.CallsSoFar();
    EXPECT_EQ(DriverThreadCount(), 0u) << "a thread of the driver outlived KQTerminateDriver";
    // With no thread of the driver left, nothing can call back any more.
    EXPECT_EQ(collector.CallsSoFar(), callsAtReturn);
    // The stop ended the job before another sheet was fed.
    EXPECT_EQ(pages->SheetsFed(), c.dwHeldSheet);
    EXPECT_FALSE(scanner->Model().IsReserved()) << "the job's end released the unit before the connection closed";

    collector.SetReply(nullptr);
    handle = 0;
    StartDriver();
    ASSERT_NE(handle, 0u);
    pages->ClearFaults();
    if (pages->SheetsLeft() == 0) pages->LoadBatch(1);
    SetRequest(request);
    ScannedPage again;
    long start = 0;
    ASSERT_TRUE(ScanPage(kBlockBytes, &again, &start)) << "the restarted driver does not scan: " << start;
    EXPECT_EQ(again.lStopResult, 0);
    EXPECT_EQ(again.data.size(), uint64_t{MakeRequest(request).BytesPerLine} * request.dwLines);
    EXPECT_TRUE(again.calls.back().Has(KQ_ERR_END_OF_PAGE));
}

INSTANTIATE_TEST_SUITE_P(Points, DriverStopTest, ::testing::ValuesIn(kDriverStopCases),
                         [](const ::testing::TestParamInfo<DriverStopCase> &i) { return std::string(i.param.name); });

}  // namespace
