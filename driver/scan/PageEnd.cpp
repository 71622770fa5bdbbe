/*
 * Ends a page of a running job and decides whether another follows. For a one-sided page it drains
 * the front read pipe up to the release-unit packet, storing statuses, messages and MICR data in
 * the job item on the way. The release packet's ADF status, the last status, the cancel flag and
 * the page counts then settle whether blJobRunning is cleared. Continuous and carried pages are
 * decided without touching the pipe.
 */
#include <algorithm>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/CExtPipe.h"
#include "driver/scan/PageFlow.h"
#include "driver/scan/PipePacket.h"

namespace {

bool LastStatusOrCancel(const CScannerManagerScannerItem *item)
{
    return item->blCancel.load() != 0 || item->lLastStatus != 0;
}

void LogHeader(const PipePacketHeader &h)
{
    DbgPrintf(1, " Get Packet type=%d ", static_cast<int>(h.dwPacketType));
    DbgPrintf(1, " Get Packet dwSize=%d ", static_cast<int>(h.dwSize));
    DbgPrintf(1, " Get Packet bADFStatus=%d ", h.bADFStatus);
    DbgPrintf(1, " Get Packet lStatusLong=%d ", h.lStatusLong);
    DbgPrintf(1, " Get Packet lMessageStatusLong=%d ", h.lMessageStatusLong);
    DbgPrintf(1, " Get Packet blJobFinished=%d ", h.blJobFinished);
}

// A MICR packet: its record and characters go into the job state, bounded
// by their fields; whatever else the packet carries is skipped.
void TakeMicr(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size)
{
    // The three reads add up to exactly the packet's size, which leaves the pipe at the next
    // header. A packet no longer than the record field leaves 0 bytes for the text.
    const uint32_t record = std::min<uint32_t>(size, sizeof item->bMICRRecord);
    const uint32_t text = std::min<uint32_t>(size - record, sizeof item->bMICRData);
    pipe->Read(record, item->bMICRRecord);
    pipe->Read(text, item->bMICRData);
    pipe->Read(size - record - text, nullptr);
    uint64_t number;
    uint32_t font;
    // Copied out bytewise because the record is a plain byte array with no promised alignment: the
    // number fills its first 8 bytes, the font the next 4.
    std::memcpy(&number, item->bMICRRecord, sizeof number);
    std::memcpy(&font, item->bMICRRecord + 8, sizeof font);
    DbgPrintf(1, "AP get micr data ");
    DbgPrintf(1, "RecordNo=%d", static_cast<int>(number));
    DbgPrintf(1, "FontType=%d", static_cast<int>(font));
    DbgDump(1, item->bMICRData, sizeof item->bMICRData);
}

// The front page of a one-sided job: headers up to the page's release-unit
// packet (with a cancel, up to the one that finishes the job).
int ReadToReleaseUnit(CScannerManagerScannerItem *item, PipePacketHeader *release)
{
    CExtPipe *pipe = item->pReadPipe[JobSide_Front];
    int result = 1;
    {
        // The IO side's counters are picked and copied under the job lock, so the mode and the
        // count belong together.
        KqCriticalSectionLock lock(&item->csJob);
        item->dwEndingPage = item->blEOFCounting ? item->dwEOFPageCount : item->dwPagesStarted;
        if (item->blEOFCounting) DbgPrintf(1, "  In EOF flow ending page (%d)", static_cast<int>(item->dwEndingPage));
    }
    for (;;) {
        PipePacketHeader h{};
        pipe->Read(sizeof h, reinterpret_cast<uint8_t *>(&h));
        LogHeader(h);
        if (h.dwPacketType == PipePacket_Image) {
            // A status fails the page but does not stop the loop, since the packets up to the
            // release unit must still be taken out. A message is only recorded, and only when
            // there is no status.
            if (h.lStatusLong != 0) {
                item->lLastStatus = h.lStatusLong;
                DbgPrintf(1, "  EndPage ImagePacket before ReleaseUnit packet get status %d.", h.lStatusLong);
                result = 0;
            } else if (h.lMessageStatusLong != 0) {
                item->lLastMessage = h.lMessageStatusLong;
                DbgPrintf(1, "  EndPage: ImagePacket before ReleaseUnit packet get message %d.",
                          h.lMessageStatusLong);
            }
        }
        if (h.dwPacketType == PipePacket_MICR) {
            TakeMicr(item, pipe, h.dwSize);
            // TakeMicr has already consumed the payload; falling through would read dwSize bytes a
            // second time and lose the next header.
            continue;
        }
        if (h.dwPacketType == PipePacket_EOP) pipe->DecreasePageCount();
        // The page is over for the application, so leftover payload is dropped to bring the next
        // header to the front of the pipe.
        if (h.dwSize != 0) pipe->Read(h.dwSize, nullptr);
        if (h.dwPacketType != PipePacket_ReleaseUnit) continue;
        // A cancelled job goes on to the packet that finishes it.
        if (item->blCancel.load() != 0 && h.blJobFinished == 0) continue;
        *release = h;
        return result;
    }
}

}  // namespace

bool EndPage(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>EndPage");
    SCANPARAMETER_UNION ap, dev;
    item->pScanner->GetAPScanParameter(&ap);
    item->pScanner->GetNewScanParameter(&dev);
    int result = 1;
    // Taken from the status the page began with; the release packet overwrites bPageADFStatus
    // further down.
    const bool paper = (item->bPageADFStatus & 0x01) != 0;
    // Nothing is drained here. The job keeps running only while bit 0 of the ADF status reports
    // paper and there is neither a status nor a cancel. A carry that is pending does not count
    // once either has occurred, and the page then ends the ordinary way.
    if (item->blContinuousScan || (item->blCarryPending && !LastStatusOrCancel(item))) {
        if (!(paper && !LastStatusOrCancel(item))) item->blJobRunning = 0;
        DbgPrintf(1, "<=EndPage Ret=%d", result);
        return true;
    }
    // Counted before the pipe is drained, because ReadToReleaseUnit copies this count into
    // dwEndingPage and the page limit below compares it.
    if (item->blEOFCounting || item->blEOFDuplexMode) {
        KqCriticalSectionLock lock(&item->csJob);
        ++item->dwEOFPageCount;
    }
    if (item->blDuplex) {
        DbgPrintf(1, "  EndPage of a two-sided page is not in this driver yet");
        item->lLastStatus = KQ_ERR_PARAMETER;
        item->blJobRunning = 0;
        DbgPrintf(1, "<=EndPage Ret=%d", 0);
        return false;
    }

    bool endJob = true;  // no packet left to decide with: the pipeline is finished
    // A job whose finishing packet was already read has nothing more to send, so waiting for a
    // release unit would not end.
    if (item->blJobAlive && item->pReadPipe[JobSide_Front] != nullptr) {
        DbgPrintf(1, "  EndPage wait release unit packet.");
        PipePacketHeader release{};
        result = ReadToReleaseUnit(item, &release);
        // A status here replaces one taken from an image packet. If this one is 0, the earlier
        // status and the failed result both stand.
        if (release.lStatusLong != 0) {
            item->lLastStatus = release.lStatusLong;
            DbgPrintf(1, "  EndPage release unit packet get status %d.", release.lStatusLong);
            result = 0;
        } else if (release.lMessageStatusLong != 0) {
            item->lLastMessage = release.lMessageStatusLong;
            DbgPrintf(1, "  EndPage release unit packet get message %d.", release.lMessageStatusLong);
            // As a message, a multi-feed is flagged for reporting but leaves the page good.
            if (release.lMessageStatusLong == KQ_ERR_MULTIFEED) {
                item->blReportMessage = 1;
                DbgPrintf(1, "  simplex multi-feed (message)");
            }
        }
        // Cleared by the finishing packet, which keeps a later call from waiting on the pipe.
        item->blJobAlive = release.blJobFinished == 0;
        item->bPageADFStatus = release.bADFStatus;
        // Must follow the status handling above, since LastStatusOrCancel looks at the status just
        // stored. With bit 0 set, no status and no cancel, the job goes on.
        endJob = (release.bADFStatus & 0x01) == 0 || LastStatusOrCancel(item);
    }
    const uint32_t count = item->blEOFCounting || item->blEOFDuplexMode ? item->dwEOFPageCount : item->dwPagesStarted;
    // Either limit ends the job, the application's or the device's. With JobPages at 3 the third
    // page ends it even if paper is left.
    if (count == ap.JobPages || count == dev.JobPages) endJob = true;
    if (endJob) item->blJobRunning = 0;
    DbgPrintf(1, "<=EndPage Ret=%d", result);
    // Tells about the page and not the job: the last good page returns true with blJobRunning
    // already cleared.
    return result == 1;
}
