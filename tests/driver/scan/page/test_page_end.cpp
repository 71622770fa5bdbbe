// The page end and the job end over read pipes that the test fills: the
// page limit and the paper, the duplex multi-feed styles, stop-and-eject,
// a cancel that drains the pipeline, and a job end that unblocks, joins
// and frees everything, also after a thread creation that failed.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/APReadThread.h"
#include "driver/scan/read/ReadSide.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

// A connection that notes the unit releases and lock ends of the job.
class UnitIo : public NoDeviceIo {
public:
    bool ReleaseUnit(uint8_t value) override
    {
        releases.push_back(value);
        return true;
    }
    bool IoLockEnd() override
    {
        ++lockEnds;
        return IoObject::IoLockEnd();
    }
    std::vector<uint8_t> releases;
    int lockEnds = 0;
};

class PageEndTest : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        item.pIoObject = &unit;
        Page(2, 8, 10, 10, 10);
    }
    void TearDown() override { ReadPipeTest::TearDown(); }
    // The next page of the job, as KQStartScan starts it.
    void NextPage()
    {
        StartPage(&item);
        ++item.dwPagesStarted;
    }
    void Duplex(DeviceDuplexMultiFeedStyle style)
    {
        Model().Ap().ScanMethod = Model().Dev().ScanMethod = 4;
        item.blDuplex = 1;
        scanner->SetDuplexMultiFeedStyle(style);
        MakeReadPipes(true);
    }
    UnitIo unit;
};

TEST_F(PageEndTest, JobEndsAtItsPageLimitWhilePaperRemains)
{
    Model().Ap().JobPages = 3;
    MakeReadPipes();
    for (uint32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        if (page > 1) NextPage();
        Mark(0, PipePacket_EOP);
        Release(0, 1, false);
        EXPECT_TRUE(EndPage(&item));
        EXPECT_EQ(item.blJobRunning, page < 3 ? 1u : 0u);
    }
}

TEST_F(PageEndTest, JobEndsWhenTheFeederIsEmpty)
{
    MakeReadPipes();
    Mark(0, PipePacket_EOP);
    Release(0, 0, true);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(item.blJobAlive, 0u);
}

TEST_F(PageEndTest, StatusOfAnImagePacketFailsThePage)
{
    MakeReadPipes();
    Image(0, Bytes(10), KQ_ERR_PAPER_JAM);
    Mark(0, PipePacket_EOP);
    Release(0, 1, true);
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(PipeBytes(0), 0) << "the payload was skipped";
}

// A MICR packet among the page's last packets is kept in the job state (its
// 24-byte record, then its 80 characters), and the page ends at its release
// unit as without it.
TEST_F(PageEndTest, MicrPacketIsKeptAndThePageEndsAtItsReleaseUnit)
{
    MakeReadPipes();
    const std::vector<uint8_t> micr = Bytes(24 + 80, 0x30);
    Image(0, Bytes(10));
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_MICR;
    h.dwSize = h.dwEffectiveSize = static_cast<uint32_t>(micr.size());
    h.bADFStatus = 1;
    Put(0, h, micr);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(std::vector<uint8_t>(item.bMICRRecord, item.bMICRRecord + 24),
              std::vector<uint8_t>(micr.begin(), micr.begin() + 24));
    EXPECT_EQ(std::vector<uint8_t>(item.bMICRData, item.bMICRData + 80),
              std::vector<uint8_t>(micr.begin() + 24, micr.end()));
    EXPECT_EQ(item.blJobRunning, 1u);
    EXPECT_EQ(item.lLastStatus, 0);
    EXPECT_EQ(PipeBytes(0), 0) << "everything up to the release unit was read";
}

TEST_F(PageEndTest, SimplexMultiFeedMessageIsReportedAndTheJobGoesOn)
{
    MakeReadPipes();
    Mark(0, PipePacket_EOP);
    Release(0, 1, false, 0, KQ_ERR_MULTIFEED);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blReportMessage, 1u);
    EXPECT_EQ(item.lLastMessage, KQ_ERR_MULTIFEED);
    EXPECT_EQ(item.blJobRunning, 1u);
}

// A front page whose multi-feed is forwarded as a status: the front page is
// good, the rear page delivers its bytes and fails at its end.
TEST_F(PageEndTest, DuplexMultiFeedStatusForwardedToTheRearPage)
{
    Duplex(DuplexMultiFeedToRearPage);
    Image(0, Bytes(30));
    Mark(0, PipePacket_EOP);
    Release(0, 1, true, KQ_ERR_MULTIFEED);
    Raw(1, Bytes(30, 50));
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blRearPage, 1u);
    EXPECT_EQ(item.blJobRunning, 1u);
    EXPECT_EQ(item.dwFrontPageBytes, 30u);

    NextPage();
    std::vector<uint8_t> rear(30);
    READSCAN_PARAM read{rear.data(), nullptr, 30, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ReadScanInternal(&item, &read), 1);
    EXPECT_EQ(read.dwEffectiveSize, 30u) << "the rear page is delivered";
    EXPECT_EQ(rear, Bytes(30, 50));
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_MULTIFEED);
    EXPECT_EQ(item.blJobRunning, 0u);
}

TEST_F(PageEndTest, DuplexMultiFeedOnBothPagesWithStopAndEjectReleasesTheUnitAtOnce)
{
    Model().Dev().ExtParam0 = 0x10;
    Duplex(DuplexMultiFeedBothPages);
    Mark(0, PipePacket_EOP);
    Release(0, 1, true, KQ_ERR_MULTIFEED);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, 0);
    EXPECT_EQ(item.lLastMessage, KQ_ERR_MULTIFEED);
    EXPECT_EQ(item.blReportMessage, 1u) << "the front page reports the multi-feed as a message";
    EXPECT_EQ(unit.releases, std::vector<uint8_t>{2});
    EXPECT_EQ(unit.lockEnds, 1);

    NextPage();
    EXPECT_FALSE(EndPage(&item)) << "the rear page fails with the forwarded status";
    EXPECT_EQ(item.lLastStatus, KQ_ERR_MULTIFEED);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_TRUE(EndJob(&item));
    EXPECT_EQ(unit.releases, std::vector<uint8_t>{2}) << "the unit stays with the device for its eject";
}

TEST_F(PageEndTest, DuplexMultiFeedMessageStyles)
{
    struct Case {
        DeviceDuplexMultiFeedStyle style;
        uint32_t frontReports;
        uint32_t rearReports;
    };
    for (const Case c : {Case{DuplexMultiFeedDefault, 1, 0}, Case{DuplexMultiFeedToRearPage, 0, 1},
                         Case{DuplexMultiFeedBothPages, 1, 1}}) {
        SCOPED_TRACE(c.style);
        Duplex(c.style);
        Mark(0, PipePacket_EOP);
        Release(0, 1, false, 0, KQ_ERR_MULTIFEED);
        item.blReportMessage = 0;
        EXPECT_TRUE(EndPage(&item));
        EXPECT_EQ(item.blReportMessage, c.frontReports);
        item.blReportMessage = 0;
        item.lLastMessage = 0;
        NextPage();
        EXPECT_TRUE(EndPage(&item));
        EXPECT_EQ(item.blReportMessage, c.rearReports);
        EXPECT_EQ(item.blRearPage, 0u);
        EXPECT_EQ(item.blJobRunning, 1u);
        ReleaseJobResources(&item);
    }
}

// Separate rear packets (end-of-file duplex mode): a front page that fails
// empties the rear pipe up to its release unit, so the IO thread never
// waits on it.
TEST_F(PageEndTest, FailedFrontPageInEndOfFileModeEmptiesTheRearPipe)
{
    item.blEOFDuplexMode = item.blRearPackets = 1;
    Duplex(DuplexMultiFeedDefault);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false, KQ_ERR_PAPER_JAM);
    Image(1, Bytes(20));
    Mark(1, PipePacket_EOP);
    Release(1, 1, true, KQ_ERR_PAPER_JAM);
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(PipeBytes(1), 0);
}

TEST_F(PageEndTest, TrelixRearPageEndReadsTheRearPacketsToTheirReleaseUnit)
{
    item.blTrelixDuplexMode = item.blRearPackets = 1;
    Duplex(DuplexMultiFeedDefault);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blRearPage, 1u);
    NextPage();
    Image(1, Bytes(10));
    Mark(1, PipePacket_EOP);
    Release(1, 0, true);
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blRearPage, 0u);
    EXPECT_EQ(item.blJobAlive, 0u);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(PipeBytes(1), 0);
}

TEST_F(PageEndTest, CancelDuringADuplexFrontPageDrainsBothPipes)
{
    Duplex(DuplexMultiFeedDefault);
    Image(0, Bytes(40));
    Image(0, {}, KQ_ERR_READ_ABORT);
    Mark(0, PipePacket_EOP);
    Release(0, 1, true);
    Raw(1, Bytes(40));
    item.blCancel.store(1);
    // The cancel's status fails the page.
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_READ_ABORT);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(PipeBytes(0), 0);
    EXPECT_EQ(PipeBytes(1), 0) << "the rear data went with the front packets";
}

// A cancelled page reads on past the page's own release unit to the one
// that finishes the job.
TEST_F(PageEndTest, CancelReadsOnToTheFinishingPacket)
{
    MakeReadPipes();
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    Image(0, {}, KQ_ERR_READ_ABORT);
    Release(0, 1, true);
    item.blCancel.store(1);
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_READ_ABORT);
    EXPECT_EQ(PipeBytes(0), 0);
    EXPECT_EQ(item.blJobAlive, 0u);
    EXPECT_EQ(item.blJobRunning, 0u);
}

TEST_F(PageEndTest, ContinuousPageEndsTheJobWhenThePaperIsOut)
{
    item.blContinuousScan = 1;
    MakeReadPipes();
    // The read side met the page's mark: nothing of the page is left.
    item.dwPacketType = PipePacket_EOP;
    item.bPageADFStatus = 1;
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blJobRunning, 1u);
    item.bPageADFStatus = 0;
    EXPECT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blJobRunning, 0u);
}

class JobEndTest : public PageEndTest {};

TEST_F(JobEndTest, JobEndFreesEverythingAndReleasesTheUnit)
{
    MakeReadPipes(true);
    item.pAPBuffer = JobAllocate(64);
    item.dwAPBufferSize = 64;
    item.pBlockBuffer = JobAllocate(64);
    Image(0, Bytes(20));  // left in the pipe
    EXPECT_TRUE(EndJob(&item));
    for (CExtPipe *owner : item.pPipeOwners) EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(item.pReadPipe[0], nullptr);
    EXPECT_EQ(item.pAPBuffer, nullptr);
    EXPECT_EQ(item.pBlockBuffer, nullptr);
    EXPECT_EQ(item.dwPagesStarted, 0u);
    EXPECT_EQ(unit.releases, std::vector<uint8_t>{2});
    EXPECT_EQ(unit.lockEnds, 1);
}

TEST_F(JobEndTest, ContinuousJobEndDrainsToTheReleaseUnitAndTakesItsStatus)
{
    item.blContinuousScan = 1;
    MakeReadPipes();
    item.pFrontSource = item.pReadPipe[0];
    Image(0, Bytes(20));
    Mark(0, PipePacket_EOP);
    Release(0, 0, true, KQ_ERR_PAPER_JAM);
    // The IO thread still runs (it wrote the packets and waits to be joined).
    std::atomic<bool> go{false};
    static std::atomic<bool> *gate;
    gate = &go;
    JobThreadBodies bodies{};
    bodies.body[JobThread_IO] = [](void *) -> void * {
        while (!gate->load()) {
        }
        return nullptr;
    };
    UseBodies(bodies);
    ASSERT_TRUE(CreateJobThread(&item, JobThread_IO));
    go = true;
    EXPECT_FALSE(EndJob(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_IO));
}

// A read thread still waiting for its page when the job ends is let go.
TEST_F(JobEndTest, ReadThreadWaitingForDataDoesNotHangTheJobEnd)
{
    MakeReadPipes();
    item.pCallBack = [](unsigned int, unsigned int *, uint8_t *, uint32_t, long, long, STATUSLIST *) { return 0; };
    item.dwAPReadSize = 16;
    item.pAPBuffer = JobAllocate(16);
    item.dwAPBufferSize = 16;
    ASSERT_TRUE(CreateJobThread(&item, JobThread_APRead));
    Image(0, Bytes(8));
    EndJob(&item);
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_APRead));
}

}  // namespace
