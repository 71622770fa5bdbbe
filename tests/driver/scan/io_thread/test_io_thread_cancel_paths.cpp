// Cancels that meet the IO thread where it does not read a page: a read
// the device fails after the cancel, and a job stopped between sheets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

// A call that never returns is the fault looked for: the test fails at
// once instead of waiting for the test runner's time limit.
long WithinGuard(std::future<long> call)
{
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the call never returned";
        std::_Exit(1);
    }
    return call.get();
}

// Two-sided modes whose pages end only through the device's marks.
struct MarkEndedMode {
    const char *name;
    uint8_t mode;
};

const MarkEndedMode kMarkEndedModes[] = {{"EndOfFile", 6}, {"Trelix", 7}};

void PrintTo(const MarkEndedMode &c, std::ostream *os) { *os << c.name; }

class CancelThenFailedRead : public ScanCaseTest<MarkEndedMode> {};

// KQStopScan with a cancel while the device holds the second sheet, whose
// rear then fails with a dropped connection: the read loop ends with the
// failed read, and the job drains.
TEST_P(CancelThenFailedRead, TheReadLoopEndsAndTheJobDrains)
{
    SimulatedScannerSetup setup = CapableDevice();
    PageSourceSettings settings;
    setup.bDuplexMode = settings.bDuplexTransferMode = TheCase().mode;
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMethod = 4;
    OpenScanner(setup, request, settings);
    Pages().LoadBatch(3);
    Pages().AddFault({FaultTrigger::OnPage(2, SheetSide::Front, 5000), FaultAction::Pause(1000)});
    Pages().AddFault({FaultTrigger::OnPage(2, SheetSide::Rear, 5000), FaultAction::Of(FaultKind::DropConnection)});
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ScanPage(1000).lStop, 0) << i;
    ASSERT_EQ(StartScan(1000), 0);
    const long stop = WithinGuard(std::async(std::launch::async, [this] { return KQStopScan(0, &handle, 1); }));
    EXPECT_NE(stop, 0);
    EXPECT_TRUE(LogHas("*User Cancel"));
    EXPECT_TRUE(LogHas("IOThread: *IoErrorCancel"));
    if (Item()->blJobRunning) WithinGuard(std::async(std::launch::async, [this] { return KQStopJob(0, &handle); }));
    EXPECT_TRUE(NothingLeftOfTheJob());
}

INSTANTIATE_TEST_SUITE_P(Modes, CancelThenFailedRead, KQ_FRONTS_AND(kMarkEndedModes), FrontName());

class StopBetweenSheets : public ScanApiTest {};

// A job whose pipes may hold next to nothing: the IO thread, ahead of the
// application, waits in the front IO pipe's throttle. KQStopJob then ends the job
// without another sheet being fed.
TEST_P(StopBetweenSheets, NoFurtherSheetIsFed)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CacheMode = 0;
    request.CacheSize = 2;  // bytes
    OpenScanner(CapableDevice(), request);
    Pages().LoadBatch(6);
    ASSERT_EQ(ScanPage(1000).lStop, 0);
    // Until the IO thread stands in the throttle: no sheet fed for a while.
    uint32_t fed = Pages().SheetsFed();
    for (int quiet = 0; quiet < 4;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint32_t now = Pages().SheetsFed();
        quiet = now == fed ? quiet + 1 : 0;
        fed = now;
    }
    ASSERT_LT(fed, 6u);
    WithinGuard(std::async(std::launch::async, [this] { return KQStopJob(0, &handle); }));
    EXPECT_EQ(Pages().SheetsFed(), fed);
    EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, StopBetweenSheets, KQ_FRONTS, FrontName());

}  // namespace
