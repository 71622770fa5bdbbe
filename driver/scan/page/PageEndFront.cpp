// The front page end: the rest of the page in the front read pipe up to its
// release-unit packet, with the EOF and Trelix duplex modes' drain of the
// rear pipe when the job stops there.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/page/PageEndSteps.h"
#include "driver/scan/read/ReadSide.h"

namespace {

// A release unit outside the EOF and Trelix modes: a cancelled job reads
// on to the packet that finishes it.
bool PlainRelease(PageEndState &e, const PipePacketHeader &h) { return !(e.Cancelled() && h.blJobFinished == 0); }

bool CountAtLimit(const PageEndState &e)
{
    const CScannerManagerScannerItem *item = e.item;
    if (item->blEOFDuplexMode) return item->dwEOFPageCount == e.ap.JobPages;
    return item->dwPagesStarted == e.ap.JobPages;
}

// The front page stops the job in the EOF and Trelix modes: the rear pipe
// is emptied, so that the IO thread never waits on it.
bool DrainRelease(PageEndState &e, const PipePacketHeader &h, bool atLimit)
{
    if (atLimit) DbgPrintf(1, "  Till max scan count (%i) in (front) Page.", static_cast<int>(e.ap.JobPages));
    const DeviceDuplexMultiFeedStyle style = e.item->pScanner->GetDuplexMultiFeedStyle();
    if (h.lStatusLong == KQ_ERR_MULTIFEED &&
        (style == DuplexMultiFeedToRearPage || style == DuplexMultiFeedBothPages)) {
        DbgPrintf(1, "  EOF duplex mode + forward multi-feed to rear, don't clear rear pipe.");
        return PlainRelease(e, h);
    }
    DbgPrintf(1, "  EOF/Trelix duplex mode clear rear pipe data to prevent dead lock.");
    PipePacketHeader rear{};
    if (!DiscardToReleaseUnit(e.item, JobSide_Rear, false, false, &rear)) {
        e.blPipeFailed = true;
        return true;
    }
    if (rear.blJobFinished) return true;
    return PlainRelease(e, h);
}

bool SeparateRearRelease(PageEndState &e, const PipePacketHeader &h)
{
    const bool status = h.lStatusLong != 0 || e.item->lLastStatus != 0;
    if (e.Cancelled()) {
        DbgPrintf(1, "  Cancel in (front) Page.");
        if (status) DbgPrintf(1, "  Error in (front) Page.");
        return DrainRelease(e, h, CountAtLimit(e));
    }
    if (status) {
        DbgPrintf(1, "  Error in (front) Page.");
        return DrainRelease(e, h, CountAtLimit(e));
    }
    if (CountAtLimit(e)) return DrainRelease(e, h, true);
    return true;
}

}  // namespace

void FrontPageEnd(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    DbgPrintf(1, "  EndPage withdraw image data in pipe.");
    ReadScanWithdrawBuffer(item);
    DbgPrintf(1, "  EndPage wait release unit packet.");
    SetEndingPage(item, "  In EOF flow ending page (%d)");
    CExtPipe *front = item->pReadPipe[JobSide_Front];
    const bool read = ReadToReleaseUnit(e, JobSide_Front, front, front, "", true,
                                        e.SeparateRearPackets() ? SeparateRearRelease : PlainRelease);
    if (!read || e.blPipeFailed) {
        // A pipe failed: its code is the last status; nothing more comes.
        e.result = 0;
        e.blStatus = true;
        item->blJobAlive = 0;
        return;
    }
    TakeReleaseCodes(e);
    const bool keep = item->blTrelixDuplexMode && !e.Cancelled() && item->lLastStatus == 0;
    if (!keep) item->blJobAlive = e.release.blJobFinished ? 0 : 1;
    NoteSimplexMultiFeedMessage(e);
}
