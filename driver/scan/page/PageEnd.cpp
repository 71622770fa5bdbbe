// The page end: what is left of the page in the read pipes, up to its
// release-unit packet, and whether the job goes on. In a two-pipe duplex
// job a multi-feed found on the front page can be forwarded to the rear
// page, reported on both pages, or end the job.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/page/PageEndSteps.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/PipePacket.h"
#include "driver/scan/pipe/ReadPacket.h"
#include "driver/scan/read/ReadSide.h"
#include "driver/scan/read/ScanParameterBits.h"

namespace {

void JobEnds(CScannerManagerScannerItem *item) { item->blJobRunning = 0; }

bool LastStatusOrCancel(const PageEndState &e) { return e.Cancelled() || e.item->lLastStatus != 0; }

void ForwardToRear(CScannerManagerScannerItem *item, bool asMessage)
{
    item->blForwardPending = 1;
    item->blForwardAsMessage = asMessage ? 1 : 0;
    item->lForwardCode = KQ_ERR_MULTIFEED;
}

// A multi-feed the front page reported as a status, by the duplex style.
void MultiFeedStatus(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    switch (item->pScanner->GetDuplexMultiFeedStyle()) {
    case DuplexMultiFeedToRearPage:
        DbgPrintf(1, "  duplex multi-feed: forward to rear page. (status)");
        item->blRearPage = 1;
        ForwardToRear(item, false);
        e.result = 1;
        // The status travels with the forwarding and is raised at the rear
        // page's end: left as the last status it would stop the rear page's
        // read before a byte of it was delivered.
        item->lLastStatus = 0;
        if (e.SeparateRearPackets()) {
            DbgPrintf(1, "  EOF/Trelix duplex mode, reset status.");
            item->lLastMessage = KQ_ERR_MULTIFEED;
            item->blJobAlive = 1;
        }
        break;
    case DuplexMultiFeedBothPages:
        DbgPrintf(1, "  duplex multi-feed: set both page. (status)");
        item->blRearPage = 1;
        ForwardToRear(item, false);
        item->bSavedADFStatus = e.release.bADFStatus;
        DbgPrintf(1, "  set front page error as message. (status)");
        item->lLastStatus = 0;
        item->lLastMessage = KQ_ERR_MULTIFEED;
        item->blReportMessage = 1;
        item->blJobAlive = 1;
        e.result = 1;
        if (StopsAndEjectsOnMultiFeed(e.dev)) {
            IoLockBracket bracket(item->pIoObject);
            bracket.Take();
            item->pIoObject->ReleaseUnit(2);
        }
        break;
    default:
        JobEnds(item);
        e.result = 0;
        break;
    }
}

// A multi-feed the front page reported as a message, by the duplex style.
void MultiFeedMessage(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    item->blRearPage = 1;
    item->bSavedADFStatus = e.release.bADFStatus;
    switch (item->pScanner->GetDuplexMultiFeedStyle()) {
    case DuplexMultiFeedDefault: item->blReportMessage = 1; break;
    case DuplexMultiFeedBothPages:
        item->blReportMessage = 1;
        DbgPrintf(1, "  duplex multi-feed: forward to rear page. (message)");
        ForwardToRear(item, true);
        break;
    default:
        item->blReportMessage = 0;
        DbgPrintf(1, "  duplex multi-feed: forward to rear page. (message) Reset front page message.");
        ForwardToRear(item, true);
        break;
    }
}

// A status that the read side took from the page's packets (the read
// thread met it before the page end could) fails the page as one the page
// end read itself would: KQStopScan reports it instead of success.
void FailOnReadStatus(PageEndState &e)
{
    if (e.item->lLastStatus != 0) e.result = 0;
}

void Tail(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    const bool twoPipe = item->blDuplex && !item->blInterleavedDuplex;
    if (!e.blPacket) {
        // The pipeline's finishing packet was read already (or a pipe
        // failed): nothing more comes, so the job is over.
        JobEnds(item);
    } else if (!twoPipe || e.Cancelled()) {
        // A finished pipeline delivers no further page.
        item->bPageADFStatus = e.release.bADFStatus;
        if ((e.release.bADFStatus & 0x01) == 0 || LastStatusOrCancel(e) || !item->blJobAlive) JobEnds(item);
        FailOnReadStatus(e);
    } else if (e.blStatus && item->lLastStatus == KQ_ERR_MULTIFEED) {
        MultiFeedStatus(e);
    } else if (e.blMessage && item->lLastMessage == KQ_ERR_MULTIFEED) {
        MultiFeedMessage(e);
    } else if (item->lLastStatus != 0) {
        JobEnds(item);
        e.result = 0;
    } else {
        item->blRearPage = 1;
        item->bSavedADFStatus = e.release.bADFStatus;
    }
    if (AtPageLimit(e)) JobEnds(item);
}

void RearTail(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    if ((item->bPageADFStatus & 0x01) == 0 || LastStatusOrCancel(e) || !item->blJobAlive) JobEnds(item);
    FailOnReadStatus(e);
    if (AtPageLimit(e)) JobEnds(item);
}

bool IsPageMark(uint8_t type) { return type == PipePacket_EOP || type == PipePacket_EOS; }

// A continuous page that ended by its byte count (every byte delivered, or
// the application stopped it) leaves the rest of its packets, up to its
// mark, in the stream: they are skipped here, so that the mark's ADF status
// decides this page's end and the next page begins with its own bytes.
void SkipToPageMark(CScannerManagerScannerItem *item)
{
    while (!IsPageMark(item->dwPacketType)) {
        ReadScanWithdrawBuffer(item);
        if (!GetImageToBufferContinuousScan(item)) break;
    }
    ReadScanWithdrawBuffer(item);
}

// The rear page of a two-sided continuous sheet ended: what it left of its
// bytes (or of its packets, up to its mark) is dropped, and the front
// stream goes on where its page mark left it.
void EndContinuousRearPage(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    DbgPrintf(1, "  EndPage continuous rear page.");
    if (!LastStatusOrCancel(e)) {
        if (RearHasPackets(item)) {
            SkipToPageMark(item);
        } else {
            ReadScanWithdrawBuffer(item);
            // Stopped before its first read: its bytes are all still there.
            if (item->ReadStage == 4 && item->dwFrontPageBytes != 0)
                ReadFromPipe(item, item->pReadPipe[JobSide_Rear], item->dwFrontPageBytes, nullptr);
        }
    }
    item->blRearPage = 0;
    item->dwFrontPageBytes = 0;
    item->dwPacketBytesLeft = 0;
    item->ReadStage = 1;
    item->dwPacketType = PipePacket_EOP;
    item->blEOPPadding = 0;
    item->pFrontSource = item->pReadPipe[JobSide_Front];
    item->pRearSource = item->pReadPipe[JobSide_Rear];
    // The sheet's last mark tells of the paper: the front's without rear
    // packets; with them, whichever side ended last (the other's says the
    // sheet was still in the scanner).
    if (RearHasPackets(item))
        item->bPageADFStatus &= item->bSavedADFStatus;
    else
        item->bPageADFStatus = item->bSavedADFStatus;
}

// A continuous job ends with the paper, a cancel or a status, or once the
// pipeline's finishing packet has come. Two-sided, the front page's end
// leads to its rear page, and the sheet's end decides.
void ContinuousEnd(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    if (TwoSidedContinuous(item) && item->blRearPage) {
        EndContinuousRearPage(e);
    } else {
        if (item->blContinuousScan && !LastStatusOrCancel(e)) SkipToPageMark(item);
        if (TwoSidedContinuous(item) && !LastStatusOrCancel(e)) {
            DbgPrintf(1, "  EndPage continuous front page, the rear page follows.");
            item->bSavedADFStatus = item->bPageADFStatus;
            item->blRearPage = 1;
            return;
        }
    }
    const bool finished = item->blHeldReleaseUnit[JobSide_Front] && item->HeldReleaseUnit[JobSide_Front].blJobFinished;
    if (!((item->bPageADFStatus & 0x01) != 0 && !LastStatusOrCancel(e)) || finished) JobEnds(item);
}

}  // namespace

bool EndPage(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>EndPage");
    PageEndState e;
    e.item = item;
    item->pScanner->GetAPScanParameter(&e.ap);
    item->pScanner->GetNewScanParameter(&e.dev);
    if (item->blContinuousScan || (item->blCarryPending && !LastStatusOrCancel(e))) {
        ContinuousEnd(e);
        DbgPrintf(1, "<=EndPage Ret=%d", 1);
        return true;
    }
    if (item->blEOFCounting || item->blEOFDuplexMode) {
        KqCriticalSectionLock lock(&item->csJob);
        ++item->dwEOFPageCount;
    }
    if (item->blRearPage) {
        RearPageEnd(e);
        RearTail(e);
    } else {
        if (item->blJobAlive && item->pReadPipe[JobSide_Front] != nullptr) FrontPageEnd(e);
        Tail(e);
    }
    DbgPrintf(1, "<=EndPage Ret=%d", e.result);
    return e.result == 1;
}
