// The job end: the pipeline drained and joined, buffers, pipes and chains
// freed, the unit released.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/JobCancel.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/page/PageEndSteps.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/ReadSide.h"
#include "driver/scan/read/ScanParameterBits.h"

namespace {

// A two-pipe duplex job that stopped on a multi-feed with stop-and-eject
// keeps the unit reserved for the device's eject.
bool KeepsUnitForEject(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &dev, bool cancelled)
{
    return StopsAndEjectsOnMultiFeed(dev) && item->blDuplex && !item->blInterleavedDuplex && !cancelled &&
           item->lLastStatus == KQ_ERR_MULTIFEED;
}

// A continuous job whose IO thread still runs: the rest of the stream up to
// its release-unit packet. True when the stream's end carried no status.
// The status of a stopped stream comes in the image packet before its
// release unit (the cancel's -2010, as a one-page job reports it at its
// page end), so an image packet's status counts when the release unit has
// none.
bool DrainContinuous(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "  EndJob continuous scan withdraw image data in pipe.");
    // Nobody reads the rear pages any more: the IO thread must not wait for
    // room in their pipe while the front stream is drained to its end.
    CExtPipe *rear = item->pReadPipe[JobSide_Rear];
    if (TwoSidedContinuous(item) && rear != nullptr && rear != item->pReadPipe[JobSide_Front]) rear->Abort();
    ReadScanWithdrawBuffer(item);
    PipePacketHeader release{};
    int32_t imageStatus = 0;
    const bool read = DiscardToReleaseUnit(item, JobSide_Front, false, RearBesideFront(item), &release, &imageStatus);
    item->blJobAlive = 0;
    if (!read) return false;
    if (imageStatus != 0)
        DbgPrintf(1, "  EndJob ImagePacket before ReleaseUnit packet get status %d.", static_cast<int>(imageStatus));
    item->lLastStatus = release.lStatusLong != 0 ? release.lStatusLong : imageStatus;
    return item->lLastStatus == 0;
}

// The page end found the job over while the pipeline still runs (its
// finishing packet not read yet): nothing reads the read pipes any more,
// so their writers are let go first (none is left waiting for space while
// the cancel runs), then the IO thread is cancelled.
void StopPipeline(CScannerManagerScannerItem *item)
{
    for (CExtPipe *pipe : item->pReadPipe)
        if (pipe != nullptr) pipe->Abort();
    if (item->blJobAlive && JobThreadStarted(item, JobThread_IO) && item->blIOEnded.load() == 0) {
        DbgPrintf(1, "  EndJob: the pipeline still runs, cancel it");
        DoCancel(item);
    }
}

}  // namespace

bool EndJob(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>EndJob()");
    SCANPARAMETER_UNION dev;
    item->pScanner->GetNewScanParameter(&dev);
    bool result = true;
    const bool cancelled = item->blCancel.load() != 0;
    if (item->blContinuousScan && item->pReadPipe[JobSide_Front] != nullptr && item->blJobAlive &&
        JobThreadStarted(item, JobThread_IO))
        result = DrainContinuous(item);
    StopPipeline(item);
    ReleaseJobResources(item);
    // Nothing of the pipeline is left: the next KQStartScan starts afresh.
    item->blJobAlive = 0;
    item->blHeldReleaseUnit[JobSide_Front] = item->blHeldReleaseUnit[JobSide_Rear] = 0;
    IoObject &io = *item->pIoObject;
    if (!KeepsUnitForEject(item, dev, cancelled)) {
        IoLockBracket bracket(&io);
        bracket.Take();
        io.ReleaseUnit(2);
    }
    io.FinishReadImage();
    DbgPrintf(1, "<=EndJob() ret=%d", result);
    return result;
}
