// Cancels of a running scan (from the callback, KQStopScan and KQStopJob),
// the closing packets of a cancelled page, and page mode's wait for each
// sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

// Cancels while the IO thread reads the second sheet (slowed by the device
// in its middle): from the callback, from KQStopScan and from KQStopJob.
class CancelScanTest : public ScanApiTest {
protected:
    // The device holds sheet `slow` for a while in its middle, so that the
    // cancel finds the IO thread reading it.
    void StartSlowSecondSheet(uint32_t slow = 2)
    {
        OpenScanner(CapableDevice(), SmallRequest());
        Pages().LoadBatch(3);
        Pages().AddFault({FaultTrigger::OnPage(slow, SheetSide::Front, 5000), FaultAction::Pause(300)});
        DeliveredPage first = ScanPage(1000);
        ASSERT_EQ(first.lStop, 0);
        ASSERT_EQ(Item()->blJobRunning, 1u);
    }
    // Waits (a few seconds at most) until the device has taken sheet
    // `sheet`, so that a stop lands while that sheet is read rather than
    // before it is fed.
    void AwaitSheetFed(uint32_t sheet)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Pages().SheetsFed() < sheet && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(Pages().SheetsFed(), sheet);
    }
    void ExpectDrained()
    {
        EXPECT_TRUE(JobGoneAndUnitReleased());
        EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    }
};

TEST_P(CancelScanTest, CallbackResultTwoCancelsTheJob)
{
    // The second page is in the pipe already; the IO thread reads the third.
    StartSlowSecondSheet(3);
    ReturnAt(2, 2);
    DeliveredPage second = ScanPage(1000);
    EXPECT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(second.lStop, KQ_ERR_READ_ABORT);
    EXPECT_EQ(Item()->blJobRunning, 0u);
    ExpectDrained();
}

TEST_P(CancelScanTest, StopScanWithCancelEndsTheJobMidPage)
{
    StartSlowSecondSheet();
    ASSERT_EQ(StartScan(1000), 0);
    AwaitSheetFed(2);
    EXPECT_EQ(KQStopScan(0, &handle, 1), KQ_ERR_READ_ABORT);
    ExpectDrained();
    // The cancel came while the device held the second sheet: it was read
    // to its end, and no further sheet was fed.
    EXPECT_EQ(Pages().SheetsFed(), 2u);
}

TEST_P(CancelScanTest, StopJobMidPageJoinsEveryThread)
{
    StartSlowSecondSheet();
    ASSERT_EQ(StartScan(1000), 0);
    AwaitSheetFed(2);
    EXPECT_EQ(KQStopJob(0, &handle), KQ_ERR_READ_ABORT);
    ExpectDrained();
    EXPECT_EQ(Pages().SheetsFed(), 2u);
    EXPECT_TRUE(LogHas("KQStopJob have job stop"));
}

// A second KQInitializeDevice while the device reads the second sheet: the
// job's stop ends with the cancel status, and the device is still closed,
// opened again and reset; the next job scans the sheet left.
TEST_P(CancelScanTest, SecondOpenMidPageStopsTheJobReopensAndResets)
{
    StartSlowSecondSheet();
    ASSERT_EQ(StartScan(1000), 0);
    AwaitSheetFed(2);
    const size_t before = Commands().size();
    unsigned int again = 0;
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    EXPECT_EQ(again, handle);
    EXPECT_TRUE(LogHas("<=KQStopJob out = -2010"));
    ExpectDrained();
    EXPECT_EQ(Pages().SheetsFed(), 2u);
    std::vector<std::string> since = Commands();
    since.erase(since.begin(), since.begin() + std::min<size_t>(before, since.size()));
    EXPECT_NE(std::find(since.begin(), since.end(), "inquiry 5"), since.end()) << "the device was not opened again";
    ASSERT_FALSE(since.empty());
    EXPECT_EQ(since.back(), "send FF 12");
    EXPECT_EQ(Model().ResetCount(), 1u);

    DeliveredPage next = ScanPage(1000);
    EXPECT_EQ(next.lStop, 0);
    EXPECT_EQ(next.bytes, Rendered(3, SheetSide::Front));
}

// Page mode (feature 60): the IO thread waits before each further sheet;
// a job stopped while it waits ends with only the job-finished packet.
const Device_Features kPageModeWaits[] = {60, 0};

TEST_P(CancelScanTest, PageModeStopWhileWaitingForTheNextSheet)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    OpenScanner(CapableDevice(), request, {}, kPageModeWaits);
    Pages().LoadBatch(3);
    DeliveredPage first = ScanPage();
    EXPECT_EQ(first.lStop, 0);
    EXPECT_EQ(first.bytes, Rendered(1, SheetSide::Front));
    ASSERT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(LogHas("IOTHREAD: waiting for StartScan"));
    EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

TEST_P(CancelScanTest, PageModeScansEachSheetWhenItsPageStarts)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    OpenScanner(CapableDevice(), request, {}, kPageModeWaits);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(pages[i].bytes, Rendered(i + 1, SheetSide::Front)) << i;
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// KQStartJob between two pages of a running job leaves the job alone: it
// neither clears the page event the waiting IO thread needs (the next page
// would never come, and its KQStopScan would wait for ever) nor sends the
// device anything while the IO thread owns it.
TEST_P(CancelScanTest, PageModeJobSurvivesAStartJobBetweenItsPages)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    kqsim::SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[98] = 1;  // the device processes images itself
    OpenScanner(setup, request, {}, kPageModeWaits);
    Pages().LoadBatch(2);
    DeliveredPage first = ScanPage();
    ASSERT_EQ(first.lStop, 0);
    ASSERT_EQ(Item()->blJobRunning, 1u);
    ASSERT_TRUE(Item()->blDeviceImageProcess);
    Model().ClearTranscript();
    EXPECT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Commands().empty());
    DeliveredPage second = ScanPage();
    EXPECT_EQ(second.lStop, 0);
    EXPECT_EQ(second.bytes, Rendered(2, SheetSide::Front));
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// Two-sided page mode: one sheet gives two pages and the IO thread waits
// once per sheet, so only the front pages after the first (pages 3, 5, ...)
// let it feed the next sheet; a rear page's start feeds nothing.
struct PageModeSidesCase {
    const char *name;
    uint8_t mode;
    const char *wakeLine;
};

const PageModeSidesCase kPageModeSides[] = {
    {"TwoBuffers", 0, " Page mode set event to let IOThread continue scan."},
    {"EndOfFile", 6, " (EOF)Page mode set event to let IOThread continue scan."},
};

void PrintTo(const PageModeSidesCase &c, std::ostream *os) { *os << c.name; }

size_t Occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class PageModeTwoSided : public ScanCaseTest<PageModeSidesCase> {};

TEST_P(PageModeTwoSided, OnlyAFrontPageLetsTheNextSheetGo)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = TheCase().mode;
    PageSourceSettings settings;
    settings.bDuplexTransferMode = TheCase().mode;
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMethod = 4;
    request.CtrlMode = 1;
    OpenScanner(setup, request, settings, kPageModeWaits);
    Pages().LoadBatch(3);
    for (uint32_t i = 0; i < 6; ++i) {
        DeliveredPage page = ScanPage();
        const SheetPage at = PageOfBatch(i, true);
        EXPECT_EQ(page.lStart, 0) << i;
        EXPECT_EQ(page.lStop, 0) << i;
        EXPECT_EQ(page.bytes, Rendered(at.dwSheet, at.side)) << i;
        // The rear page came from the sheet already in the scanner.
        if (at.side == SheetSide::Rear) {
            EXPECT_EQ(Pages().SheetsFed(), at.dwSheet) << i;
        }
    }
    EXPECT_EQ(Occurrences(LogText(), TheCase().wakeLine), 2u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, PageModeTwoSided, KQ_FRONTS_AND(kPageModeSides), FrontName());

// Feature 61: a cancel ends the page at once. The page's closing packets
// come in order (the cancel status, the page's end mark it had not had,
// the job-finished release unit) and the unit is released with control
// link 1.
const Device_Features kCancelAtOnce[] = {61, 0};

// The front page end's packets, as it logs them: type and status.
std::vector<std::pair<int, long>> PageEndPackets(const std::string &log)
{
    std::vector<std::pair<int, long>> out;
    const std::string type = ": "
                             " Get Packet type=",
                      status = ": "
                               " Get Packet lStatusLong=";
    for (size_t at = 0; (at = log.find(": ", at)) != std::string::npos; ++at) {
        if (log.compare(at, type.size(), type) == 0)
            out.push_back({std::atoi(log.c_str() + at + type.size()), 0});
        else if (log.compare(at, status.size(), status) == 0 && !out.empty())
            out.back().second = std::atol(log.c_str() + at + status.size());
    }
    return out;
}

TEST_P(CancelScanTest, CancelAtOnceClosesThePageInOrder)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.Length = 3000;  // ten inches: the page takes several reads
    request.LineNum = 1000;
    OpenScanner(CapableDevice(), request, {}, kCancelAtOnce);
    Pages().LoadBatch(2);
    Pages().AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 5000), FaultAction::Pause(300)});
    ASSERT_EQ(StartScan(1000), 0);
    AwaitSheetFed(1);
    EXPECT_EQ(KQStopScan(0, &handle, 1), KQ_ERR_READ_ABORT);
    EXPECT_TRUE(LogHas("IOThread: Release unit Control link = 1"));
    const std::vector<std::pair<int, long>> packets = PageEndPackets(LogText());
    ASSERT_GE(packets.size(), 3u);
    const std::vector<std::pair<int, long>> closing(packets.end() - 3, packets.end());
    EXPECT_EQ(closing, (std::vector<std::pair<int, long>>{
                           {PipePacket_Image, KQ_ERR_READ_ABORT}, {PipePacket_EOP, 0}, {PipePacket_ReleaseUnit, 0}}));
    EXPECT_TRUE(LogHas(" Get Packet blJobFinished=1"));
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, CancelScanTest, KQ_FRONTS, FrontName());

}  // namespace
