// The IO thread's read loop of one page: blocks of the transfer size until
// an end mark, a failure, a cancel or the end of the bytes, and the end test
// after every read.
#include <algorithm>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadSteps.h"

namespace {

// Whether this read counts down the page's bytes.
bool Capped(const IOThreadJob &job)
{
    const IOThreadModes &m = job.modes;
    const bool rearSide = job.EofRearSide() || (m.trelix && job.trelix.rear);
    return !(m.continuous || m.unknownLength || m.compressed || m.sizeMayChange || rearSide);
}

uint32_t NextReadSize(IOThreadJob &job)
{
    uint32_t size = job.transfer;
    if (!Capped(job)) return size;
    // The end-of-file and Trelix sides end only through the device's marks:
    // once the count is spent their reads go on at the transfer size.
    if (job.remaining <= 0 && (job.modes.eofDuplex || job.modes.trelix)) return size;
    // Modes 2 and 3 read whole blocks to the end of a page: the block the
    // page ends in is what the de-duplex split walks, and in mode 3 the
    // last rear chunk lies past the page's count, behind its gap.
    if (job.modes.wholeBlocks) {
        job.remaining -= size;
        return size;
    }
    size = static_cast<uint32_t>(std::min<int64_t>(size, std::max<int64_t>(job.remaining, 0)));
    job.remaining -= size;
    return size;
}

bool ReadBlock(IOThreadJob &job, uint32_t size, uint32_t *got)
{
    uint8_t *front = job.frontBuffer, *rear = nullptr;
    switch (job.modes.selector) {
    case IOReadSelector::Front: break;
    case IOReadSelector::Rear: rear = front, front = nullptr; break;
    case IOReadSelector::Both: rear = job.rearBuffer; break;
    }
    DbgPrintf(1, "IOThread: Read image %d Bytes remain %lld bytes", static_cast<int>(size),
              static_cast<long long>(job.remaining));
    return job.io.ReadImage(job.item, front, rear, size, 0, got);
}

// The page-end request of the application: KQStopScan ended this page
// before its end. Cleared once looked at.
bool ApplicationEndedPage(IOThreadJob &job)
{
    KqCriticalSectionLock lock(&job.item->csJob);
    uint32_t request = job.item->dwEndingPage;
    if (request == 0) return false;
    job.item->dwEndingPage = 0;
    if (job.modes.sheetPages) request = (request + 1) / 2;
    bool ends = request == job.page;
    if (job.modes.trelix) ends = ends && (!job.trelix.ended || job.trelix.pending);
    // A page the application ended is cut short only while its front is
    // read: the request of a page that was read to its end arrives while
    // the rear or the sheet's closing read is under way, and must not cut
    // them off (the device would still hold the sheet's end).
    if (job.modes.eofDuplex) ends = ends && job.ReadingEofFront();
    if (ends) DbgPrintf(1, "IOThread: AP end current scanning page (page %d)", static_cast<int>(job.page));
    return ends;
}

// A failed read ends the loop: the device gives nothing more of the page.
bool EndsAfterFailedRead(IOThreadJob &job)
{
    if (job.failCode == KQ_ERR_READ_ABORT) {
        DbgPrintf(1, "IOThread: *user press HW cancel");
        job.hardwareCancel = true;
    } else {
        DbgPrintf(1, "IOThread: *IoErrorCancel");
        job.ioErrorCancel = true;
    }
    DbgPrintf(1, "IOThread: Remaining size=%lld *IoErrorCancel", static_cast<long long>(job.remaining));
    job.cancelNoted = true;
    return true;
}

bool IsPageMark(IOReadOutcome outcome)
{
    return outcome == IOReadOutcome::EndOfPage || outcome == IOReadOutcome::EndOfScanMark ||
           outcome == IOReadOutcome::EndOfFile;
}

// The end test after a read: true when the loop ends.
bool LoopEnds(IOThreadJob &job, IOReadOutcome outcome)
{
    if (job.CancelRequested()) {
        DbgPrintf(1, "IOThread: Remaining size=%lld *User Cancel", static_cast<long long>(job.remaining));
        job.cancelNoted = true;
        // Without feature 61 the page is read on to its end, unless the
        // device failed the read: reading on would only fail again, and in
        // the modes whose pages end by the device's marks never stop.
        if (!job.lastReadOk) return EndsAfterFailedRead(job);
        // A continuous stream's byte count never runs down: its page ends
        // at the sheet's mark, and the stream is not read on past it.
        if (job.modes.continuous) return IsPageMark(outcome) || job.FeatureOn(kFeature61_CancelAtOnce);
        return job.NothingLeft() || job.FeatureOn(kFeature61_CancelAtOnce);
    }
    if (job.modes.continuous && (job.adfStatus & 0x1) == 0) {
        DbgPrintf(1, "IOThread: Continuous scan no paper");
        return true;
    }
    if (job.NothingLeft()) {
        DbgPrintf(1, "IOThread: Remaining size=0");
        return true;
    }
    if (job.lastReadOk) return ApplicationEndedPage(job);
    return EndsAfterFailedRead(job);
}

}  // namespace

void ReadIOPage(IOThreadJob &job)
{
    for (;;) {
        const bool capped = Capped(job);
        const uint32_t size = NextReadSize(job);
        uint32_t got = 0;
        const bool ok = ReadBlock(job, size, &got);
        uint32_t effective = got;
        const IOReadOutcome outcome = ClassifyRead(job, ok, ok ? 0 : job.io.lErrorCode, size, &effective);
        switch (outcome) {
        case IOReadOutcome::EndOfPage:
        case IOReadOutcome::EndOfScanMark: OnPageEnd(job, outcome, size, effective); break;
        case IOReadOutcome::EndOfFile:
            OnEndOfFile(job, effective);
            // One-sided, the side goes on after an end of file: the count
            // gets back what the read did not carry, so the rest of the
            // side is read into the same page instead of being cut off by
            // an end mark of the driver's own.
            if (capped && !job.modes.eofDuplex && effective < size) job.remaining += size - effective;
            break;
        case IOReadOutcome::Data: OnPlainData(job, size); break;
        case IOReadOutcome::Failed: OnFailedRead(job); break;
        }
        if (LoopEnds(job, outcome)) return;
    }
}
