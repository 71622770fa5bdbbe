// What the IO thread makes of each image read: the device's end
// conditions (end of page, blank page, EOS mark, end of file, multi-feed,
// skew) and the packets each gives, routed to the side's pipe.
#include <algorithm>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadPackets.h"
#include "driver/scan/io_thread/IOThreadRawDump.h"
#include "driver/scan/io_thread/IOThreadSteps.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/setup/GammaMatrix.h"

namespace {

bool RearSide(const IOThreadJob &job) { return job.EofRearSide() || (job.modes.trelix && job.trelix.rear); }

// The bytes read of a page (the next page-step page reads as many) leave
// out the rear side of the end-of-file mode.
void CountPageBytes(IOThreadJob &job, uint32_t size)
{
    if (!job.EofRearSide()) job.readThisPage += size;
}

// A multi-feed that the read met: as a message it is forwarded to the
// release-unit packet or goes with the next packet; as an error the read
// fails unless the device reports it at the release, which ends the page.
IOReadOutcome MultiFeed(IOThreadJob &job, bool withEndOfPage, uint32_t *effective)
{
    if (job.modes.multiFeedAsMessage) {
        if (job.modes.multiFeedAtRelease) {
            DbgPrintf(1, "IOThread: Foward multifeed to release uit");
            job.ends.multiFeedForwarded = true;
        } else {
            job.pendingMessage = KQ_ERR_MULTIFEED;
            DbgPrintf(1, "IOThread: set multi feed message");
        }
        return withEndOfPage ? IOReadOutcome::EndOfPage : IOReadOutcome::Data;
    }
    if (withEndOfPage) job.ends.multiFeedForwarded = true;
    if (!job.modes.multiFeedAtRelease) return IOReadOutcome::Failed;
    if (!withEndOfPage) *effective = 0;
    DbgPrintf(1, "IOThread: Foward multifeed status and virtual set EOP");
    job.ends.multiFeedForwarded = true;
    return IOReadOutcome::EndOfPage;
}

// The pair's rear block of the two-buffer mode is not read after a front
// read that the IO object did not let through: nothing of it is kept.
void ClearUnreadRear(IOThreadJob &job, uint32_t size)
{
    if (job.modes.twoBuffers && job.rearBuffer != nullptr) std::memset(job.rearBuffer, 0, size);
}

// The last image packet of a side, routed like every image packet.
void WriteSideData(IOThreadJob &job, uint32_t size, uint32_t effective, bool last)
{
    IOImagePacket p;
    p.data = job.frontBuffer;
    p.size = size;
    p.effective = effective;
    p.last = last;
    const bool rear = RearSide(job);
    if (job.modes.twoBuffers) p.rearData = job.rearBuffer;
    if (job.modes.eofDuplex)
        DbgPrintf(1, rear ? "IOThread: EOF duplex write data to (Rear) pipe."
                          : "IOThread: EOF duplex write data to (Front) pipe.");
    if (job.modes.trelix)
        DbgPrintf(1, rear ? "IOThread: Trelix duplex write data to (Rear) pipe."
                          : "IOThread: Trelix duplex write data to (Front) pipe.");
    WriteImagePacket(job, job.SidePipe(), p);
    IORawAppend(job, rear, job.frontBuffer, size);
    if (job.modes.twoBuffers) IORawAppend(job, true, job.rearBuffer, size);
}

// Device JPEG in the two-buffer mode: the sides' streams differ in length,
// so each side's valid bytes go into its own pipe as packets of their own,
// and a side that ended first waits for the other (its further reads give
// nothing). `ended`: the read ended at least one side.
void WriteTwoSidedJpeg(IOThreadJob &job, bool ended)
{
    struct Side {
        CExtPipe *pipe;
        const uint8_t *data;
        uint32_t size;
        bool endsNow;
        bool &done;
        bool rear;
    };
    const bool frontEnds = ended && job.io.blLastFrontEnd && !job.ends.frontEnded;
    const bool rearEnds = ended && job.io.blLastRearEnd && !job.ends.rearEnded;
    Side sides[] = {{job.front, job.frontBuffer, job.io.dwLastFrontSize, frontEnds, job.ends.frontEnded, false},
                    {job.rear, job.rearBuffer, job.io.dwLastRearSize, rearEnds, job.ends.rearEnded, true}};
    for (Side &side : sides) {
        if (side.done) continue;
        if (side.size != 0 || side.endsNow) {
            IOImagePacket p;
            p.data = side.data;
            p.size = p.effective = side.size;
            p.last = side.endsNow;
            WriteImagePacket(job, side.pipe, p);
            IORawAppend(job, side.rear, side.data, side.size);
        }
        if (!side.endsNow) continue;
        WriteImageInfoPacket(job, side.pipe);
        WriteEndPacket(job, side.pipe, PipePacket_EOP, job.ends.blank ? KQ_ERR_BLANK_PAGE : 0);
        IORawCloseSide(job, side.rear);
        side.done = true;
    }
    if (job.ends.frontEnded && job.ends.rearEnded) {
        job.ends.pageDone = true;
        job.ends.frontEnded = job.ends.rearEnded = false;
        job.remaining = 0;
    } else {
        // The other side goes on: the page has not ended yet.
        job.ends.eop = false;
    }
}

uint32_t WholeLines(const IOThreadJob &job, uint32_t effective, uint32_t modeLimit)
{
    if (job.dev.ScanMode > modeLimit || job.modes.sizeMayChange || job.bytesPerLine == 0) return effective;
    return effective - effective % job.bytesPerLine;
}

// The bytes of the block after a page's end begin the next page of the
// same side; after the last page there is none, and the page's end stays
// the job's last.
void WriteRestOfBlock(IOThreadJob &job, CExtPipe *pipe, uint32_t readSize, uint32_t effective)
{
    const bool paper = (job.adfStatus & 0x1) != 0;
    const uint32_t used = job.carryShift + effective;
    // A device that marks page ends in the Q7 style begins the next page
    // there even where no rest-of-block packet is written otherwise.
    if (!paper || (job.modes.noRestOfBlock && !job.modes.q7) || readSize <= used) return;
    IOImagePacket rest;
    rest.data = job.frontBuffer + used;
    rest.size = rest.effective = readSize - used;
    // Two buffers: the rear block's rest begins the next rear page.
    if (job.modes.twoBuffers) rest.rearData = job.rearBuffer + used;
    WriteImagePacket(job, pipe, rest);
}

// The page marks of a continuous page end. Trelix: the ended side's own
// pipe. End-of-file duplex: the sheet's closing read ends both sides'
// pages (their facts went with their end-of-file reads).
void WriteContinuousMarks(IOThreadJob &job, CExtPipe *pipe, IOReadOutcome outcome)
{
    const PipePacketType mark = outcome == IOReadOutcome::EndOfScanMark ? PipePacket_EOS : PipePacket_EOP;
    const int32_t message = job.ends.blank ? KQ_ERR_BLANK_PAGE : 0;
    if (job.modes.eofDuplex) {
        WriteEndPacket(job, job.front, mark, message);
        WriteEndPacket(job, job.rear, mark, message);
        return;
    }
    WriteImageInfoPacket(job, pipe);
    WriteEndPacket(job, pipe, mark, message);
}

// Continuous scans go on after a page end: the device is asked for the
// paper, the page's end packets go out, and the next page begins in the
// same read loop. Trelix: the first side of a sheet to end only ends its
// own page, and the sheet goes on with the other.
void ContinueAfterPageEnd(IOThreadJob &job, IOReadOutcome outcome, uint32_t readSize, uint32_t effective)
{
    CExtPipe *sidePipe = job.SidePipe();
    if (job.modes.trelix) {
        AfterTrelixEnd(job);
        if (!job.ends.pageDone) {
            WriteContinuousMarks(job, sidePipe, outcome);
            WriteRestOfBlock(job, sidePipe, readSize, effective);
            job.ends.eos = job.ends.blank = false;
            return;
        }
        // The stream goes on past the sheet.
        job.ends.pageDone = false;
    }
    const bool eachPageUnit = job.FeatureOn(kFeature11_ContinuousUnitPerPage) ||
                              job.FeatureOn(kFeature20_ContinuousReleasePerPage);
    if (eachPageUnit && !job.io.ReleaseUnit(0)) {
        job.stage = IOStage_ReleaseUnit;
        ThrowIOStage(job);
    }
    if (outcome == IOReadOutcome::EndOfPage) {
        DbgPrintf(1, "IOThread: Continuous scan media check ");
        uint8_t status[5] = {};
        const bool checked = job.io.MediaCheck(status, sizeof status, 0);
        job.adfStatus = status[4];
        if (!checked) {
            const long code = job.io.lErrorCode;
            if (code == KQ_ERR_MULTIFEED && job.modes.multiFeedAsMessage) {
                DbgPrintf(1, "IOThread: Continuous scan get multi feed and continue");
                job.pendingMessage = KQ_ERR_MULTIFEED;
            } else if (code == KQ_ERR_SKEW && job.modes.skewAsMessage) {
                DbgPrintf(1, "IOThread: Continuous scan get skew error and continue");
                job.pendingMessage = KQ_ERR_SKEW;
            } else {
                ThrowIOStage(job);
            }
        }
    }
    // The job's page count ends the stream as an empty feeder does; the
    // page's mark says so to the read side.
    if (job.jobPages != 0 && job.page == job.jobPages) job.adfStatus &= ~0x1;
    WriteContinuousMarks(job, job.modes.trelix ? sidePipe : job.front, outcome);
    WriteRestOfBlock(job, job.modes.trelix ? sidePipe : job.front, readSize, effective);
    const bool paper = (job.adfStatus & 0x1) != 0;
    if (!paper) return;
    {
        DbgPrintf(1, "IOThread: Continuous scan in EOP/EOS Wait Pipe");
        ThrottleFrontPipe(job);
        ++job.page;
        IORawStartPage(job);
        if (eachPageUnit) {
            job.stage = IOStage_PageStart;
            // A simulated page start repeats the window, the calibration
            // and the colour matrix of a real one.
            if (job.FeatureOn(kFeature15_ContinuousWindowEachPage)) {
                SendWindowAgain(job, "IOThread: continuous scan simulate Set Window");
                if (job.FeatureOn(kFeature10_CalibrateEachPage)) CalibrateOrThrow(job);
                if ((job.dev.ScanMode == scanmode::kInfrared || job.FeatureOn(kFeature16_MatrixInEveryMode)) &&
                    DoSendYCCMatrix(job.item) == 0)
                    ThrowIOStage(job);
            }
            DbgPrintf(1, "IOThread: Reserve Unit");
            if (!job.io.ReserveUnit(0)) ThrowIOStage(job);
            job.stage = IOStage_Reading;
        }
    }
    job.ends.eop = job.ends.eos = job.ends.blank = false;
}

}  // namespace

IOReadOutcome ClassifyRead(IOThreadJob &job, bool ok, long code, uint32_t readSize, uint32_t *effective)
{
    if (ok) return IOReadOutcome::Data;
    switch (code) {
    case KQ_ERR_EOP_MULTIFEED: {
        DbgPrintf(1, "IOThread: Get EOP with multi feed in read image");
        // A read that stays failed ends the page's reading like any other
        // failure: nothing past the device's end goes into the page.
        const IOReadOutcome o = MultiFeed(job, true, effective);
        if (o != IOReadOutcome::Failed) return o;
        break;
    }
    case KQ_ERR_MULTIFEED: {
        DbgPrintf(1, "IOThread: Get multi feed in read image");
        // Without the deferral the IO object failed the front read itself.
        if (*effective == 0) ClearUnreadRear(job, readSize);
        const IOReadOutcome o = MultiFeed(job, false, effective);
        if (o != IOReadOutcome::Failed) return o;
        break;
    }
    case KQ_ERR_EOS_MARK:
        DbgPrintf(1, "IOThread: Set EOS for get EOS");
        job.ends.eop = job.ends.eos = true;
        return IOReadOutcome::EndOfScanMark;
    case KQ_ERR_BLANK_PAGE:
        DbgPrintf(1, "IOThread: Set BlankPaper as EOP");
        job.ends.blank = true;
        // The IO object fails the read on a blank page; the valid bytes of
        // the block are in the sense all the same, and are kept.
        *effective = std::min(job.io.dwSenseInfo, readSize);
        ClearUnreadRear(job, readSize);
        job.ends.eop = true;
        return IOReadOutcome::EndOfPage;
    case KQ_ERR_END_OF_FILE:
        DbgPrintf(1, "IOThread: Set EOF for get EOF");
        if (job.dev.ScanMethod != scanmethod::kFeederDuplex) job.item->blEOFCounting.store(1);
        job.ends.eof = true;
        return IOReadOutcome::EndOfFile;
    case KQ_ERR_SKEW:
        DbgPrintf(1, "IOThread: Get skew error in read image");
        if (!job.modes.skewAsMessage) break;
        job.pendingMessage = KQ_ERR_SKEW;
        DbgPrintf(1, "IOThread: set skew error message");
        ClearUnreadRear(job, readSize);
        return IOReadOutcome::Data;
    case KQ_ERR_END_OF_PAGE:
        DbgPrintf(1, "IOThread: Set EOP for get EOP");
        job.ends.eop = true;
        return IOReadOutcome::EndOfPage;
    default: break;
    }
    job.lastReadOk = false;
    job.failCode = code;
    return IOReadOutcome::Failed;
}

void OnPageEnd(IOThreadJob &job, IOReadOutcome outcome, uint32_t readSize, uint32_t effective)
{
    job.ends.eop = true;
    if (job.modes.rearPackets && outcome == IOReadOutcome::EndOfPage) {
        DbgPrintf(1, "IOThread: Get EOP/EOS size=%d", static_cast<int>(effective));
        WriteTwoSidedJpeg(job, true);
        return;
    }
    DbgPrintf(1, "IOThread: Get EOP/EOS size=%d", static_cast<int>(effective));
    effective = WholeLines(job, effective, 5);
    const uint32_t size = job.modes.wholeBlocks ? readSize : effective;
    WriteSideData(job, size, effective, true);
    IORawCloseSide(job, RearSide(job));
    if (job.modes.twoBuffers) IORawCloseSide(job, true);
    CountPageBytes(job, effective);

    if (job.modes.continuous) {
        ContinueAfterPageEnd(job, outcome, readSize, effective);
    } else {
        const PipePacketType mark = outcome == IOReadOutcome::EndOfScanMark ? PipePacket_EOS : PipePacket_EOP;
        const int32_t message = job.ends.blank ? KQ_ERR_BLANK_PAGE : 0;
        CExtPipe *pipe = job.SidePipe();
        if (job.modes.eofDuplex) pipe = job.sideCounter % 2 == 0 ? job.rear : job.front;
        WriteImageInfoPacket(job, pipe);
        WriteEndPacket(job, pipe, mark, message);
        if (job.modes.eofDuplex) {
            if (job.sideCounter % 2 == 0) {
                job.ends.pageDone = true;
            } else {
                job.ends.eop = false;
            }
        } else if (job.modes.trelix) {
            AfterTrelixEnd(job);
        } else {
            job.ends.pageDone = true;
            job.remaining = 0;
            job.sideCounter = 0;
        }
    }
    if (job.modes.q7) {
        job.carryShift = effective;
        job.carrySize = readSize > effective ? readSize - effective : 0;
        DbgPrintf(1, "IOThread: Q7 EOP Mark=> Shift from %d size %d", static_cast<int>(job.carryShift),
                  static_cast<int>(job.carrySize));
        // A continuous stream sent that part on already, as the next page's
        // first packet: the shift was of this block only, and nothing is
        // left to carry into a block read later.
        if (job.modes.continuous) job.carryShift = job.carrySize = 0;
    }
}

void OnEndOfFile(IOThreadJob &job, uint32_t effective)
{
    const bool rear = job.EofRearSide();
    DbgPrintf(1, rear ? "IOThread: Get EOF(R) size=%d" : "IOThread: Get EOF(F) size=%d", static_cast<int>(effective));
    effective = WholeLines(job, effective, 4);
    CountPageBytes(job, effective);
    WriteSideData(job, effective, effective, true);
    CExtPipe *pipe = job.SidePipe();
    WriteImageInfoPacket(job, pipe);
    // A continuous stream of sheets ends the sides' pages at the sheet's
    // closing read, once the paper is known.
    if (!(job.modes.continuous && job.modes.eofDuplex)) WriteEndPacket(job, pipe, PipePacket_EOF);
    IORawCloseSide(job, rear);
    ++job.sideCounter;
}

void OnPlainData(IOThreadJob &job, uint32_t readSize)
{
    if (job.modes.rearPackets) {
        WriteTwoSidedJpeg(job, false);
        DbgPrintf(2, "IOThread: get image OK");
        return;
    }
    // The last packet of a page whose bytes are counted down; the sides of
    // the end-of-file and Trelix modes end only with the device's marks.
    const bool last = job.remaining <= 0 && !job.modes.eofDuplex && !job.modes.trelix;
    WriteSideData(job, readSize, readSize, last);
    CountPageBytes(job, readSize);
    DbgPrintf(2, "IOThread: get image OK");
    IOTrelixState &t = job.trelix;
    if (job.modes.trelix && !t.ended && !t.pending) t.rear = !t.rear;
}

void OnFailedRead(IOThreadJob &job)
{
    IOImagePacket p;
    p.status = job.ends.multiFeedForwarded ? KQ_ERR_MULTIFEED : static_cast<int32_t>(job.failCode);
    p.withMessage = false;
    WriteImagePacket(job, job.SidePipe(), p);
}

void AfterTrelixEnd(IOThreadJob &job)
{
    IOTrelixState &t = job.trelix;
    const auto shared = [&] {
        t.pending = false;
        t.ended = true;
        job.ends.eop = false;
    };
    if (!t.rear) {
        if (!t.ended && !t.pending) {
            t.rear = true;
            shared();
        } else if (t.ended && !t.pending) {
            shared();
        } else {
            t.pending = t.ended = false;
            job.ends.pageDone = true;
        }
        return;
    }
    if (t.ended) {
        t.pending = t.ended = false;
        t.rear = false;
        job.ends.pageDone = true;
        return;
    }
    job.ends.eop = false;
    t.rear = t.pending;
    t.pending = true;
}
