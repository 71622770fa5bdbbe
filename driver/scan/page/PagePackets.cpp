// Reading what is left of a page in the read pipes, for the page end.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/page/PageEndSteps.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/ReadPacket.h"

bool PageEndState::SeparateRearPackets() const { return item->blRearPackets != 0; }

bool PageEndState::Cancelled() const { return item->blCancel.load() != 0; }

// Both counters live in the item. EndPage raises dwEOFPageCount before it calls the front or rear
// page end, so in the EOF flow the count already includes the page that is ending.
uint32_t PageCount(const CScannerManagerScannerItem *item)
{
    return item->blEOFCounting || item->blEOFDuplexMode ? item->dwEOFPageCount : item->dwPagesStarted;
}

// The test is for equality with either the application's or the device's JobPages, so the smaller
// limit is met first. With limits of 5 and 3, the page end that sees a count of 3 ends the job.
bool AtPageLimit(const PageEndState &e)
{
    const uint32_t count = PageCount(e.item);
    return count == e.ap.JobPages || count == e.dev.JobPages;
}

void SetEndingPage(CScannerManagerScannerItem *item, const char *logLine)
{
    // The lock covers the choice of counter as well as the store, since EndPage raises
    // dwEOFPageCount under the same lock. logLine is used as a format and must take exactly one
    // int.
    KqCriticalSectionLock lock(&item->csJob);
    const bool eof = item->blEOFCounting || item->blEOFDuplexMode;
    item->dwEndingPage = eof ? item->dwEOFPageCount : item->dwPagesStarted;
    if (eof) DbgPrintf(1, logLine, static_cast<int>(item->dwEndingPage));
}

namespace {

void TakeImageCodes(PageEndState &e, const PipePacketHeader &h, bool frontBytes)
{
    CScannerManagerScannerItem *item = e.item;
    if (h.lStatusLong != 0) {
        item->lLastStatus = h.lStatusLong;
        DbgPrintf(1, "  EndPage ImagePacket before ReleaseUnit packet get status %d.", h.lStatusLong);
        e.blStatus = true;
        e.result = 0;
    } else if (h.lMessageStatusLong != 0) {
        item->lLastMessage = h.lMessageStatusLong;
        DbgPrintf(1, "  EndPage: ImagePacket before ReleaseUnit packet get message %d.", h.lMessageStatusLong);
        e.blMessage = true;
    }
    // In a two-pipe duplex job the rear page is as long as the front one, so front bytes dropped
    // here still count. Skipped packets of 4096 and 1000 bytes add 5096, which DropRestOfRearPage
    // later takes from a header-less rear pipe.
    if (frontBytes && item->blDuplex && !item->blInterleavedDuplex && !e.Cancelled())
        item->dwFrontPageBytes += h.dwSize;
}

}  // namespace

bool ReadToReleaseUnit(PageEndState &e, uint32_t side, CExtPipe *pipe, CExtPipe *countPipe, const char *prefix,
                       bool frontBytes, ReleaseDecision stop)
{
    CScannerManagerScannerItem *item = e.item;
    CExtPipe *rear = item->pReadPipe[JobSide_Rear];
    // Decided once, before the first packet. Rear packets of their own rule it out, because front
    // sizes say nothing about where those begin and end.
    const bool skipRear = side == JobSide_Front && item->blDuplex && !e.SeparateRearPackets() && rear != nullptr &&
                          (e.Cancelled() || item->blInterleavedDuplex);
    for (;;) {
        PipePacketHeader h{};
        if (!NextHeader(item, side, pipe, &h)) return false;
        LogHeader(prefix, h);
        if (h.dwPacketType == PipePacket_Image) TakeImageCodes(e, h, frontBytes);
        // TakeMicr is given the payload size, so the loop goes on without the payload skip below.
        if (h.dwPacketType == PipePacket_MICR) {
            if (!TakeMicr(item, pipe, h.dwSize)) return false;
            continue;
        }
        // The rear page end passes the front pipe as countPipe, so rear page marks are counted out
        // of the front pipe.
        if (h.dwPacketType == PipePacket_EOP) countPipe->DecreasePageCount();
        // Exactly dwSize bytes must go before the next NextHeader call, or payload would be read
        // as a header.
        if (!ReadFromPipe(item, pipe, h.dwSize, nullptr)) return false;
        // The header-less rear pipe holds bytes beside the front image
        // packets only: an image-information or mark payload has none.
        if (skipRear && h.dwPacketType == PipePacket_Image && !ReadFromPipe(item, rear, h.dwSize, nullptr))
            return false;
        if (h.dwPacketType != PipePacket_ReleaseUnit) continue;
        // A refused release unit is dropped and reading goes on to the next one; e.release holds
        // only the accepted one. The callback may also return true after setting blPipeFailed, so
        // callers check that flag besides the return value.
        if (stop(e, h)) {
            e.release = h;
            e.blPacket = true;
            return true;
        }
    }
}

// Unlike ReadToReleaseUnit, this leaves the packets' codes out of the record; the caller sees them
// only through *release and *imageStatus.
bool DiscardToReleaseUnit(CScannerManagerScannerItem *item, uint32_t side, bool finishedOnly, bool both,
                          PipePacketHeader *release, int32_t *imageStatus)
{
    CExtPipe *pipe = item->pReadPipe[side];
    CExtPipe *other = item->pReadPipe[side == JobSide_Front ? JobSide_Rear : JobSide_Front];
    if (imageStatus != nullptr) *imageStatus = 0;
    for (;;) {
        PipePacketHeader h{};
        if (!NextHeader(item, side, pipe, &h)) return false;
        // Only the first nonzero status is kept: image packets with 0, 5 and 7 give 5.
        if (imageStatus != nullptr && *imageStatus == 0 && h.dwPacketType == PipePacket_Image)
            *imageStatus = h.lStatusLong;
        if (!ReadFromPipe(item, pipe, h.dwSize, nullptr)) return false;
        if (both && other != nullptr && h.dwPacketType == PipePacket_Image &&
            !ReadFromPipe(item, other, h.dwSize, nullptr))
            return false;
        if (h.dwPacketType != PipePacket_ReleaseUnit) continue;
        // With finishedOnly, the release units of pages still queued are passed over until the
        // job's last one.
        if (finishedOnly && !h.blJobFinished) continue;
        *release = h;
        return true;
    }
}

// Call it only after a release unit was accepted into e.release. Its status replaces one taken
// from an image packet, while zero codes leave the earlier ones standing.
void TakeReleaseCodes(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    if (e.release.lStatusLong != 0) {
        item->lLastStatus = e.release.lStatusLong;
        DbgPrintf(1, "  EndPage release unit packet get status %d.", e.release.lStatusLong);
        e.blStatus = true;
        e.result = 0;
    } else if (e.release.lMessageStatusLong != 0) {
        item->lLastMessage = e.release.lMessageStatusLong;
        DbgPrintf(1, "  EndPage release unit packet get message %d.", e.release.lMessageStatusLong);
        e.blMessage = true;
    }
}

void NoteSimplexMultiFeedMessage(PageEndState &e)
{
    CScannerManagerScannerItem *item = e.item;
    // lLastMessage is not cleared at a page start, so blMessage is needed to show that this page
    // end met a message itself. Two-pipe duplex front pages go through MultiFeedMessage instead.
    if (!e.blMessage || item->lLastMessage != KQ_ERR_MULTIFEED || item->blDuplex) return;
    item->blReportMessage = 1;
    DbgPrintf(1, "  simplex multi-feed (message)");
}
