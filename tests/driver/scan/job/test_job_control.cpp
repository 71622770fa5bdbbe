// Jobs that run, with stand-ins for the pipeline threads: KQStartScan,
// KQStopScan and KQStopJob over the job start, the page end and the job
// end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/test_seams.h"
#include "driver/models/DeviceFeatures.h"
#include "driver/scan/job/PageEvent.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "tests/driver/api/job_fixture.h"

using namespace kqsim;

namespace {

class JobControlTest : public JobApiTest {
protected:
    void StartWith(const SimulatedScannerSetup &setup = CapableDevice(), const Device_Features *features = nullptr)
    {
        StartOpen(setup, features);
        SetRequest(SmallRequest());
        Model().ClearTranscript();
    }
};

PipePacketHeader ImagePacket(int32_t status)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_Image;
    h.lStatusLong = status;
    return h;
}

TEST_P(JobControlTest, OnePageJobEndsAtItsFinishingPacket)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(Item()->dwPagesStarted, 1u);
    EXPECT_TRUE(Model().IsReserved());
    EXPECT_EQ(KQDeviceStatus(0, &handle), KQ_ERR_SCANNER_BUSY);

    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_FALSE(Model().IsReserved());
    EXPECT_EQ(Commands().back(), "op E7");
    EXPECT_TRUE(LogHas(" Start scan page 1"));
    EXPECT_TRUE(LogHas("Do End Job "));
    // Without a job the page stop only joins a read thread that may be left.
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(LogHas(" not in scanning state do nothing"));
}

TEST_P(JobControlTest, FailedPageReturnsItsStatus)
{
    StartWith();
    RunStandInThreads({{ImagePacket(KQ_ERR_PAPER_JAM), ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), KQ_ERR_PAPER_JAM);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

TEST_P(JobControlTest, MultiFeedMessageEndsThePageButNotTheJob)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false, 0, KQ_ERR_MULTIFEED), ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), KQ_ERR_MULTIFEED);
    EXPECT_EQ(Item()->blJobRunning, 1u);
    EXPECT_TRUE(LogHas("  simplex multi-feed (message)"));
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(Item()->dwPagesStarted, 2u);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// A later page asking for larger blocks than the buffer the job start made
// gets a larger buffer.
TEST_P(JobControlTest, LaterPageWithLargerBlocksGetsALargerBuffer)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(1000), 0);
    EXPECT_EQ(Item()->dwAPBufferSize, 1000u);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    ASSERT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(StartScan(5000), 0);
    EXPECT_EQ(Item()->dwAPReadSize, 5000u);
    EXPECT_EQ(Item()->dwAPBufferSize, 5000u);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// A later page read whole (block size 0) reads LineNum x BytesPerLine bytes
// into the buffer: one made for smaller blocks grows to hold the page.
TEST_P(JobControlTest, LaterWholePageReadGetsABufferOfThePage)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(1000), 0);
    EXPECT_EQ(Item()->dwAPBufferSize, 1000u);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    ASSERT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(StartScan(0), 0);
    EXPECT_EQ(Item()->dwAPReadSize, 0u);
    EXPECT_EQ(Item()->dwAPBufferSize, 100u * 100u);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// Page mode on a model with feature 60: the IO thread waits before each
// further sheet until KQStartScan lets it go.
const Device_Features kPageModeWaits[] = {60, 0};

void WriteHeader(CScannerManagerScannerItem *item, const PipePacketHeader &h)
{
    item->pIOPipe[0]->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h));
}

// One sheet, then the wait for the next; a let-go that comes with the
// job's cancel finishes the job.
void *PageModeIOThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    WriteHeader(item, ReleaseUnitPacket(1, false));
    PageEventEnable(item);
    PageEventWait(item);
    WriteHeader(item, ReleaseUnitPacket(0, true));
    PageEventEnded(item);
    return nullptr;
}

void *ReturnAtOnce(void *) { return nullptr; }

TEST_P(JobControlTest, PageWhoseBufferCannotBeHadLeavesTheSheetUnscanned)
{
    StartWith(CapableDevice(), kPageModeWaits);
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    SetRequest(request);
    JobThreadBodies bodies{};
    bodies.body[JobThread_IO] = PageModeIOThread;
    bodies.body[JobThread_APRead] = ReturnAtOnce;
    kq::seams::jobThreadBodies.store(&bodies);
    EXPECT_EQ(StartScan(1000), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    ASSERT_EQ(Item()->blJobRunning, 1u);
    while (Item()->blIOWaiting.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    kq::seams::FailNthAllocation(1);  // the larger buffer of the next page
    EXPECT_EQ(StartScan(5000), KQ_ERR_NO_MEMORY);
    // The IO thread still waits: no sheet was fed for a page that never
    // started.
    EXPECT_EQ(Item()->blIOWaiting.load(), 1);
    EXPECT_EQ(Item()->dwAPReadSize, 1000u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// The IO thread sees a later page end by end of file while the
// application still ends the page before: the flag that turns on the
// end-of-file count is read outside any lock.
void *EndOfFileIOThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    WriteHeader(item, ReleaseUnitPacket(1, false));
    item->blEOFCounting.store(1);
    WriteHeader(item, ReleaseUnitPacket(0, true));
    PageEventEnded(item);
    return nullptr;
}

TEST_P(JobControlTest, EndOfFileSeenWhileThePreviousPageEnds)
{
    StartWith();
    JobThreadBodies bodies{};
    bodies.body[JobThread_IO] = EndOfFileIOThread;
    bodies.body[JobThread_APRead] = ReturnAtOnce;
    kq::seams::jobThreadBodies.store(&bodies);
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    // The first page end may already meet the job-finished packet and end
    // the job there; otherwise the second page ends it.
    if (Item()->blJobRunning) {
        EXPECT_EQ(StartScan(), 0);
        EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    }
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Item()->blEOFCounting.load(), 1u);
}

TEST_P(JobControlTest, PageStartedBeforeThePreviousOneStoppedIsRefused)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(StartScan(), KQ_ERR_SCANNER_BUSY);
    EXPECT_EQ(Item()->dwPagesStarted, 1u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

TEST_P(JobControlTest, StopJobCancelsARunningJob)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(0, true)}, true});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(LogHas("KQStopJob have job stop"));
    EXPECT_TRUE(LogHas("=> DoCancel"));
    // The page end read on past the page's release unit to the job's.
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Item()->blCancel.load(), 0);
    EXPECT_EQ(Commands().back(), "op E7");
}

TEST_P(JobControlTest, StopScanWithCancelEndsTheJob)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(1, true)}, true});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 1), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

TEST_P(JobControlTest, ReadThreadThatCannotBeCreatedLeavesTheJobRunning)
{
    StartWith();
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, false});
    JobThreadBodies ioOnly{};
    ioOnly.body[JobThread_IO] = CurrentJobThreadBodies().body[JobThread_IO];
    kq::seams::jobThreadBodies.store(&ioOnly);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// Feature 68: after a job the feeder reads empty until the next KQStartJob.
const Device_Features kAlwaysNoPaper[] = {68, 0};

TEST_P(JobControlTest, AfterAJobTheFeederReadsEmptyUntilTheNextStartJob)
{
    StartWith(CapableDevice(), kAlwaysNoPaper);
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, false});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_EQ(Item()->blAlwaysNoPaper, 1u);
    EXPECT_TRUE(LogHas(" !!! after this flag , always return no paper"));
    EXPECT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Item()->blAlwaysNoPaper, 0u);
}

TEST_P(JobControlTest, ImprinterMotorRunsForTheJobAndStopsWithIt)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.imprinter = ImprinterFitting::Fitted;
    StartWith(setup);
    RunStandInThreads({{ReleaseUnitPacket(1, false), ReleaseUnitPacket(0, true)}, true});
    EXPECT_EQ(StartScan(), 0);
    EXPECT_TRUE(scanner->Imprinter().MotorRunning());
    std::vector<std::string> start = Commands();
    EXPECT_EQ(start, std::vector<std::string>({"op E6", "media 0 5", "read A0 5", "op E4", "send 20D 8"}));
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_FALSE(scanner->Imprinter().MotorRunning());
    EXPECT_TRUE(NothingLeftOfTheJob());
}

INSTANTIATE_TEST_SUITE_P(Fronts, JobControlTest, KQ_FRONTS, FrontName());

}  // namespace
