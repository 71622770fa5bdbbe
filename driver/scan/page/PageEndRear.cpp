// The rear page end of a two-pipe duplex sheet: in the EOF and Trelix
// modes the rear pipe's own packets up to its release unit; otherwise the
// front page's forwarded multi-feed, and a cancel drains the front pipe.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/page/PageEndSteps.h"
#include "driver/scan/pipe/ReadPacket.h"
#include "driver/scan/read/ReadSide.h"

namespace {

bool RearRelease(PageEndState &e, const PipePacketHeader &h)
{
    if (!e.Cancelled()) return true;
    if (h.bADFStatus != 0) {
        DbgPrintf(1, "  Cancel in (rear) Page.");
        DbgPrintf(1, "  Has next Page.");
        DbgPrintf(1, "  Trelix duplex mode clear front pipe data to prevent dead lock.");
        PipePacketHeader front{};
        if (!DiscardToReleaseUnit(e.item, JobSide_Front, false, false, &front)) {
            e.blPipeFailed = true;
            return true;
        }
    }
    return h.blJobFinished != 0;
}

void SeparateRearPage(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    DbgPrintf(1, "  (EOF/Trelix duplex mode) EndPage wait release unit packet.");
    SetEndingPage(item, "  (EOF/Trelix duplex mode) Ending page (%d)");
    if (!ReadToReleaseUnit(e, JobSide_Rear, item->pReadPipe[JobSide_Rear], item->pReadPipe[JobSide_Front], " (Rear)",
                           false, RearRelease) ||
        e.blPipeFailed) {
        e.result = 0;
        item->blJobAlive = 0;
        return;
    }
    TakeReleaseCodes(e);
    item->blJobAlive = e.release.blJobFinished ? 0 : 1;
    NoteSimplexMultiFeedMessage(e);
}

void CancelledRearPage(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    const bool pendingStatus = item->blForwardPending && !item->blForwardAsMessage;
    // Once the finishing packet was read, nothing more comes to wait for.
    if ((item->bPageADFStatus & 0x01) != 0 && !pendingStatus && item->blJobAlive) {
        DbgPrintf(1, "  Cancel in (rear) Page wait release unit.");
        PipePacketHeader release{};
        DiscardToReleaseUnit(item, JobSide_Front, true, true, &release);
    }
    item->lLastStatus = 0;
    item->lLastMessage = 0;
    item->blJobAlive = 0;
    e.result = 1;
}

void ForwardedCondition(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    if (!item->blForwardPending) return;
    if (item->blForwardAsMessage) {
        DbgPrintf(1, "  forward message(%d) in rear Page.", item->lForwardCode);
        item->blReportMessage = 1;
        item->lLastMessage = item->lForwardCode;
    } else {
        DbgPrintf(1, "  forward status(%d) in rear Page.", item->lForwardCode);
        item->lLastStatus = item->lForwardCode;
        e.result = 0;
    }
}

// The header-less rear pipe holds exactly the front page's byte count for
// this page; what the read side did not take (a page stopped before its
// first read) is dropped here, or the next sheet's rear page would get it.
// False when the rear pipe failed (its code is the last status).
bool DropRestOfRearPage(CScannerManagerScannerItem *item)
{
    const uint32_t left = item->dwFrontPageBytes;
    item->dwFrontPageBytes = 0;
    if (left == 0) return true;
    DbgPrintf(1, "  EndPage drop rear page bytes left=%d", static_cast<int>(left));
    return ReadFromPipe(item, item->pReadPipe[JobSide_Rear], left, nullptr);
}

}  // namespace

void RearPageEnd(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    DbgPrintf(1, "  EndPage rear page.");
    DbgPrintf(1, "  EndPage withdraw rear image data in pipe.");
    ReadScanWithdrawBuffer(item);
    item->blRearPage = 0;
    item->bPageADFStatus = item->bSavedADFStatus;
    if (e.SeparateRearPackets()) {
        e.result = 1;
        if (item->blJobAlive) SeparateRearPage(e);
    } else {
        const bool dropped = DropRestOfRearPage(item);
        if (e.Cancelled()) {
            CancelledRearPage(e);
        } else {
            e.result = dropped ? 1 : 0;
            ForwardedCondition(e);
        }
    }
}
